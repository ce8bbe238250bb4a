#pragma once

// How the panel and the ball look, kept in ui_settings.json beside the other preferences:
// the colour convention, the ball's size, opacity and figure, the panel's sort order and
// extra columns, the market indices of the index line and the watchlist. Like the rest of
// the store, nothing is cached: every getter reads the file anew and a value that is
// missing or not of the expected form reads as its default. Setters throw Error when the
// file cannot be written. GUI thread only.

#include "models/color_convention.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorvane {

// "color_convention": "red_up" (default) or "green_up".
ColorConvention get_color_convention(const QString& path);
void set_color_convention_pref(const QString& path, ColorConvention convention);

// The ball's circle: 小 56, 中 72 (default), 大 96 px across ("ball_size": "small",
// "medium", "large").
enum class BallSize { Small, Medium, Large };
int ball_diameter(BallSize size);
// What the ball's figure is ("ball_shows"): today's P&L ("today_pnl", default), today's
// change of the account in percent ("today_pct"), or the position P&L ("position_pnl").
enum class BallShows { TodayPnl, TodayPct, PositionPnl };

struct BallOptions {
    BallSize size = BallSize::Medium;
    int opacity = 100;  // percent, 40 to 100 ("ball_opacity")
    BallShows shows = BallShows::TodayPnl;
    friend bool operator==(const BallOptions&, const BallOptions&) = default;
};
inline constexpr int MIN_BALL_OPACITY = 40;

BallOptions get_ball_options(const QString& path);
// Writes all three keys; an opacity outside 40 to 100 is brought inside.
void set_ball_options(const QString& path, const BallOptions& options);

// The panel's columns by key. The first five are always shown; the others only when the
// user chose them ("panel_columns", in this order whatever the order stored).
inline const QStringList PANEL_BASE_COLUMNS{QStringLiteral("name"), QStringLiteral("price"),
                                            QStringLiteral("position_pnl"), QStringLiteral("today_pnl"),
                                            QStringLiteral("change_pct")};
inline const QStringList PANEL_EXTRA_COLUMNS{QStringLiteral("market_value"), QStringLiteral("weight"),
                                             QStringLiteral("cost"), QStringLiteral("shares"), QStringLiteral("days")};
QStringList get_panel_columns(const QString& path);
void set_panel_columns(const QString& path, const QStringList& columns);

// "panel_sort": {"column": <key>, "descending": true|false}; none means the file's order.
struct PanelSort {
    QString column;
    bool descending = true;
    friend bool operator==(const PanelSort&, const PanelSort&) = default;
};
std::optional<PanelSort> get_panel_sort(const QString& path);
void set_panel_sort(const QString& path, const std::optional<PanelSort>& sort);

// "indices": the symbols of the index line (sh000001 is the Shanghai index, not the
// stock 000001). Absent: 上证指数, 深证成指, 创业板指; an empty list turns the line off.
// Entries that are not a market prefix and six digits are skipped, repeats dropped.
inline const QStringList DEFAULT_INDICES{QStringLiteral("sh000001"), QStringLiteral("sz399001"),
                                         QStringLiteral("sz399006")};
QStringList get_indices(const QString& path);
void set_indices(const QString& path, const QStringList& symbols);
// A symbol as typed ("SH000001 ", "sz399006"): lower case and trimmed when it is one, else
// none.
std::optional<QString> normalise_index_symbol(const QString& text);

// "watchlist": stocks watched, not held: [{"code": "600519", "name": "贵州茅台"}, …].
struct WatchItem {
    QString code;
    QString name;
    friend bool operator==(const WatchItem&, const WatchItem&) = default;
};
QList<WatchItem> get_watchlist(const QString& path);
void set_watchlist(const QString& path, const QList<WatchItem>& items);

}  // namespace zorvane
