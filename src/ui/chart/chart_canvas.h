#pragma once

// The intraday minute chart (分时图) of one trading day, drawn the way investors read it in
// every trading program: a fixed time axis for the whole session, so the line grows from left
// to right through the day; the price and its average-price line over a price pane with the
// price scale on the left and the change from the previous close on the right; the volume of
// each minute in a pane below; and a cross-hair that reads any minute. The panes are painted
// from the bars the window last gave at the widget's size, so any size draws sharp, and kept
// as a picture: a cross-hair move paints only itself over it.

#include "market/session_axis.h"
#include "models/records.h"

#include <QLatin1String>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QPainter;

namespace zorvane {

struct ThemeColors;

struct ThemeColors;

class MinuteChartCanvas : public QWidget {
    Q_OBJECT

public:
    // Plot margins in px: the price scale on the left, the percent scale on the right, the
    // time labels at the bottom. The window's header lines up with the left and right ones.
    static constexpr int AXIS_W = 48;
    static constexpr int PLOT_MARGIN_R = 48;
    static constexpr int PLOT_MARGIN_T = 6;
    static constexpr int PLOT_MARGIN_B = 20;
    // Space between the price pane and the volume pane.
    static constexpr int PANE_GAP = 6;
    // The range's ends lie this far inside the price pane's frame, so a line at the day's
    // high or low (a stock held at its limit all day) stays visible.
    static constexpr int PANE_INSET = 2;
    // Bars timed before the open are the opening call auction (09:15 to 09:25).
    static constexpr QLatin1String AUCTION_END{"09:30"};
    // 09:30 to 11:30 and 13:01 to 15:00, one slot a minute; 13:00 shares 11:30's slot, so
    // the midday break takes no room.
    static constexpr int SESSION_SLOTS = ::zorvane::SESSION_SLOTS;
    // 09:15 to 09:25, in front of the session when the auction is on the axis.
    static constexpr int AUCTION_SLOTS = ::zorvane::AUCTION_SLOTS;
    // Amber in both themes: it reads on the dark and on the white background and is
    // neither of the up and down colours.
    static constexpr QLatin1String AVG_COLOR{"#F5A623"};

    // Where slots and prices land in a widget of a given size.
    struct Layout {
        QRect plot;    // both panes with the gap between them
        QRect price;   // price pane
        QRect volume;  // volume pane
        int slot_count = SESSION_SLOTS;

        int auction_slots() const { return slot_count - SESSION_SLOTS; }
        double x(int slot) const;
        double slot_width() const;
        // The fractional slot under an x position.
        double slot_at(double x) const;
    };

    // The price range of the price pane: symmetric around the previous close when it is
    // known, so the close is the middle line and the percent scale is symmetric too.
    struct Scale {
        double lo = 0.0;
        double hi = 1.0;
        double prev_close = 0.0;  // 0 when unknown

        double mid() const { return (lo + hi) / 2.0; }
        // Level 0 is the top, 2 the middle, 4 the bottom.
        double level(int i) const { return hi - (hi - lo) * i / 4.0; }
        double y(const QRect& pane, double price) const;
    };

    // The texts of one level of the two scales, top to bottom; no percent while the
    // previous close is unknown.
    struct ScaleLabel {
        QString price;
        QString pct;
        QString color;
        friend bool operator==(const ScaleLabel&, const ScaleLabel&) = default;
    };

    explicit MinuteChartCanvas(QWidget* parent = nullptr);

    void set_data(const QList<MinuteBar>& bars, double prev_close);
    void set_loading(bool loading = true);
    // No data came: the plot shows `text` (one line) instead of the empty-state text.
    void set_failure(const QString& text);
    void set_line_grid(bool enabled);
    // Paints the panes anew at the next paint (a new size or theme does so by itself).
    void repaint_panes();

    const QList<MinuteBar>& bars() const { return m_bars; }
    double prev_close() const { return m_prev_close; }
    bool loading() const { return m_loading; }
    const QString& failure() const { return m_failure; }
    bool line_grid() const { return m_show_line_grid; }
    // The bar the cross-hair stands on, none when it is hidden.
    std::optional<qsizetype> crosshair() const { return m_cross; }
    // What the plot says when it has no bars.
    QString empty_text() const;

    Layout layout() const { return layout_for(size(), m_bars); }

    // Minutes since midnight of an "HH:MM" text (longer texts are cut), none when unreadable.
    static std::optional<int> minute_of(const QString& time);
    // The slot of a bar's time on the axis; bars outside the session are held at its ends.
    static std::optional<int> slot_of(const QString& time, bool with_auction);
    // The auction is on the axis when the bars begin before the open.
    static bool has_auction(const QList<MinuteBar>& bars);
    static Layout layout_for(const QSize& size, const QList<MinuteBar>& bars);
    static Scale scale_for(const QList<MinuteBar>& bars, double prev_close);
    // Five levels with the previous close in the middle, coloured by their side of it.
    static QList<ScaleLabel> scale_labels(const Scale& scale);
    // The slot of every bar, -1 for a bar whose time cannot be read.
    static QList<int> slots_of(const QList<MinuteBar>& bars, bool with_auction);
    // The bar whose slot is nearest to an x position (the later one of a tie); none
    // without a placed bar.
    static std::optional<qsizetype> nearest_bar(const Layout& layout, const QList<int>& bar_slots, double x);
    // A minute's volume in lots: "8560手", "12.35万手".
    static QString volume_text(qint64 hands);
    // The cross-hair box: minute, price, percent, average price, volume.
    static QStringList crosshair_lines(const MinuteBar& bar, double prev_close);
    // "+1.23%", "-0.50%", "+0.00%": the percent scale always shows the sign.
    static QString signed_pct(double pct);
    // Up, down or flat against the previous minute (the first against the previous close).
    static QString volume_color(const QList<MinuteBar>& bars, qsizetype i, double prev_close);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _draw_frames(QPainter& p, const Layout& lay) const;
    void _draw_line_grid(QPainter& p, const Layout& lay) const;
    void _draw_price_lines(QPainter& p, const Layout& lay, const Scale& scale) const;
    void _draw_volume(QPainter& p, const Layout& lay) const;
    void _draw_scales(QPainter& p, const Layout& lay, const Scale& scale) const;
    void _draw_time_axis(QPainter& p, const Layout& lay) const;
    void _draw_crosshair(QPainter& p, const Layout& lay, const Scale& scale) const;
    void _set_cross(std::optional<qsizetype> index);
    void paint_panes(QPainter& p) const;

    QList<MinuteBar> m_bars;
    QList<int> m_slots;  // slot of each bar, -1 for a bar whose time cannot be read
    double m_prev_close = 0.0;
    bool m_show_line_grid = true;
    bool m_loading = false;
    QString m_failure;
    std::optional<qsizetype> m_cross;
    std::optional<QPointF> m_last_mouse;
    QPixmap m_panes;                             // everything but the cross-hair
    const ThemeColors* m_panes_theme = nullptr;  // the theme it was painted in
};

}  // namespace zorvane
