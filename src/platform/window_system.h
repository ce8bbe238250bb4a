#pragma once

// What the X window system itself says about our windows, for the cases where the
// toolkit's own idea has drifted: under a reparenting window manager the position the
// toolkit keeps for a frameless window is sometimes the one it had inside the manager's
// frame (0,0), not the one on the screen. Without an X display (Windows, Wayland) every
// answer is "not known" and callers keep the toolkit's view.

#include <QPoint>
#include <QtGlobal>
#include <optional>

namespace zorvane {

// The top-left corner of the window's client area on the root window, in device pixels;
// empty when there is no X display or the window is not known there (not created yet,
// destroyed).
std::optional<QPoint> x11_window_origin(quintptr window_id);

// Whether a compositing manager runs on the X display's first screen (it owns the
// _NET_WM_CM_S0 selection); empty when there is no X display.
std::optional<bool> x11_compositing_manager_running();

}  // namespace zorvane
