#pragma once

// The one line a front end shows about the figures on screen: when they were fetched,
// that refreshing fails, or that the exchanges are closed. Computed from a small record so
// that every front end says the same, and so that more facts can join the line later.

#include <QDateTime>
#include <QString>
#include <optional>

namespace zorvane {

struct RefreshState {
    QString updated_at;            // HH:MM:SS of the figures shown; empty before the first success
    std::optional<QString> error;  // why the latest refresh failed, while an outage lasts
    QDateTime moment;              // now, on any clock (sessions are read in Beijing time)
    // The line naming a fall-back quote source ("行情源：腾讯（新浪不可用：…）"), empty
    // while the first source serves.
    QString source_note;
};

// "刷新失败：<reason>（数据更新于 HH:MM:SS）" during an outage (without the bracket before
// the first success); otherwise "已收盘" after the close of a weekday, "休市" at any other
// time outside the sessions, "更新于 HH:MM:SS" inside them, and "" before any figures.
// While a fall-back source serves, its note follows after "，" (not during an outage: the
// figures are then nobody's). The reason is service text: it is reduced to one line of
// plain characters.
QString refresh_status_text(const RefreshState& state);

}  // namespace zorvane
