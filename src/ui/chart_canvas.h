#pragma once

// The minute line of one trading day: price line over a plot area, the previous close
// as a dashed line, the day's high and low as percent on the left, half-hour marks along
// the bottom with a round marker on the line at each, and a hover tip on the markers.
// Everything is painted from scratch on each paint from the bars the window last gave.

#include "models/records.h"

#include <QLatin1String>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QPainter;

namespace zorvane {

struct ThemeColors;

class MinuteChartCanvas : public QWidget {
    Q_OBJECT

public:
    // Plot margins in px; the window's header lines up with the left and right ones.
    static constexpr int AXIS_W = 48;
    static constexpr int PLOT_MARGIN_R = 10;
    static constexpr int PLOT_MARGIN_T = 6;
    static constexpr int PLOT_MARGIN_B = 20;
    static constexpr int HIT_RADIUS = 8;
    // Bars timed before the open are the opening call auction (09:15 to 09:25).
    static constexpr QLatin1String AUCTION_END{"09:30"};
    // Half-hour marks of the trading day. The midday break takes no room on the axis,
    // so 13:00 would sit on top of 11:30 and is left out.
    static constexpr std::array<QLatin1String, 9> TIME_TICKS{
        QLatin1String("09:30"), QLatin1String("10:00"), QLatin1String("10:30"),
        QLatin1String("11:00"), QLatin1String("11:30"), QLatin1String("13:30"),
        QLatin1String("14:00"), QLatin1String("14:30"), QLatin1String("15:00")};

    // A round marker on the line at a time mark, as last painted.
    struct Marker {
        double x = 0.0;
        double y = 0.0;
        double pct = 0.0;  // change from the previous close in percent, 0 when unknown
        QString tick;      // "10:30"
        QString color;     // #RRGGBB, by the sign of pct
    };

    // A time mark that lies within the day's bars and the first bar at or after it.
    struct TimeTick {
        QString tick;
        qsizetype index = 0;
        friend bool operator==(const TimeTick&, const TimeTick&) = default;
    };

    // Where bars and prices land in a widget of a given size.
    struct Frame {
        QRect plot;
        double lo = 0.0;     // bottom of the padded value range
        double hi = 1.0;     // top of the padded value range
        double max_p = 0.0;  // highest bar price
        double min_p = 0.0;  // lowest bar price
        qsizetype count = 0;

        double x(qsizetype index) const;
        double y(double price) const;
    };

    explicit MinuteChartCanvas(QWidget* parent = nullptr);

    void set_data(const QList<MinuteBar>& bars, double prev_close);
    void set_loading(bool loading = true);
    void set_line_grid(bool enabled);

    const QList<MinuteBar>& bars() const { return _bars; }
    double prev_close() const { return _prev_close; }
    bool loading() const { return _loading; }
    bool line_grid() const { return _show_line_grid; }
    const QList<Marker>& markers() const { return _markers; }
    std::optional<QString> hover_tick() const { return _hover_tick; }
    std::optional<qsizetype> _hover_idx() const;

    // The widget rectangle less the axis, time-label and edge margins.
    static QRect plot_rect(const QSize& size);
    // Plot area and value range: bar prices and a known previous close, widened by 8 %
    // of the range on both sides (a flat day spans one yuan before widening).
    static Frame frame_for(const QSize& size, const QList<MinuteBar>& bars, double prev_close);
    static QString _norm_time(const QString& time);
    static QList<TimeTick> _visible_time_ticks(const QList<MinuteBar>& bars);
    static QList<Marker> _build_markers(const Frame& frame, const QList<MinuteBar>& bars, double prev_close);
    // The tick of the nearest marker within HIT_RADIUS; the later marker wins a tie.
    static std::optional<QString> _hit_tick(const QList<Marker>& markers, const QPointF& point);
    // The hover tip's box for a text of the given advance width and line height: centred
    // above the marker, below it when there is no room above, and 2 px inside the widget.
    static QRect hover_tip_rect(const Marker& marker, int text_width, int line_height, int widget_width);
    // Outline of the markers: the panel colour on the light theme, white on the dark one.
    static QColor marker_outline(const ThemeColors& theme);
    // "+1.23%", "-0.50%", "+0.00%": the left scale always shows the sign.
    static QString signed_pct(double pct);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _draw_line_grid(QPainter& p, const Frame& frame, const QList<TimeTick>& ticks) const;
    void _draw_markers(QPainter& p) const;
    void _draw_left_labels(QPainter& p, const Frame& frame, double ref_y) const;
    void _draw_time_axis(QPainter& p, const Frame& frame, const QList<TimeTick>& ticks) const;
    void _draw_hover_tip(QPainter& p) const;

    QList<MinuteBar> _bars;
    double _prev_close = 0.0;
    bool _show_line_grid = true;
    bool _loading = false;
    QList<Marker> _markers;
    std::optional<QString> _hover_tick;
    std::optional<QPointF> _last_mouse;
};

}  // namespace zorvane
