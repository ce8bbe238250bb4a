/*
 * Draws one or more curves in panes stacked over a shared time axis, with a cross-hair that
 * follows the mouse. set_data replaces labels and panes together; value i of a pane belongs to
 * label i. Curves and cross-hair use the same geometry: pane_rect gives a pane's area, x_of the
 * horizontal place of a label, range_of the vertical scale, and point_of joins the three. The
 * mouse handler inverts x_of to find the nearest label, stores its index in m_cross and leaves the
 * drawing to paintEvent.
 */
#include "ui/journal/journal_curve.h"

#include "ui/common/styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorvane {
namespace {

QPen dashed(const QString& colour)
{
    QPen pen{QColor(colour), 1};
    pen.setStyle(Qt::DashLine);
    return pen;
}

}  // namespace

// From 10,000 upwards the figure is in units of 万: 12345.6 with sign gives +1.23万. The threshold
// looks at the value before rounding. Negative values bring their own minus, and -0.4, which
// prints as -0, becomes 0.
QString JournalCurve::compact_amount(double value, bool with_sign)
{
    char buffer[64];
    const char* sign = with_sign && value > 0 ? "+" : "";
    if (std::fabs(value) >= 1e4)
        std::snprintf(buffer, sizeof buffer, "%s%.2f", sign, value / 1e4);
    else
        std::snprintf(buffer, sizeof buffer, "%s%.0f", sign, value);
    QString text = QString::fromLatin1(buffer);
    if (text == u"-0")
        text = QStringLiteral("0");
    return std::fabs(value) >= 1e4 ? text + QStringLiteral("万") : text;
}

JournalCurve::JournalCurve(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt would send mouse moves only while a button is held, and the cross-hair
    // would not follow the bare pointer.
    setMouseTracking(true);
    setMinimumSize(240, 140);
    m_empty_text = QStringLiteral("暂无数据");
}

void JournalCurve::set_data(const QStringList& labels, const QList<Pane>& panes)
{
    m_labels = labels;
    m_panes = panes;
    // The old index may lie beyond the new labels or point at another date.
    m_cross.reset();
    update();
}

void JournalCurve::set_empty_text(const QString& text)
{
    m_empty_text = text;
    update();
}

QRect JournalCurve::pane_rect(qsizetype pane) const
{
    // Counting at least one pane avoids a division by zero before data is set. Each pane keeps at
    // least 20 pixels, however low the window is.
    const int count = std::max<int>(1, int(m_panes.size()));
    const int top = MARGIN;
    const int bottom = height() - LABEL_H - MARGIN;
    const int each = std::max(20, (bottom - top - (count - 1) * PANE_GAP) / count);
    const int y = top + int(pane) * (each + PANE_GAP);
    return QRect(AXIS_W, y, std::max(20, width() - AXIS_W - MARGIN), each);
}

double JournalCurve::x_of(qsizetype index) const
{
    const QRect r = pane_rect(0);
    // A single label sits in the centre, which also avoids dividing by zero. Otherwise the first
    // label falls on the left edge and the last on the right: of 5 labels, index 2 lies halfway.
    if (m_labels.size() <= 1)
        return r.center().x();
    return r.left() + double(index) * double(r.width() - 1) / double(m_labels.size() - 1);
}

std::pair<double, double> JournalCurve::range_of(qsizetype pane) const
{
    const QList<double>& values = m_panes.at(pane).values;
    double low = 0.0;
    double high = 0.0;
    bool first = true;
    for (const double v : values) {
        if (!std::isfinite(v))
            continue;
        low = first ? v : std::min(low, v);
        high = first ? v : std::max(high, v);
        first = false;
    }
    // P&L curves keep zero in sight; the range never collapses.
    if (m_panes.at(pane).signed_colour) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    // A pane with no finite value becomes -1 to 1 here. A flat unsigned curve at 500 gets a pad of
    // 5, so 495 to 505, and the 6 % margin below widens it to 494.4 to 505.6.
    if (high - low < 1e-9) {
        const double pad = std::max(1.0, std::fabs(high) * 0.01);
        low -= pad;
        high += pad;
    }
    const double pad = (high - low) * 0.06;
    return {low - pad, high + pad};
}

QPointF JournalCurve::point_of(qsizetype pane, qsizetype index) const
{
    // Screen y grows downwards, so the value is measured up from the bottom edge. range_of returns
    // high above low, which the division needs; an index past the end reads as 0.
    const QRect r = pane_rect(pane);
    const auto [low, high] = range_of(pane);
    const double v = m_panes.at(pane).values.value(index);
    return {x_of(index), r.bottom() - (v - low) / (high - low) * double(r.height() - 1)};
}

void JournalCurve::paintEvent(QPaintEvent*)
{
    const ThemeColors& theme = current_theme();
    QPainter p(this);
    p.fillRect(rect(), QColor(theme.chart_bg));
    if (m_labels.isEmpty() || m_panes.isEmpty()) {
        p.setPen(QColor(theme.muted));
        p.drawText(rect(), Qt::AlignCenter, m_empty_text);
        return;
    }
    const QFontMetrics fm = p.fontMetrics();
    for (qsizetype pane = 0; pane < m_panes.size(); ++pane) {
        const Pane& data = m_panes.at(pane);
        const QRect r = pane_rect(pane);
        const auto [low, high] = range_of(pane);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(theme.border), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // Three scale lines: top, middle, bottom.
        p.setPen(dashed(theme.chart_grid));
        for (int i = 1; i < 4; ++i) {
            const int y = r.top() + i * r.height() / 4;
            p.drawLine(r.left() + 1, y, r.right() - 1, y);
        }
        p.setPen(QColor(theme.chart_axis));
        for (int i = 0; i <= 4; i += 2) {
            // i counts quarters of the pane, so 0, 2 and 4 label the high end, the middle and the
            // low end. These are the padded limits of range_of, not the largest and smallest
            // value.
            const double value = high - (high - low) * i / 4.0;
            const int y = r.top() + i * (r.height() - 1) / 4;
            const QRect label(0, y - fm.height() / 2, AXIS_W - 4, fm.height());
            const auto& axis = data.axis ? data.axis : data.format;
            p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, axis ? axis(value) : QString());
        }
        // The margin added by range_of keeps zero strictly inside even when each value is a gain,
        // so a signed pane with only profits still shows its zero line.
        if (data.signed_colour && low < 0 && high > 0) {
            const int y0 = int(std::lround(r.bottom() - (0 - low) / (high - low) * double(r.height() - 1)));
            p.setPen(QPen(QColor(theme.muted), 1));
            p.drawLine(r.left() + 1, y0, r.right() - 1, y0);
        }
        p.setPen(QColor(theme.muted));
        p.drawText(r.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, data.title);

        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        for (qsizetype i = 0; i < data.values.size() && i < m_labels.size(); ++i) {
            const QPointF at = point_of(pane, i);
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        const double last = data.values.isEmpty() ? 0.0 : data.values.last();
        // The last value colours the whole curve: a signed pane that ends at -200 is drawn in the
        // down colour throughout, even where it ran above zero.
        const QString colour = data.signed_colour ? pnl_color(last) : QStringLiteral("#3B82F6");
        p.setPen(QPen(QColor(colour), 1.6));
        p.drawPath(path);
        // A path of one point has no segment to stroke, so a dot stands in.
        if (data.values.size() == 1) {
            p.setBrush(QColor(colour));
            p.drawEllipse(point_of(pane, 0), 2.5, 2.5);
            p.setBrush(Qt::NoBrush);
        }
    }
    // The time axis: first, middle and last label.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(theme.chart_axis));
    const QRect last_pane = pane_rect(m_panes.size() - 1);
    const int axis_y = last_pane.bottom() + 2;
    const QList<qsizetype> marks = m_labels.size() > 2 ? QList<qsizetype>{0, m_labels.size() / 2, m_labels.size() - 1}
                                                       : QList<qsizetype>{0, m_labels.size() - 1};
    for (const qsizetype i : marks) {
        const QString text = m_labels.at(i);
        const int w = fm.horizontalAdvance(text);
        const int x = std::clamp(int(x_of(i)) - w / 2, last_pane.left(), last_pane.right() - w);
        p.drawText(QPoint(x, axis_y + fm.ascent()), text);
    }
    if (!m_cross || *m_cross >= m_labels.size())
        return;
    // The cross-hair: a vertical line through every pane, a dot on each curve, and a box
    // with the date and each pane's value, on the side away from the line.
    const qsizetype i = *m_cross;
    const int x = int(std::lround(x_of(i)));
    p.setPen(QPen(QColor(theme.chart_axis), 1));
    p.drawLine(x, pane_rect(0).top(), x, last_pane.bottom());
    QStringList lines{m_labels.at(i)};
    for (qsizetype pane = 0; pane < m_panes.size(); ++pane) {
        const Pane& data = m_panes.at(pane);
        // A pane with fewer values than labels gets neither a dot nor a line in the box here.
        if (i >= data.values.size())
            continue;
        const QPointF at = point_of(pane, i);
        p.drawLine(pane_rect(pane).left(), int(at.y()), pane_rect(pane).right(), int(at.y()));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(QColor(data.signed_colour ? pnl_color(data.values.at(i)) : QStringLiteral("#3B82F6")));
        p.drawEllipse(at, 3.0, 3.0);
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
        lines << data.title + QStringLiteral("：") + (data.format ? data.format(data.values.at(i)) : QString());
    }
    int text_w = 0;
    for (const QString& line : lines)
        text_w = std::max(text_w, fm.horizontalAdvance(line));
    const QRect first_pane = pane_rect(0);
    const QSize box_size(text_w + 12, int(lines.size()) * fm.height() + 8);
    const int left = x > first_pane.center().x() ? first_pane.left() + 6 : first_pane.right() - 6 - box_size.width();
    // Below the pane's title, which stays readable.
    const QRect box(QPoint(left, first_pane.top() + 8 + fm.height()), box_size);
    p.setPen(QPen(QColor(theme.border), 1));
    p.setBrush(theme.tip_bg.color());
    p.drawRoundedRect(box, 3, 3);
    p.setPen(QColor(theme.text));
    for (qsizetype n = 0; n < lines.size(); ++n)
        p.drawText(QPoint(box.left() + 6, box.top() + 4 + int(n) * fm.height() + fm.ascent()), lines.at(n));
}

void JournalCurve::mouseMoveEvent(QMouseEvent* event)
{
    if (m_labels.isEmpty())
        return;
    const QRect r = pane_rect(0);
    const double x = event->position().x();
    qsizetype index = 0;
    // The inverse of x_of, rounded to the nearest label: with 5 labels on a pane 401 pixels wide,
    // a pointer 130 pixels from its left edge gives 1.3 and so index 1. Positions left or right of
    // the pane are clamped to the first or last label.
    if (m_labels.size() > 1)
        index = qsizetype(std::lround((x - r.left()) / double(r.width() - 1) * double(m_labels.size() - 1)));
    index = std::clamp<qsizetype>(index, 0, m_labels.size() - 1);
    if (m_cross != index) {
        m_cross = index;
        update();
    }
}

void JournalCurve::leaveEvent(QEvent*)
{
    m_cross.reset();
    update();
}

}  // namespace zorvane
