/*
 * Turns stored preferences into what the ball and panel display: load gathers the choices,
 * apply_ball_options puts the ball's share on the widget, and ball_figure and watch_rows combine
 * choices with the latest refresh data.
 */
#include "app/display_options.h"

#include "holdings/pnl.h"
#include "holdings/position_columns.h"
#include "ui/shell/floating_ball.h"

namespace zorvane {

DisplayOptions DisplayOptions::load(const std::optional<QString>& path)
{
    DisplayOptions options;
    if (!path)
        return options;
    options.convention = get_color_convention(*path);
    options.ball = get_ball_options(*path);
    options.panel_columns = get_panel_columns(*path);
    options.panel_sort = get_panel_sort(*path);
    options.indices = get_indices(*path);
    options.watchlist = get_watchlist(*path);
    return options;
}

BallFigure ball_figure(const AccountSnapshot& snapshot, BallShows shows)
{
    switch (shows) {
    case BallShows::TodayPct:
        // The amount stays in value because its sign sets the colour; only the flag differs from
        // the default case.
        return {snapshot.today_pnl, day_change_pct(snapshot), true};
    case BallShows::PositionPnl:
        return {snapshot.position_pnl, position_pnl_pct(snapshot), false};
    default:
        return {snapshot.today_pnl, day_change_pct(snapshot), false};
    }
}

void apply_ball_options(FloatingBall& ball, const BallOptions& options)
{
    ball.set_diameter(ball_diameter(options.size));
    ball.set_opacity_percent(options.opacity);
    // Must agree with the percent flag from ball_figure, which is likewise true for TodayPct
    // alone.
    ball.set_percent_figure(options.shows == BallShows::TodayPct);
}

QList<WatchRow> watch_rows(const QList<WatchItem>& items, const QHash<QString, Quote>& quotes)
{
    QList<WatchRow> rows;
    rows.reserve(items.size());
    for (const WatchItem& item : items) {
        const auto it = quotes.constFind(item.code);
        // A code without a quote still gets its row, in list order: two items with one quoted give
        // two rows, one holding nullopt.
        rows.append(WatchRow{item.code, item.name, it == quotes.constEnd() ? std::nullopt : std::optional<Quote>(*it)});
    }
    return rows;
}

}  // namespace zorvane
