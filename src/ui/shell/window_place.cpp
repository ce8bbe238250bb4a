#include "ui/shell/window_place.h"

#include "platform/window_system.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace zorvane {
namespace {

bool on_x11()
{
    return QGuiApplication::platformName() == u"xcb";
}

}  // namespace

QPoint logical_from_device(const QPoint& device)
{
    // Qt keeps each screen's origin and scales distances from it.
    QScreen* found = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const qreal f = screen->devicePixelRatio();
        const QRect native(g.topLeft(), QSize(int(std::lround(g.width() * f)), int(std::lround(g.height() * f))));
        if (native.contains(device)) {
            found = screen;
            break;
        }
    }
    if (!found)
        found = QGuiApplication::primaryScreen();
    if (!found)
        return device;
    const QPoint origin = found->geometry().topLeft();
    const QPointF scaled = QPointF(device - origin) / found->devicePixelRatio();
    return origin + scaled.toPoint();
}

WindowPlace::WindowPlace(QWidget* window) : QObject(window), m_window(window)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SETTLE_MS);
    connect(&m_settle, &QTimer::timeout, this, &WindowPlace::sync);
    window->installEventFilter(this);
}

QPoint WindowPlace::top_left() const
{
    return m_known ? m_place : m_window->geometry().topLeft();
}

QRect WindowPlace::rect() const
{
    return QRect(top_left(), m_window->size());
}

void WindowPlace::move_to(const QPoint& top_left)
{
    const QRect wanted(top_left, m_window->size());
    // The toolkit ignores a request for the place it believes the window has already; when
    // that belief is wrong, stepping aside first makes the request reach the window system.
    if (m_window->geometry() == wanted && m_known && m_place != top_left)
        m_window->setGeometry(wanted.translated(1, 0));
    m_window->setGeometry(wanted);
    m_place = top_left;
    m_known = true;
}

void WindowPlace::learn(const QPointF& global_pos, const QPointF& local_pos)
{
    adopt((global_pos - local_pos).toPoint());
}

void WindowPlace::adopt(const QPoint& top_left)
{
    m_place = top_left;
    m_known = true;
    if (m_window->geometry().topLeft() != top_left) {
        // Sets the toolkit right; the window stays where it is.
        m_window->setGeometry(QRect(top_left, m_window->size()));
    }
}

void WindowPlace::sync()
{
    if (m_paused || !m_window->isVisible() || !on_x11() || !m_window->internalWinId())
        return;
    const std::optional<QPoint> origin = x11_window_origin(quintptr(m_window->internalWinId()));
    if (!origin)
        return;
    adopt(logical_from_device(*origin));
}

void WindowPlace::set_paused(bool paused)
{
    m_paused = paused;
    if (!paused)
        m_settle.start();
}

bool WindowPlace::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
        // Until the X server has been asked, the toolkit's new place is the best there is:
        // mostly it is right, and a wrong one is set right once the window has settled.
        if (event->type() == QEvent::Move) {
            m_place = m_window->geometry().topLeft();
            m_known = true;
        }
        if (!m_paused)
            m_settle.start();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorvane
