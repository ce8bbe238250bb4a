#pragma once

// The always-visible face of the program: a small round window above all others with
// today's profit or loss of the whole account. The ball knows nothing of holdings; the
// controller pushes the figure in and listens to its signals.

#include <QColor>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "ui/shell/window_place.h"

class QLabel;

namespace zorvane {

class FloatingBall : public QWidget {
    Q_OBJECT
public:
    // The window's default side: a 72 px circle inside a 2 px margin.
    static constexpr int SIZE = 76;
    static constexpr int DEFAULT_DIAMETER = SIZE - 4;
    static constexpr int SNAP_THRESHOLD = 24;
    // A press turns into a drag once the cursor has travelled further than this
    // (Manhattan distance), so a shaky double click never moves the ball.
    static constexpr int DRAG_THRESHOLD = 4;
    // Leaving the ball towards the panel crosses a gap; the delay keeps the preview open.
    static constexpr int LEAVE_DELAY_MS = 180;

    explicit FloatingBall(QWidget* parent = nullptr);

    // Takes over the palette in force; a non-zero figure keeps its P&L colour.
    void apply_theme();
    // Shows a new account figure; from 10000 on in units of 万. In privacy mode the ball
    // shows the account's change today in percent instead ("—" when it is not known);
    // the colour always follows the figure.
    void update_pnl(double today_pnl, std::optional<double> change_pct = std::nullopt);
    // Writes the figure again after privacy mode was switched.
    void apply_privacy_mode();
    // While refreshes fail the figure stays but the ring turns the theme's muted colour.
    void set_stale(bool stale);
    bool is_stale() const { return m_stale; }
    // The ball's top-left corner on the screen as the window system has it (see
    // WindowPlace), and the one way to move it.
    QPoint place() const;
    void place_at(const QPoint& top_left);
    // Moves the ball against the edges of the available screen area that are within
    // SNAP_THRESHOLD and keeps it wholly inside that area.
    void _snap_to_edge();
    // Whether the cursor lies inside the ball's square.
    bool cursor_over_ball() const;
    // Without a compositing manager the transparent corners of the window would show as
    // a black square: the window then gets a round shape mask. With one (and off X11,
    // where every desktop composites) the edge stays antialiased, without a mask. Checked
    // when the ball is shown and every SHAPE_CHECK_MS while it is, as a compositor may
    // start or stop at any time.
    static constexpr int SHAPE_CHECK_MS = 3000;
    void _update_shape();
    bool has_round_mask() const { return m_round_mask; }
    // The circle's size in px (the window is 4 px wider); a visible ball keeps its centre
    // and stays inside the screen.
    void set_diameter(int diameter);
    int diameter() const;
    // How opaque the ball is drawn, 10 to 100 (its circle, ring and figure).
    void set_opacity_percent(int percent);
    double opacity() const { return m_opacity; }
    // Shows the percentage given with the figure (or "—") instead of the amount.
    void set_percent_figure(bool percent);
    bool percent_figure() const { return m_percent_figure; }

    // What the ball shows, for the controller's tests and screenshots.
    QString text() const;
    QColor text_color() const { return m_text_color; }
    int font_px() const { return m_font_px; }
    QColor border_color() const { return m_border; }
    QColor fill_color() const { return m_fill; }
    double pnl_value() const { return m_value; }
    bool is_dragging() const { return m_dragging; }
    QTimer* leave_timer() { return &m_leave_timer; }

signals:
    void double_clicked();
    void hover_entered();
    void hover_left();
    void moved();
    // Once at the end of a drag, after the snap (and after its last moved()).
    void drag_finished();
    // A right click (or the menu key) on the ball: the controller opens its menu there.
    void menu_requested(const QPoint& global_pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void begin_press(const QMouseEvent* event);
    void set_label_color(const QColor& color);
    void set_label_font(int px);
    void show_figure();

    QLabel* m_label = nullptr;
    WindowPlace* m_place = nullptr;
    // Where the cursor held the ball, in the ball: a drag keeps it under the cursor.
    std::optional<QPointF> m_drag_offset;
    std::optional<QPoint> m_press_pos;
    bool m_dragging = false;
    bool m_stale = false;
    QColor m_border;
    QColor m_fill;
    QColor m_text_color;
    double m_value = 0.0;
    std::optional<double> m_change_pct;
    bool m_has_figure = false;
    bool m_percent_figure = false;
    double m_opacity = 1.0;
    int m_font_px = 12;
    QTimer m_leave_timer;
    QTimer m_shape_timer;
    bool m_round_mask = false;
};

// The ball's text for a figure: format_pnl, or format_pnl of the figure in 万 with "万"
// once its absolute value reaches 10000.
QString ball_text(double today_pnl);

}  // namespace zorvane
