#pragma once

// The look of the ball and the panel as the preferences file sets it, and what the ball
// shows for a snapshot. The controller reads these once at start and again whenever the
// settings dialog changed one of them.

#include "models/records.h"
#include "storage/display_prefs.h"
#include "ui/shell/watch_table.h"

#include <QHash>
#include <optional>

namespace zorvane {

class FloatingBall;

struct DisplayOptions {
    ColorConvention convention = ColorConvention::RedUp;
    BallOptions ball;
    QStringList panel_columns;
    std::optional<PanelSort> panel_sort;
    QStringList indices = DEFAULT_INDICES;
    QList<WatchItem> watchlist;

    // The defaults without a preferences file.
    static DisplayOptions load(const std::optional<QString>& ui_settings_path);
};

// What the ball shows for a snapshot: the figure (its sign sets the colour), the
// percentage shown instead of it in privacy mode, and whether the percentage is the figure.
struct BallFigure {
    double value = 0.0;
    std::optional<double> pct;
    bool percent = false;
};
BallFigure ball_figure(const AccountSnapshot& snapshot, BallShows shows);

// Size, opacity and figure kind onto the ball.
void apply_ball_options(FloatingBall& ball, const BallOptions& options);

// The watchlist's rows with the quotes of the last refresh (by code).
QList<WatchRow> watch_rows(const QList<WatchItem>& items, const QHash<QString, Quote>& quotes);

}  // namespace zorvane
