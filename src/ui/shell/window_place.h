#pragma once

// Where a frameless top-level window really is. Under a reparenting window manager the
// toolkit sometimes keeps the window's place inside the manager's frame (0,0) instead of
// its place on the screen, so its geometry cannot be trusted for placing one window beside
// another, for drags or for hit tests. WindowPlace follows the window system instead: the
// place it asked for, what input events tell (the cursor's global position minus its
// position in the window), and, once the window is mapped and after every move, what the
// X server answers. Where the toolkit drifted, its geometry is set right again.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

class QWidget;

namespace zorvane {

class WindowPlace : public QObject {
    Q_OBJECT
public:
    // Waits this long after the last move before asking the X server, so that a window
    // manager has finished placing the window.
    static constexpr int SETTLE_MS = 40;

    explicit WindowPlace(QWidget* window);

    // The client area's top-left corner in logical (device-independent) pixels.
    QPoint top_left() const;
    QRect rect() const;
    // Puts the client area's top-left corner there.
    void move_to(const QPoint& top_left);
    // What an input event showed: the window's corner is the cursor's global position
    // minus the cursor's position in the window.
    void learn(const QPointF& global_pos, const QPointF& local_pos);
    // Asks the window system now (when there is an X display); otherwise keeps the
    // toolkit's geometry.
    void sync();
    // While paused (a drag under way), moves reported by the toolkit are the window's own
    // requests and the X server is not asked.
    void set_paused(bool paused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void adopt(const QPoint& top_left);

    QWidget* m_window;
    QPoint m_place;
    bool m_known = false;
    bool m_paused = false;
    QTimer m_settle;
};

// A point in device pixels on the root window as a logical point, by the screen it lies on.
QPoint logical_from_device(const QPoint& device);

}  // namespace zorvane
