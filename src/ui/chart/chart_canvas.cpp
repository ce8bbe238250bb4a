/*
 * Draws the minute chart and its cross-hair. set_data places each bar on a slot of the session
 * axis; layout_for and scale_for then turn the widget's size and the bars into panes and a price
 * range, from which both the painting and the mouse handling get their positions. The finished
 * panes are kept as a picture in m_panes, which repaint_panes discards when data or settings
 * change, while a cross-hair move only asks for a new paint over it. m_bars and m_slots run in
 * parallel, with -1 for a bar that has no place on the axis, so the two must change together.
 */
#include "ui/chart/chart_canvas.h"

#include "market/session_axis.h"

#include "models/number_text.h"
#include "ui/common/styles.h"

#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <array>
#include <cmath>

namespace zorvane {
namespace {

constexpr int LABEL_GAP = 4;
constexpr int BOX_PAD_X = 6;
constexpr int BOX_PAD_Y = 4;
constexpr int BOX_MARGIN = 4;
constexpr double DATA_PEN_W = 1.5;

// The time labels under the axis and the half-hour grid lines, as session slots.
struct AxisLabel {
    const char* text;
    int slot;
};
// Slots count trading minutes from 09:30, so the lunch break takes no room and 11:30 and 13:00
// share slot 120. The auction's slots are not included here; the drawing code adds them as an
// offset.
constexpr std::array<AxisLabel, 5> SESSION_LABELS{
    {{"09:30", 0}, {"10:30", 60}, {"11:30/13:00", 120}, {"14:00", 180}, {"15:00", 240}}};
// 0 and 240 are left out because the session's ends fall on the pane's frame; the open gets a line
// of its own when the auction precedes it.
constexpr std::array<int, 7> HALF_HOURS{30, 60, 90, 120, 150, 180, 210};

QPen dashed_pen(const QString& color)
{
    QPen pen{QColor(color)};
    pen.setWidth(1);
    pen.setStyle(Qt::DashLine);
    return pen;
}

// Colour of a value against a reference: up, down, or flat when either is unknown.
QString color_vs(double value, double ref)
{
    if (value <= 0 || ref <= 0 || value == ref)
        return COLOR_FLAT;
    return value > ref ? up_color() : down_color();
}

QFont small_font()
{
    QFont font;
    font.setPointSize(8);
    return font;
}

}  // namespace

double MinuteChartCanvas::Layout::x(int slot) const
{
    return plot.left() + slot * slot_width();
}

// Slots are points and not cells: the first lies on the plot's left pixel and the last on its
// right one. A plot 481 px wide with 241 slots gives 480 / 240 = 2.0 px per slot. The max keeps a
// single slot from dividing by zero.
double MinuteChartCanvas::Layout::slot_width() const
{
    return double(plot.width() - 1) / double(std::max(slot_count - 1, 1));
}

// The inverse of x(), with the fraction kept so that nearest_bar can compare distances. A plot too
// narrow to have a positive slot width answers 0.
double MinuteChartCanvas::Layout::slot_at(double px) const
{
    const double w = slot_width();
    return w > 0 ? (px - plot.left()) / w : 0.0;
}

// The price hi lands PANE_INSET below the pane's top and lo the same distance above its bottom,
// since pixels grow downwards. hi must be greater than lo, which is why scale_for widens a flat
// range.
double MinuteChartCanvas::Scale::y(const QRect& pane, double price) const
{
    const double top = pane.top() + PANE_INSET;
    const double span = pane.height() - 1 - 2 * PANE_INSET;
    return top + (hi - price) / (hi - lo) * span;
}

MinuteChartCanvas::MinuteChartCanvas(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(520, 260);
    // Without tracking, Qt sends move events only while a button is held, and the cross-hair would
    // not follow a free mouse.
    setMouseTracking(true);
    // Left and right move the cross-hair; a click or Tab gives the chart the keys.
    setFocusPolicy(Qt::StrongFocus);
}

void MinuteChartCanvas::set_data(const QList<MinuteBar>& bars, double prev_close)
{
    // The minute is remembered by its time, before m_bars is replaced: showing or hiding the
    // auction shifts the indexes, so the old index could point at another minute.
    std::optional<QString> cross_time;
    if (m_cross && *m_cross < m_bars.size())
        cross_time = m_bars.at(*m_cross).time;

    m_bars = bars;
    // The slots are worked out anew for the whole list, because one auction bar moves all regular
    // bars to the right.
    m_slots = slots_of(m_bars, has_auction(m_bars));
    m_prev_close = prev_close;
    m_loading = false;
    m_failure.clear();

    // A refresh keeps the cross-hair where the user put it: under a resting mouse, or on
    // the same minute after a key moved it.
    std::optional<qsizetype> cross;
    // Taken after the new bars are stored: an auction lengthens the axis, and the same pixel then
    // stands for another slot.
    const Layout lay = layout();
    if (m_last_mouse && lay.plot.contains(m_last_mouse->toPoint())) {
        cross = nearest_bar(lay, m_slots, m_last_mouse->x());
    } else if (cross_time) {
        // The loop runs on after a match, so of several bars with the same time the last one wins.
        for (qsizetype i = 0; i < m_bars.size(); ++i) {
            if (m_bars.at(i).time == *cross_time && m_slots.at(i) >= 0)
                cross = i;
        }
        // The remembered minute is gone, for example because the auction was hidden; the
        // cross-hair moves to the bar nearest the right edge.
        if (!cross)
            cross = nearest_bar(lay, m_slots, lay.plot.right());
    }
    m_cross = cross;
    repaint_panes();
}

// Starting to load empties the chart completely, the mouse position included, so the next set_data
// cannot put a cross-hair back until the mouse moves again. Passing false changes the flag alone.
void MinuteChartCanvas::set_loading(bool loading)
{
    m_loading = loading;
    if (loading) {
        m_bars.clear();
        m_slots.clear();
        m_failure.clear();
        m_cross.reset();
        m_last_mouse.reset();
    }
    repaint_panes();
}

// The bars are left alone, and the text is drawn only while there are none. The next set_data
// clears it.
void MinuteChartCanvas::set_failure(const QString& text)
{
    m_loading = false;
    m_failure = text;
    repaint_panes();
}

void MinuteChartCanvas::set_line_grid(bool enabled)
{
    m_show_line_grid = enabled;
    repaint_panes();
}

// A null picture marks the panes as out of date, and paintEvent then rebuilds them. update() only
// schedules a paint, so several changes in a row cost one rebuild.
void MinuteChartCanvas::repaint_panes()
{
    m_panes = QPixmap();
    update();
}

// Loading outranks a failure, and the plain "no data" text is used only when neither applies.
QString MinuteChartCanvas::empty_text() const
{
    if (m_loading)
        return QStringLiteral("加载分时中…");
    if (!m_failure.isEmpty())
        return m_failure;
    return QStringLiteral("暂无分时数据");
}

std::optional<int> MinuteChartCanvas::minute_of(const QString& time)
{
    return session_minute_of(time);
}

std::optional<int> MinuteChartCanvas::slot_of(const QString& time, bool with_auction)
{
    return session_slot_of(time, with_auction);
}

bool MinuteChartCanvas::has_auction(const QList<MinuteBar>& bars)
{
    return bars_have_auction(bars);
}

// A time without a slot becomes -1 instead of being left out, which keeps the result as long as
// the bar list and lets one index serve both.
QList<int> MinuteChartCanvas::slots_of(const QList<MinuteBar>& bars, bool with_auction)
{
    QList<int> out;
    out.reserve(bars.size());
    for (const MinuteBar& bar : bars)
        out.append(slot_of(bar.time, with_auction).value_or(-1));
    return out;
}

MinuteChartCanvas::Layout MinuteChartCanvas::layout_for(const QSize& size, const QList<MinuteBar>& bars)
{
    Layout lay;
    lay.plot = QRect(QPoint(0, 0), size).adjusted(AXIS_W, PLOT_MARGIN_T, -PLOT_MARGIN_R, -PLOT_MARGIN_B);
    lay.slot_count = SESSION_SLOTS + (has_auction(bars) ? AUCTION_SLOTS : 0);
    // In a widget too low for the gap the panes get a height of 0; the drawing code tests the
    // volume pane for that.
    const int panes = std::max(lay.plot.height() - PANE_GAP, 0);
    // The volume pane takes a quarter, rounded down, and the price pane the rest: 203 px are split
    // into 50 and 153.
    const int volume_h = panes / 4;
    lay.price = QRect(lay.plot.left(), lay.plot.top(), lay.plot.width(), panes - volume_h);
    // QRect::bottom() is the last row inside the rectangle, so the gap begins one row further
    // down.
    lay.volume = QRect(lay.plot.left(), lay.price.bottom() + 1 + PANE_GAP, lay.plot.width(), volume_h);
    return lay;
}

MinuteChartCanvas::Scale MinuteChartCanvas::scale_for(const QList<MinuteBar>& bars, double prev_close)
{
    Scale s;
    s.prev_close = prev_close > 0 ? prev_close : 0.0;
    // The average line shares the pane, so it counts for the range as the price does.
    double lo = 0.0;
    double hi = 0.0;
    bool any = false;
    // Values of 0 or less are unknown and do not count; a single missing average would otherwise
    // pull the low end down to 0.
    const auto take = [&](double v) {
        if (v <= 0)
            return;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    };
    for (const MinuteBar& bar : bars) {
        take(bar.price);
        take(bar.avg_price);
    }
    if (s.prev_close > 0) {
        // The range is symmetric, with the previous close in the middle and the larger deviation
        // on both sides. A close of 10.00 with prices from 9.80 to 10.50 gives a half of 0.50 and
        // a range of 9.50 to 10.50.
        double half = any ? std::max(std::abs(hi - s.prev_close), std::abs(lo - s.prev_close)) : 0.0;
        // A day that has not left its close still gets a range: a tenth of a percent.
        half = std::max(half, s.prev_close * 0.001);
        s.lo = s.prev_close - half;
        s.hi = s.prev_close + half;
        return s;
    }
    if (!any)
        return s;
    // Without a close, a flat series needs a range as well, or Scale::y would divide by zero. A
    // price of 50.00 gets 0.05 on each side; one of 3.00 would get 0.003 and is raised to 0.01.
    if (hi - lo < 1e-6) {
        const double half = std::max(lo * 0.001, 0.01);
        lo -= half;
        hi += half;
    }
    s.lo = lo;
    s.hi = hi;
    return s;
}

QList<MinuteChartCanvas::ScaleLabel> MinuteChartCanvas::scale_labels(const Scale& scale)
{
    QList<ScaleLabel> out;
    const bool known = scale.prev_close > 0;
    // The labels run from the top level down with the close in the middle: for 9.50 to 10.50
    // around 10.00 they read 10.50, 10.25, 10.00, 9.75 and 9.50, at 5, 2.5, 0, -2.5 and -5
    // percent. Without a known close the percentages stay empty and the prices flat.
    for (int i = 0; i < 5; ++i) {
        const double value = scale.level(i);
        ScaleLabel label{fixed_text(value, 2), QString(), COLOR_FLAT};
        if (known) {
            // The middle label is a fixed text, so that a rounding remainder cannot give the zero
            // a sign.
            label.pct =
                i == 2 ? QStringLiteral("0.00%") : signed_pct((value - scale.prev_close) / scale.prev_close * 100.0);
            if (i != 2)
                label.color = i < 2 ? up_color() : down_color();
        }
        out.append(label);
    }
    return out;
}

// Returns an index into the bars and not a slot, or nothing if no bar has a slot. Over a gap it
// jumps to the closer side: with slots 0, 1 and 5, a position at 4 finds index 2.
std::optional<qsizetype> MinuteChartCanvas::nearest_bar(const Layout& layout, const QList<int>& bar_slots, double x)
{
    const double at = layout.slot_at(x);
    std::optional<qsizetype> best;
    double best_d = 0.0;
    for (qsizetype i = 0; i < bar_slots.size(); ++i) {
        if (bar_slots.at(i) < 0)
            continue;
        const double d = std::abs(bar_slots.at(i) - at);
        // "<=": of two bars on one slot (11:30 and 13:00) the later is the one shown.
        if (!best || d <= best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

QString MinuteChartCanvas::volume_text(qint64 hands)
{
    // 9999 is written out as "9999手"; from 10000 on the figure is given in units of ten thousand,
    // so 1234500 becomes "123.45万手".
    if (hands < 10000)
        return QString::number(hands) + QStringLiteral("手");
    return fixed_text(double(hands) / 10000.0, 2) + QStringLiteral("万手");
}

// _draw_crosshair colours these lines by position from an array of five, so a line added or moved
// here needs the same change there. The time is cut to "HH:mm", turning "09:31:00" into "09:31";
// unknown figures become a dash.
QStringList MinuteChartCanvas::crosshair_lines(const MinuteBar& bar, double prev_close)
{
    const QString dash = QStringLiteral("—");
    const QString pct =
        prev_close > 0 && bar.price > 0 ? format_pct((bar.price - prev_close) / prev_close * 100.0) : dash;
    return {QStringLiteral("时间 ") + bar.time.trimmed().left(5),
            QStringLiteral("价格 ") + (bar.price > 0 ? fixed_text(bar.price, 2) : dash), QStringLiteral("涨幅 ") + pct,
            QStringLiteral("均价 ") + (bar.avg_price > 0 ? fixed_text(bar.avg_price, 2) : dash),
            QStringLiteral("成交量 ") + volume_text(bar.volume)};
}

QString MinuteChartCanvas::signed_pct(double pct)
{
    return fixed_text(pct, 2, true) + u'%';
}

// Each bar is compared with the one before it and only the first with the previous close. A minute
// at 10.02 after one at 10.05 therefore has the falling colour even if the day is up.
QString MinuteChartCanvas::volume_color(const QList<MinuteBar>& bars, qsizetype i, double prev_close)
{
    const double ref = i > 0 ? bars.at(i - 1).price : prev_close;
    return color_vs(bars.at(i).price, ref);
}

// The panes change with the data, the size and the theme only: they are painted once into
// a picture, and every paint (a cross-hair move above all) shows that picture with the
// cross-hair over it.
void MinuteChartCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The device painted on (the backing store, or an image the widget renders into) gives
    // the pixel ratio: lines stay on whole device pixels.
    const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const qreal ratio = target ? target->devicePixelRatioF() : devicePixelRatioF();
    // A pixmap's size counts device pixels, so comparing with this value catches both a resize and
    // a move to a screen with another ratio.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // Themes are told apart by address. A change of the colour convention within one theme goes
    // unnoticed here and needs a call of repaint_panes.
    if (m_panes.isNull() || m_panes.size() != pixels || m_panes_theme != &current_theme()) {
        m_panes = QPixmap(pixels);
        // Set before the painter opens, so that paint_panes can work in the widget's logical
        // coordinates.
        m_panes.setDevicePixelRatio(ratio);
        m_panes_theme = &current_theme();
        QPainter panes(&m_panes);
        paint_panes(panes);
    }
    p.drawPixmap(0, 0, m_panes);
    // Without bars the picture already holds the message, and there is no minute to read off.
    if (m_bars.isEmpty())
        return;
    p.setFont(small_font());
    // The scale is worked out from the same bars and close as for the panes, which keeps the dot
    // exactly on the price line.
    _draw_crosshair(p, layout(), scale_for(m_bars, m_prev_close));
}

void MinuteChartCanvas::paint_panes(QPainter& p) const
{
    const ThemeColors& theme = current_theme();
    p.fillRect(rect(), QColor(theme.chart_bg));
    const Layout lay = layout();

    if (m_bars.isEmpty()) {
        _draw_frames(p, lay);
        p.setPen(QColor(theme.muted));
        p.drawText(lay.price.adjusted(BOX_MARGIN, 0, -BOX_MARGIN, 0), Qt::AlignCenter | Qt::TextWordWrap, empty_text());
        return;
    }

    // From here on the order is the stacking order: grid and close line at the bottom, then volume
    // and prices, with the frames over their ends. The labels lie partly beside the panes and come
    // after the clip is lifted.
    const Scale scale = scale_for(m_bars, m_prev_close);
    if (m_show_line_grid)
        _draw_line_grid(p, lay);
    // The close line does not depend on the grid switch. scale_for centres the range on the close,
    // so the line runs through the middle of the pane.
    if (m_prev_close > 0) {
        p.setPen(dashed_pen(theme.chart_grid));
        const int y = qRound(scale.y(lay.price, m_prev_close));
        p.drawLine(lay.price.left(), y, lay.price.right(), y);
    }
    _draw_volume(p, lay);
    // The day's extremes lie on the pane's edges; half a line beyond them is not drawn.
    p.save();
    p.setClipRect(lay.price);
    _draw_price_lines(p, lay, scale);
    p.restore();
    _draw_frames(p, lay);

    p.setFont(small_font());
    _draw_scales(p, lay, scale);
    _draw_time_axis(p, lay);
}

void MinuteChartCanvas::_draw_frames(QPainter& p, const Layout& lay) const
{
    // Aliased 1-px lines on whole pixels stay one crisp pixel (two on a 2x screen).
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(current_theme().border), 1));
    p.setBrush(Qt::NoBrush);
    // drawRect with a 1-px pen covers one pixel more than the rectangle's width and height; the -1
    // keeps the frame inside the pane.
    p.drawRect(lay.price.adjusted(0, 0, -1, -1));
    if (lay.volume.height() > 0)
        p.drawRect(lay.volume.adjusted(0, 0, -1, -1));
}

void MinuteChartCanvas::_draw_line_grid(QPainter& p, const Layout& lay) const
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(dashed_pen(current_theme().chart_grid));
    const int offset = lay.auction_slots();
    const auto vertical = [&](int slot) {
        const int x = qRound(lay.x(slot));
        p.drawLine(x, lay.price.top(), x, lay.price.bottom());
        if (lay.volume.height() > 0)
            p.drawLine(x, lay.volume.top(), x, lay.volume.bottom());
    };
    if (offset > 0)
        vertical(offset);  // the open, after the auction
    for (const int slot : HALF_HOURS)
        vertical(offset + slot);
    // The quarter levels; the middle one is the previous close's own line.
    const Scale quarters{0.0, 4.0, 0.0};
    // The made-up range of 0 to 4 is enough, because the quarter heights depend on the pane alone.
    // The grid thus needs neither prices nor a known close.
    for (const int level : {1, 3}) {
        const int y = qRound(quarters.y(lay.price, quarters.level(level)));
        p.drawLine(lay.price.left(), y, lay.price.right(), y);
    }
}

void MinuteChartCanvas::_draw_price_lines(QPainter& p, const Layout& lay, const Scale& scale) const
{
    QPolygonF price_line;
    QPolygonF avg_line;
    price_line.reserve(m_bars.size());
    avg_line.reserve(m_bars.size());
    // Bars without a slot or a price are left out, and the line runs straight across the gap. The
    // average has its own test, so one of the two may be missing in a minute where the other is
    // drawn.
    for (qsizetype i = 0; i < m_bars.size(); ++i) {
        if (m_slots.at(i) < 0)
            continue;
        const MinuteBar& bar = m_bars.at(i);
        const double x = lay.x(m_slots.at(i));
        if (bar.price > 0)
            price_line.append(QPointF(x, scale.y(lay.price, bar.price)));
        if (bar.avg_price > 0)
            avg_line.append(QPointF(x, scale.y(lay.price, bar.avg_price)));
    }

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    // The average goes first: where a source's average follows the price, the price line
    // on top keeps its colour.
    QPen pen(QColor(AVG_COLOR), DATA_PEN_W);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    if (avg_line.size() > 1)
        p.drawPolyline(avg_line);
    // The whole line has one colour, that of the last bar against the previous close. back() needs
    // at least one bar, which paint_panes has made sure of.
    pen.setColor(QColor(color_vs(m_bars.back().price, m_prev_close)));
    p.setPen(pen);
    // A polyline needs two points. A single one, such as the quote's price outside trading hours,
    // is drawn as a dot, which the round cap makes visible.
    if (price_line.size() > 1)
        p.drawPolyline(price_line);
    else if (price_line.size() == 1)
        p.drawPoint(price_line.front());
}

void MinuteChartCanvas::_draw_volume(QPainter& p, const Layout& lay) const
{
    // The frame takes a row at the top and one at the bottom, so a pane of 2 px or less has no
    // room for bars.
    if (lay.volume.height() <= 2)
        return;
    qint64 top = 0;
    for (const MinuteBar& bar : m_bars)
        top = std::max(top, bar.volume);
    // With no volume at all there is nothing to draw, and the heights below would be divided by
    // zero.
    if (top <= 0)
        return;
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect inside = lay.volume.adjusted(1, 1, -1, -1);
    const int base = inside.bottom();
    const int span = inside.height();
    // Bars fill 60 percent of a slot, rounded down, so neighbours stay apart: 5.0 px per slot
    // gives 3 px, and 1 px is the least.
    const int width = std::max(1, int(lay.slot_width() * 0.6));
    for (qsizetype i = 0; i < m_bars.size(); ++i) {
        const qint64 v = m_bars.at(i).volume;
        if (m_slots.at(i) < 0 || v <= 0)
            continue;
        // Heights are relative to the busiest minute: 250 of 1000 on a span of 48 gives 12 px. A
        // tiny volume that rounds to 0 still gets one pixel, so that it differs from a minute
        // without trades.
        const int h = std::max(1, int(std::lround(double(v) / double(top) * span)));
        const int left = qRound(lay.x(m_slots.at(i))) - (width - 1) / 2;
        // The first and last bars are centred on the plot's edges; the intersection cuts off the
        // part that would cover the frame.
        const QRect bar = QRect(left, base - h + 1, width, h).intersected(inside);
        if (!bar.isEmpty())
            p.fillRect(bar, QColor(volume_color(m_bars, i, m_prev_close)));
    }
}

void MinuteChartCanvas::_draw_scales(QPainter& p, const Layout& lay, const Scale& scale) const
{
    const QFontMetrics fm = p.fontMetrics();
    const int fh = fm.height();
    // Centres a label on its level but keeps it inside the pane: for a line height of 12 and a
    // pane starting at 8, a level at 10 would begin at 4 and is moved to 8. The inner max keeps
    // the upper limit from falling below the lower one in a very low pane, which std::clamp does
    // not allow.
    const auto label_top = [&](const QRect& pane, double y) {
        return std::clamp(int(std::floor(y - fh / 2.0)), pane.top(), std::max(pane.top(), pane.bottom() - fh + 1));
    };
    const QList<ScaleLabel> labels = scale_labels(scale);
    for (int i = 0; i < int(labels.size()); ++i) {
        const ScaleLabel& label = labels.at(i);
        const int top = label_top(lay.price, qRound(scale.y(lay.price, scale.level(i))));
        p.setPen(QColor(label.color));
        p.drawText(QRect(0, top, AXIS_W - LABEL_GAP, fh), Qt::AlignRight | Qt::AlignVCenter, label.price);
        if (!label.pct.isEmpty()) {
            p.drawText(QRect(lay.plot.right() + 1 + LABEL_GAP, top, PLOT_MARGIN_R - LABEL_GAP, fh),
                       Qt::AlignLeft | Qt::AlignVCenter, label.pct);
        }
    }

    // The same maximum that _draw_volume scales by, so the figure tells what a bar of full height
    // stands for.
    qint64 top_volume = 0;
    for (const MinuteBar& bar : m_bars)
        top_volume = std::max(top_volume, bar.volume);
    if (top_volume > 0 && lay.volume.height() > 0) {
        const QString text = volume_text(top_volume);
        const int w = fm.horizontalAdvance(text);
        const int box_w = AXIS_W - LABEL_GAP;
        // A wide figure ("123.45万手") starts at the edge and runs on into the pane.
        const QRect box = w <= box_w ? QRect(0, lay.volume.top(), box_w, fh) : QRect(1, lay.volume.top(), w, fh);
        p.setPen(QColor(current_theme().chart_axis));
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

void MinuteChartCanvas::_draw_time_axis(QPainter& p, const Layout& lay) const
{
    const QFontMetrics fm = p.fontMetrics();
    const int baseline = height() - 6;
    p.setPen(QColor(current_theme().chart_axis));
    QList<AxisLabel> labels;
    const int offset = lay.auction_slots();
    if (offset > 0)
        labels.append({"09:15", 0});
    for (const AxisLabel& l : SESSION_LABELS)
        labels.append({l.text, offset + l.slot});

    // Starts one gap to the left of the plot, so the first label is not pushed away from the edge.
    int right_of_last = lay.plot.left() - LABEL_GAP;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString text = QString::fromLatin1(labels.at(i).text);
        const int w = fm.horizontalAdvance(text);
        const double x = lay.x(labels.at(i).slot);
        // Labels are centred on their slot, except that the first and last are aligned with the
        // plot's edges so as not to run past them.
        int left = int(x - w / 2.0);
        if (i == 0)
            left = lay.plot.left();
        else if (i == labels.size() - 1)
            left = lay.plot.right() + 1 - w;
        // The labels must come from left to right: one that would touch its neighbour is pushed
        // on. If the previous label ends at 100, one centred to begin at 98 begins at 104. This
        // matters for 09:15 and 09:30, which lie close together.
        left = std::max(left, right_of_last + LABEL_GAP);
        p.drawText(QPoint(left, baseline), text);
        right_of_last = left + w;
    }
}

void MinuteChartCanvas::_draw_crosshair(QPainter& p, const Layout& lay, const Scale& scale) const
{
    if (!m_cross || *m_cross >= m_bars.size() || m_slots.at(*m_cross) < 0)
        return;
    const ThemeColors& theme = current_theme();
    const MinuteBar& bar = m_bars.at(*m_cross);
    const int x = qRound(lay.x(m_slots.at(*m_cross)));
    const int y = qRound(scale.y(lay.price, bar.price));

    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(theme.chart_axis), 1));
    p.drawLine(x, lay.plot.top(), x, lay.plot.bottom());
    // A bar without a price gives a y far outside the pane; the vertical line still marks its
    // minute, but the horizontal one is left out.
    if (y >= lay.price.top() && y <= lay.price.bottom())
        p.drawLine(lay.price.left(), y, lay.price.right(), y);

    p.setRenderHint(QPainter::Antialiasing, true);
    const QString line_color = color_vs(bar.price, m_prev_close);
    p.setPen(QPen(QColor(theme.chart_bg), 1));
    p.setBrush(QColor(line_color));
    p.drawEllipse(QPointF(x, y), 3.0, 3.0);

    // The box stands on the side away from the cross-hair, so it never hides the minute read.
    const QStringList lines = crosshair_lines(bar, m_prev_close);
    const QFontMetrics fm = p.fontMetrics();
    int text_w = 0;
    for (const QString& line : lines)
        text_w = std::max(text_w, fm.horizontalAdvance(line));
    // The width follows the longest line, so the box is measured with the same font the painter
    // will use for it.
    const QSize box_size(text_w + 2 * BOX_PAD_X, int(lines.size()) * fm.height() + 2 * BOX_PAD_Y);
    const int left = x > lay.price.center().x() ? lay.price.left() + BOX_MARGIN
                                                : lay.price.right() - BOX_MARGIN - box_size.width() + 1;
    const QRect box(QPoint(left, lay.price.top() + BOX_MARGIN), box_size);
    p.setPen(QPen(QColor(theme.border), 1));
    p.setBrush(theme.tip_bg.color());
    p.drawRoundedRect(box, 3, 3);
    p.setBrush(Qt::NoBrush);

    // One colour for each entry of crosshair_lines, in its order; price and percentage share the
    // line's colour. at() throws if there are more lines than colours.
    const std::array<QString, 5> colors{theme.text, line_color, line_color, QString(AVG_COLOR), theme.text};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        p.setPen(QColor(colors.at(std::size_t(i))));
        // drawText with a point takes the baseline, hence the added ascent below the top of each
        // line.
        p.drawText(QPoint(box.left() + BOX_PAD_X, box.top() + BOX_PAD_Y + int(i) * fm.height() + fm.ascent()),
                   lines.at(i));
    }
}

// Mouse moves within one slot end at the comparison and cause no paint. A real change calls
// update() and not repaint_panes, so the stored panes are reused.
void MinuteChartCanvas::_set_cross(std::optional<qsizetype> index)
{
    if (index == m_cross)
        return;
    m_cross = index;
    update();
}

void MinuteChartCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // Stored even outside the plot; set_data tests it again to decide whether a resting mouse
    // holds the cross-hair.
    m_last_mouse = event->position();
    const Layout lay = layout();
    const QRectF plot = QRectF(lay.plot).adjusted(0, 0, 1, 1);
    _set_cross(plot.contains(*m_last_mouse) ? nearest_bar(lay, m_slots, m_last_mouse->x()) : std::nullopt);
    QWidget::mouseMoveEvent(event);
}

// The position is forgotten along with the cross-hair, or the next refresh would bring it back
// under a mouse that has left.
void MinuteChartCanvas::leaveEvent(QEvent* event)
{
    m_last_mouse.reset();
    _set_cross(std::nullopt);
    QWidget::leaveEvent(event);
}

void MinuteChartCanvas::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Other keys, and the arrows while there is nothing to step through, go to the base class,
    // which lets the parent handle them.
    if ((key != Qt::Key_Left && key != Qt::Key_Right) || m_bars.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // From the keyboard the cross-hair starts on the latest minute and steps a bar at a time.
    const int step = key == Qt::Key_Left ? -1 : 1;
    std::optional<qsizetype> at;
    if (!m_cross) {
        for (qsizetype i = m_bars.size() - 1; i >= 0 && !at; --i) {
            if (m_slots.at(i) >= 0)
                at = i;
        }
    } else {
        // Bars without a slot are stepped over: with slots 0, -1 and 2, Right leads from index 0
        // to 2. At either end nothing is found and the cross-hair stays where it is.
        for (qsizetype i = *m_cross + step; i >= 0 && i < m_bars.size() && !at; i += step) {
            if (m_slots.at(i) >= 0)
                at = i;
        }
        if (!at)
            at = m_cross;
    }
    // Forgets the resting mouse; otherwise the next set_data would snap the cross-hair back under
    // it instead of keeping the minute chosen by key.
    m_last_mouse.reset();
    _set_cross(at);
    event->accept();
}

}  // namespace zorvane
