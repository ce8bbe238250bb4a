#include "ui/shell/floating_ball.h"

#include "platform/window_system.h"
#include "ui/common/styles.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zorvane {
namespace {

constexpr int FONT_PX = 12;  // at the default 72 px circle; the font grows with the ball
constexpr int MIN_FONT_PX = 9;
constexpr int LABEL_MARGIN = 8;

// The figure's largest size for a circle of `diameter` px.
int font_px_for(int diameter)
{
    return std::max(MIN_FONT_PX, int(std::lround(FONT_PX * diameter / double(FloatingBall::DEFAULT_DIAMETER))));
}

// The largest size up to the ball's own at which the figure fits between the label's
// margins. A wide system font would otherwise cut off the last digit of "+1234.56".
// Ten million and more ("-2200.07万") do not fit on one line even in the smallest size:
// the label then puts "万" on a line of its own, and the digits alone must fit.
int fitting_font_px(const QFont& base, const QString& text, int window_width, int largest_px)
{
    const int room = window_width - 2 * LABEL_MARGIN;
    QFont font = base;
    font.setWeight(QFont::Bold);
    font.setPixelSize(MIN_FONT_PX);
    QString line = text;
    if (QFontMetrics(font).horizontalAdvance(text) > room && text.endsWith(u'万'))
        line.chop(1);
    for (int px = largest_px; px > MIN_FONT_PX; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(line) <= room)
            return px;
    }
    return MIN_FONT_PX;
}

}  // namespace

QString ball_text(double today_pnl)
{
    if (std::fabs(today_pnl) >= 10000.0)
        return format_pnl(today_pnl / 10000.0) + QStringLiteral("万");
    return format_pnl(today_pnl);
}

FloatingBall::FloatingBall(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FloatingBall"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(SIZE, SIZE);
    setMouseTracking(true);
    m_place = new WindowPlace(this);

    const ThemeColors& theme = current_theme();
    m_border = QColor(theme.border);
    m_fill = theme.ball_fill.color();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(LABEL_MARGIN, LABEL_MARGIN, LABEL_MARGIN, LABEL_MARGIN);
    layout->setSpacing(0);
    // The label fills the circle's inner square and centres the figure itself: a label
    // the layout centres at its size hint is one line tall, and a figure wrapped onto
    // two lines would be cut at the top and the bottom.
    m_label = new QLabel(QStringLiteral("—"), this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    // The label is only a face: presses and hovering belong to the ball.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Bold 12 px in the P&L colour. Font and palette are set directly: a style sheet
    // would have to be parsed and the label polished again on every refresh.
    set_label_font(FONT_PX);
    set_label_color(QColor(theme.text));
    layout->addWidget(m_label);

    m_leave_timer.setSingleShot(true);
    m_leave_timer.setInterval(LEAVE_DELAY_MS);
    connect(&m_leave_timer, &QTimer::timeout, this, &FloatingBall::hover_left);

    m_shape_timer.setInterval(SHAPE_CHECK_MS);
    connect(&m_shape_timer, &QTimer::timeout, this, &FloatingBall::_update_shape);
}

void FloatingBall::_update_shape()
{
    std::optional<bool> composited;
    if (QGuiApplication::platformName() == u"xcb")
        composited = x11_compositing_manager_running();
    const bool round_mask = composited.has_value() && !*composited;
    if (round_mask == m_round_mask)
        return;
    m_round_mask = round_mask;
    if (round_mask)
        setMask(QRegion(1, 1, width() - 2, height() - 2, QRegion::Ellipse));
    else
        clearMask();
}

void FloatingBall::showEvent(QShowEvent* event)
{
    _update_shape();
    m_shape_timer.start();
    QWidget::showEvent(event);
}

void FloatingBall::hideEvent(QHideEvent* event)
{
    m_shape_timer.stop();
    QWidget::hideEvent(event);
}

QString FloatingBall::text() const
{
    return m_label->text();
}

void FloatingBall::set_label_color(const QColor& color)
{
    m_text_color = color;
    QColor shown = color;
    shown.setAlphaF(float(m_opacity));
    QPalette palette = m_label->palette();
    if (palette.isBrushSet(QPalette::Active, QPalette::WindowText) && palette.color(QPalette::WindowText) == shown)
        return;
    palette.setColor(QPalette::WindowText, shown);
    m_label->setPalette(palette);
}

void FloatingBall::set_label_font(int px)
{
    m_font_px = px;
    QFont font = m_label->font();
    if (font.pixelSize() == px && font.weight() == QFont::Bold)
        return;
    font.setPixelSize(px);
    font.setWeight(QFont::Bold);
    m_label->setFont(font);
}

void FloatingBall::apply_theme()
{
    const ThemeColors& theme = current_theme();
    m_fill = theme.ball_fill.color();
    if (std::fabs(m_value) < 1e-12) {
        m_border = QColor(theme.border);
        set_label_color(QColor(theme.text));
    }
    if (m_stale)
        set_label_color(QColor(theme.muted));
    update();
}

void FloatingBall::update_pnl(double today_pnl, std::optional<double> change_pct)
{
    m_value = today_pnl;
    m_change_pct = change_pct;
    m_has_figure = true;
    show_figure();
}

void FloatingBall::apply_privacy_mode()
{
    if (m_has_figure)
        show_figure();
}

void FloatingBall::show_figure()
{
    const QColor color(pnl_color(m_value));
    QString text;
    if (m_percent_figure)
        text = m_change_pct ? format_pct(*m_change_pct) : QStringLiteral("—");
    else if (!amounts_hidden())
        text = ball_text(m_value);
    else
        text = m_change_pct ? format_pct(*m_change_pct) : QStringLiteral("—");
    if (m_label->text() != text) {
        m_label->setText(text);
        set_label_font(fitting_font_px(QApplication::font(m_label), text, width(), font_px_for(diameter())));
    }
    // Figures of a failing refresh are old: drawn muted, like the ring.
    set_label_color(m_stale ? QColor(current_theme().muted) : color);
    // The ring only needs painting again when its colour changes.
    if (m_border != color) {
        m_border = color;
        update();
    }
}

void FloatingBall::set_stale(bool stale)
{
    if (m_stale == stale)
        return;
    m_stale = stale;
    if (stale)
        set_label_color(QColor(current_theme().muted));
    else if (m_has_figure)
        set_label_color(QColor(pnl_color(m_value)));
    else
        set_label_color(QColor(current_theme().text));
    update();
}

void FloatingBall::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(QPen(m_stale ? QColor(current_theme().muted) : m_border, 2));
    painter.setBrush(m_fill);
    painter.drawEllipse(2, 2, width() - 4, height() - 4);
}

QPoint FloatingBall::place() const
{
    return m_place->top_left();
}

void FloatingBall::place_at(const QPoint& top_left)
{
    m_place->move_to(top_left);
}

void FloatingBall::begin_press(const QMouseEvent* event)
{
    m_dragging = false;
    m_press_pos = event->globalPosition().toPoint();
    m_drag_offset = event->position();
    m_place->learn(event->globalPosition(), event->position());
}

void FloatingBall::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    begin_press(event);
    event->accept();
}

void FloatingBall::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_drag_offset) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    if (!m_dragging && m_press_pos && (global - *m_press_pos).manhattanLength() > DRAG_THRESHOLD) {
        m_dragging = true;
        m_place->set_paused(true);
    }
    if (m_dragging) {
        // From the cursor's global position alone: the toolkit's idea of where the
        // window is may lag behind or be wrong.
        m_place->move_to((event->globalPosition() - *m_drag_offset).toPoint());
        emit moved();
    }
    event->accept();
}

void FloatingBall::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool dragged = m_dragging;
    if (dragged) {
        _snap_to_edge();
        m_place->set_paused(false);
        emit moved();
    }
    m_drag_offset.reset();
    m_press_pos.reset();
    m_dragging = false;
    if (dragged)
        emit drag_finished();
    event->accept();
}

void FloatingBall::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    if (!m_dragging)
        emit double_clicked();
    // The second press of a double click is still a press: a drag may follow it.
    begin_press(event);
    event->accept();
}

void FloatingBall::enterEvent(QEnterEvent* event)
{
    m_leave_timer.stop();
    // Whoever opens the panel beside the ball now sees where the ball really is.
    m_place->learn(event->globalPosition(), event->position());
    emit hover_entered();
    QWidget::enterEvent(event);
}

void FloatingBall::leaveEvent(QEvent* event)
{
    m_leave_timer.start();
    QWidget::leaveEvent(event);
}

void FloatingBall::contextMenuEvent(QContextMenuEvent* event)
{
    emit menu_requested(event->globalPos());
    event->accept();
}

void FloatingBall::_snap_to_edge()
{
    const QRect frame = m_place->rect();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int left = area.left();
    const int top = area.top();
    const int right = area.left() + area.width() - 1;
    const int bottom = area.top() + area.height() - 1;
    const int w = frame.width();
    const int h = frame.height();
    int x = frame.x();
    int y = frame.y();

    if (x - left <= SNAP_THRESHOLD)
        x = left;
    else if (right - (x + w) <= SNAP_THRESHOLD)
        x = right - w + 1;
    if (y - top <= SNAP_THRESHOLD)
        y = top;
    else if (bottom - (y + h) <= SNAP_THRESHOLD)
        y = bottom - h + 1;

    x = std::max(left, std::min(x, right - w + 1));
    y = std::max(top, std::min(y, bottom - h + 1));
    m_place->move_to(QPoint(x, y));
}

bool FloatingBall::cursor_over_ball() const
{
    return m_place->rect().contains(QCursor::pos());
}

void FloatingBall::set_diameter(int diameter)
{
    const int side = diameter + 4;
    if (width() == side && height() == side)
        return;
    // Grow and shrink about the centre, so that the ball stays where the user left it.
    const QPoint centre = m_place->rect().center();
    setFixedSize(side, side);
    if (m_round_mask)
        setMask(QRegion(1, 1, side - 2, side - 2, QRegion::Ellipse));
    if (isVisible()) {
        m_place->move_to(centre - QPoint(side / 2, side / 2));
        _snap_to_edge();
    }
    if (m_has_figure)
        set_label_font(fitting_font_px(QApplication::font(m_label), m_label->text(), width(), font_px_for(diameter)));
    else
        set_label_font(font_px_for(diameter));
    update();
    emit moved();
}

int FloatingBall::diameter() const
{
    return width() - 4;
}

void FloatingBall::set_opacity_percent(int percent)
{
    const double opacity = std::clamp(percent, 10, 100) / 100.0;
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    set_label_color(m_text_color);
    update();
}

void FloatingBall::set_percent_figure(bool percent)
{
    if (m_percent_figure == percent)
        return;
    m_percent_figure = percent;
    if (m_has_figure)
        show_figure();
}

}  // namespace zorvane
