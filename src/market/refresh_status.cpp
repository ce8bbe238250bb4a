/*
 * Builds the status line by precedence: an outage hides everything else, then closed exchanges
 * replace the update time, and a source note is appended last. Service text passes through
 * one_line before it joins the line.
 */
#include "market/refresh_status.h"

#include "market/market_hours.h"

#include <QTime>

namespace zorvane {
namespace {

// One line of printable text: line breaks, tabs and other control characters become
// spaces, runs of spaces one.
QString one_line(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Format characters, such as zero-width and direction marks, are invisible but could
        // reorder or split the shown text.
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                             c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        out += control ? QChar(u' ') : c;
    }
    return out.simplified();
}

}  // namespace

QString refresh_status_text(const RefreshState& state)
{
    if (state.error) {
        QString text = QStringLiteral("刷新失败：") + one_line(*state.error);
        if (!state.updated_at.isEmpty())
            text += QStringLiteral("（数据更新于 %1）").arg(state.updated_at);
        return text;
    }
    QString text;
    // An invalid moment skips the session check and falls through to the update time.
    if (state.moment.isValid() && !in_trading_session(state.moment)) {
        const QDateTime beijing = beijing_time(state.moment);
        // Qt counts Monday as 1, so Friday 15:00 reads as closed for the day, while Saturday 16:00
        // or a weekday 08:00 gets the other wording.
        const bool after_close = beijing.date().dayOfWeek() <= 5 && beijing.time() >= QTime(15, 0);
        text = after_close ? QStringLiteral("已收盘") : QStringLiteral("休市");
    } else if (!state.updated_at.isEmpty()) {
        text = QStringLiteral("更新于 ") + state.updated_at;
    }
    if (!state.source_note.isEmpty() && !state.updated_at.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("，")) + one_line(state.source_note);
    return text;
}

}  // namespace zorvane
