#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <optional>

namespace zorvane {

// The Qt platform plugin the program must ask for, if any. Under Wayland a window cannot
// place itself, yet the ball starts at the screen's centre, snaps to edges and the panel
// opens beside it; so in a Wayland session that also offers XWayland (both
// WAYLAND_DISPLAY and DISPLAY set) the program runs as an X11 client ("xcb"). A platform
// the user chose through QT_QPA_PLATFORM always stands. Empty variables count as unset.
std::optional<QByteArray> forced_qpa_platform(const QProcessEnvironment& environment);

// Applies forced_qpa_platform() to this process's environment; must run before the Qt
// application object exists.
void choose_qpa_platform();

}  // namespace zorvane
