/*
 * Draws one day's minute prices as a line, with a marker and a label at chosen times and a tip for
 * the marker under the mouse. set_data and set_loading only store state and ask for a repaint;
 * paintEvent derives a Frame from the widget size and bars, and it maps bar indexes and prices to
 * pixels for the drawing steps. Painting also rebuilds _markers, which mouseMoveEvent later
 * hit-tests, so the mouse is matched against what was last painted. The hovered marker is
 * remembered by its tick text, which survives such a rebuild, and looked up again when drawing.
 */
#include "ui/chart_canvas.h"

#include "ui/styles.h"

#include <QFont>
#include <QFontMetrics>
#include <QLine>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace zorvane {
namespace {

// Scale labels are right-aligned in this width, leaving 4 px between the text and the plot, which
// starts at AXIS_W.
constexpr int LABEL_W = MinuteChartCanvas::AXIS_W - 4;
constexpr int TIP_PAD_X = 6;
constexpr int TIP_PAD_Y = 3;
constexpr int TIP_GAP = 8;
constexpr int EDGE_GAP = 2;

// Truncation toward zero, as every drawn coordinate of the chart uses.
int px(double v)
{
    return int(v);
}

QPen dashed_pen(const QString& color)
{
    QPen pen{QColor(color)};
    pen.setWidth(1);
    pen.setStyle(Qt::DashLine);
    return pen;
}

}  // namespace

// Spreads the bars evenly by index, not by clock time: index 0 lies on the left edge and the last
// index a full plot width further. The divisor is held at 1 or more, so a single bar does not
// divide zero by zero.
double MinuteChartCanvas::Frame::x(qsizetype index) const
{
    return plot.left() + double(index) / double(std::max<qsizetype>(count - 1, 1)) * plot.width();
}

// Needs hi > lo, which frame_for ensures once there are bars. Pixel y grows downwards, so lo maps
// to the bottom edge and higher prices are subtracted from it.
double MinuteChartCanvas::Frame::y(double price) const
{
    return plot.bottom() - (price - lo) / (hi - lo) * plot.height();
}

MinuteChartCanvas::MinuteChartCanvas(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(520, 260);
    // Without tracking, Qt sends move events only while a button is held, and hovering would do
    // nothing.
    setMouseTracking(true);
}

void MinuteChartCanvas::set_data(const QList<MinuteBar>& bars, double prev_close)
{
    _bars = bars;
    _prev_close = prev_close;
    _loading = false;
    // The old markers belong to the old bars. The hovered tick and mouse position stay, so the
    // next paint can find the marker now under a resting pointer.
    _markers.clear();
    update();
}

void MinuteChartCanvas::set_loading(bool loading)
{
    _loading = loading;
    // Starting a load drops the bars, so paintEvent takes its empty branch and shows the loading
    // text. Ending one only changes the flag.
    if (loading) {
        _bars.clear();
        _markers.clear();
        _hover_tick.reset();
        _last_mouse.reset();
    }
    update();
}

void MinuteChartCanvas::set_line_grid(bool enabled)
{
    _show_line_grid = enabled;
    update();
}

std::optional<qsizetype> MinuteChartCanvas::_hover_idx() const
{
    if (!_hover_tick || _hover_tick->isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < _markers.size(); ++i) {
        if (_markers.at(i).tick == *_hover_tick)
            return i;
    }
    return std::nullopt;
}

QRect MinuteChartCanvas::plot_rect(const QSize& size)
{
    return QRect(QPoint(0, 0), size).adjusted(AXIS_W, PLOT_MARGIN_T, -PLOT_MARGIN_R, -PLOT_MARGIN_B);
}

// max_p and min_p stay the bars' own extremes, used for grid lines and labels, while lo and hi are
// the wider drawn range. Bars from 10.00 to 10.50 with a previous close of 10.20 give a pad of
// 0.04 and a range of 9.96 to 10.54.
MinuteChartCanvas::Frame MinuteChartCanvas::frame_for(const QSize& size, const QList<MinuteBar>& bars,
                                                      double prev_close)
{
    Frame f;
    f.plot = plot_rect(size);
    f.count = bars.size();
    if (bars.isEmpty())
        return f;
    f.max_p = f.min_p = bars.front().price;
    for (const MinuteBar& bar : bars) {
        f.max_p = std::max(f.max_p, bar.price);
        f.min_p = std::min(f.min_p, bar.price);
    }
    double lo = f.min_p;
    double hi = f.max_p;
    if (prev_close != 0.0) {
        lo = std::min(lo, prev_close);
        hi = std::max(hi, prev_close);
    }
    // A flat day would make y() divide by zero. With all prices and the previous close at 10.00,
    // hi becomes 11.00 and the padded range is 9.92 to 11.08.
    if (hi - lo < 1e-6)
        hi = lo + 1.0;
    const double pad = (hi - lo) * 0.08;
    f.lo = lo - pad;
    f.hi = hi + pad;
    return f;
}

// Cuts "09:30:00" to "09:30". Times are then compared as text, which follows clock order only for
// zero-padded hours.
QString MinuteChartCanvas::_norm_time(const QString& time)
{
    return time.trimmed().left(5);
}

// Pairs each tick time inside the bars' span with the first bar at or after it, so bars must be in
// time order. If 10:00 has no bar but 10:01 does, the tick keeps the text 10:00 and points at the
// 10:01 bar.
QList<MinuteChartCanvas::TimeTick> MinuteChartCanvas::_visible_time_ticks(const QList<MinuteBar>& bars)
{
    QList<TimeTick> out;
    if (bars.isEmpty())
        return out;
    QList<QString> times;
    times.reserve(bars.size());
    for (const MinuteBar& bar : bars)
        times.append(_norm_time(bar.time));
    const QString& first = times.front();
    const QString& last = times.back();

    QList<QString> candidates;
    if (first < AUCTION_END)
        candidates.append(QStringLiteral("09:15"));
    for (const QLatin1String tick : TIME_TICKS)
        candidates.append(tick);

    for (const QString& tick : candidates) {
        // Since no tick later than the last bar passes, the search below always finds a bar and
        // the stored index is valid.
        if (tick < first || tick > last)
            continue;
        const auto it = std::find_if(times.cbegin(), times.cend(), [&tick](const QString& t) { return t >= tick; });
        out.append({tick, qsizetype(it - times.cbegin())});
    }
    return out;
}

// The frame must come from the same bars, as tick indexes are used for both. Without a previous
// close the percent is 0, which also decides the colour.
QList<MinuteChartCanvas::Marker> MinuteChartCanvas::_build_markers(const Frame& frame, const QList<MinuteBar>& bars,
                                                                   double prev_close)
{
    QList<Marker> out;
    for (const TimeTick& t : _visible_time_ticks(bars)) {
        const double price = bars.at(t.index).price;
        const double pct = prev_close > 0 ? (price - prev_close) / prev_close * 100.0 : 0.0;
        out.append({frame.x(t.index), frame.y(price), pct, t.tick, pnl_color(pct)});
    }
    return out;
}

// Compares squared distances, so no root is needed: offsets of 3 and 4 px give 25. A point exactly
// on the radius still counts, and one beyond it for every marker gives none.
std::optional<QString> MinuteChartCanvas::_hit_tick(const QList<Marker>& markers, const QPointF& point)
{
    const double limit = double(HIT_RADIUS) * HIT_RADIUS;
    std::optional<QString> best;
    double best_d2 = limit;
    for (const Marker& m : markers) {
        const double dx = m.x - point.x();
        const double dy = m.y - point.y();
        const double d2 = dx * dx + dy * dy;
        // "<=": where two markers are equally near, the later one wins.
        if (d2 <= best_d2) {
            best_d2 = d2;
            best = m.tick;
        }
    }
    return best;
}

// Centres the box above the marker and flips it below when there is no room. For a marker at (100,
// 50), text 60 wide and 14 high gives a 72 by 20 box at (64, 22); at y = 20 the top would be -8,
// so it becomes 28.
QRect MinuteChartCanvas::hover_tip_rect(const Marker& marker, int text_width, int line_height, int widget_width)
{
    const int w = text_width + 2 * TIP_PAD_X;
    const int h = line_height + 2 * TIP_PAD_Y;
    int left = px(marker.x - w / 2.0);
    // The left limit is applied last, so a box wider than the widget keeps its start in view.
    left = std::max(std::min(left, widget_width - w - EDGE_GAP), EDGE_GAP);
    int top = px(marker.y - h - TIP_GAP);
    if (top < EDGE_GAP)
        top = px(marker.y + TIP_GAP);
    return QRect(left, top, w, h);
}

QColor MinuteChartCanvas::marker_outline(const ThemeColors& theme)
{
    return QColor(theme.name == u"light" ? theme.panel : QStringLiteral("#FFFFFF"));
}

QString MinuteChartCanvas::signed_pct(double pct)
{
    return QString::asprintf("%+.2f%%", pct);
}

void MinuteChartCanvas::paintEvent(QPaintEvent*)
{
    const ThemeColors& theme = current_theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), QColor(theme.chart_bg));

    const Frame frame = frame_for(size(), _bars, _prev_close);
    p.setPen(QPen(QColor(theme.border), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame.plot);

    if (_bars.isEmpty()) {
        // Keeps mouse moves from hitting markers that are no longer drawn.
        _markers.clear();
        p.setPen(QColor(theme.muted));
        p.drawText(frame.plot, Qt::AlignCenter,
                   _loading ? QStringLiteral("加载分时中…") : QStringLiteral("暂无分时数据"));
        return;
    }

    const double ref_y = _prev_close > 0 ? frame.y(_prev_close) : double(frame.plot.bottom());
    const QList<TimeTick> ticks = _visible_time_ticks(_bars);

    if (_show_line_grid)
        _draw_line_grid(p, frame, ticks);

    if (_prev_close > 0) {
        p.setPen(dashed_pen(theme.chart_grid));
        p.drawLine(frame.plot.left(), px(ref_y), frame.plot.right(), px(ref_y));
    }

    // The whole line takes one colour, from the last price against the previous close; it stays
    // flat when that close is unknown.
    QString line_color = COLOR_FLAT;
    if (_prev_close > 0) {
        const double last = _bars.back().price;
        if (last > _prev_close)
            line_color = COLOR_UP;
        else if (last < _prev_close)
            line_color = COLOR_DOWN;
    }
    if (_bars.size() > 1) {
        QList<QLine> segments;
        segments.reserve(_bars.size() - 1);
        QPoint prev(px(frame.x(0)), px(frame.y(_bars.front().price)));
        for (qsizetype i = 1; i < _bars.size(); ++i) {
            const QPoint cur(px(frame.x(i)), px(frame.y(_bars.at(i).price)));
            segments.append(QLine(prev, cur));
            prev = cur;
        }
        p.setPen(QPen(QColor(line_color), 2));
        p.drawLines(segments);
    }

    // Must come before the hit test and the marker drawing, which both read _markers. New data or
    // a new size can move markers under a still mouse, so the hover is worked out again here.
    _markers = _build_markers(frame, _bars, _prev_close);
    if (_last_mouse)
        _hover_tick = _hit_tick(_markers, *_last_mouse);
    _draw_markers(p);

    // Set before the labels, time axis and tip, because each measures its text with the painter's
    // current font.
    QFont small;
    small.setPointSize(8);
    p.setFont(small);
    _draw_left_labels(p, frame, ref_y);
    _draw_time_axis(p, frame, ticks);
    _draw_hover_tip(p);
}

void MinuteChartCanvas::_draw_line_grid(QPainter& p, const Frame& frame, const QList<TimeTick>& ticks) const
{
    p.setPen(dashed_pen(current_theme().chart_grid));
    const QRect& plot = frame.plot;
    for (const double price : {frame.max_p, frame.min_p}) {
        const int y = px(frame.y(price));
        p.drawLine(plot.left(), y, plot.right(), y);
    }
    for (const TimeTick& t : ticks) {
        const int x = px(frame.x(t.index));
        p.drawLine(x, plot.top(), x, plot.bottom());
    }
}

void MinuteChartCanvas::_draw_markers(QPainter& p) const
{
    const std::optional<qsizetype> hovered = _hover_idx();
    p.setPen(QPen(marker_outline(current_theme()), 1));
    for (qsizetype i = 0; i < _markers.size(); ++i) {
        const Marker& m = _markers.at(i);
        const double r = (hovered && *hovered == i) ? 4.0 : 3.0;
        p.setBrush(QColor(m.color));
        p.drawEllipse(QPointF(m.x, m.y), r, r);
    }
    // A brush left set would fill shapes drawn later with the last marker's colour.
    p.setBrush(Qt::NoBrush);
}

// With a previous close, the labels are percentages at the heights of the high, the close and the
// low. Without one, they are plain prices at fixed places near the plot's top and bottom.
void MinuteChartCanvas::_draw_left_labels(QPainter& p, const Frame& frame, double ref_y) const
{
    const QFontMetrics fm = p.fontMetrics();
    const auto label = [&](double y, const QString& text, const QString& color) {
        const int top = int(std::floor(px(y) - fm.height() / 2.0));
        p.setPen(QColor(color));
        p.drawText(QRect(0, top, LABEL_W, fm.height()), Qt::AlignRight | Qt::AlignVCenter, text);
    };
    if (_prev_close > 0) {
        const double max_pct = (frame.max_p - _prev_close) / _prev_close * 100.0;
        const double min_pct = (frame.min_p - _prev_close) / _prev_close * 100.0;
        label(frame.y(frame.max_p), signed_pct(max_pct), pnl_color(max_pct));
        label(ref_y, QStringLiteral("0.00%"), COLOR_FLAT);
        label(frame.y(frame.min_p), signed_pct(min_pct), pnl_color(min_pct));
    } else {
        label(frame.plot.top() + 8, QString::asprintf("%.2f", frame.max_p), COLOR_FLAT);
        label(frame.plot.bottom(), QString::asprintf("%.2f", frame.min_p), COLOR_FLAT);
    }
}

void MinuteChartCanvas::_draw_time_axis(QPainter& p, const Frame& frame, const QList<TimeTick>& ticks) const
{
    const QFontMetrics fm = p.fontMetrics();
    const int baseline = height() - 6;
    p.setPen(QColor(current_theme().chart_axis));
    for (const TimeTick& t : ticks) {
        const int w = fm.horizontalAdvance(t.tick);
        int left = px(frame.x(t.index) - w / 2.0);
        // Pushes edge labels inwards: a 30 px label centred on a plot edge at 48 would start at 33
        // and is moved to 48.
        left = std::max(std::min(left, frame.plot.right() - w), frame.plot.left());
        p.drawText(QPoint(left, baseline), t.tick);
    }
}

void MinuteChartCanvas::_draw_hover_tip(QPainter& p) const
{
    const std::optional<qsizetype> idx = _hover_idx();
    if (!idx)
        return;
    const Marker& m = _markers.at(*idx);
    const QString text = m.tick + QStringLiteral("  ") + format_pct(m.pct);
    const QFontMetrics fm = p.fontMetrics();
    const QRect box = hover_tip_rect(m, fm.horizontalAdvance(text), fm.height(), width());
    const ThemeColors& theme = current_theme();
    p.setPen(QPen(QColor(theme.border), 1));
    p.setBrush(theme.tip_bg.color());
    p.drawRoundedRect(box, 3, 3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(m.color));
    // Drawing text at a point places its baseline there, so the ascent is added to keep the text
    // inside the box.
    p.drawText(QPoint(box.left() + TIP_PAD_X, box.top() + TIP_PAD_Y + fm.ascent()), text);
}

void MinuteChartCanvas::mouseMoveEvent(QMouseEvent* event)
{
    _last_mouse = event->position();
    const std::optional<QString> hit = _hit_tick(_markers, *_last_mouse);
    // Repaints only when the hovered tick changes, not on every move.
    if (hit != _hover_tick) {
        _hover_tick = hit;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void MinuteChartCanvas::leaveEvent(QEvent* event)
{
    // Forgotten even when nothing is hovered; otherwise the next paint would hit-test the old
    // position and could bring a tip back after the mouse has left.
    _last_mouse.reset();
    if (_hover_tick) {
        _hover_tick.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

}  // namespace zorvane
