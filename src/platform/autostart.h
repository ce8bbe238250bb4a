#pragma once

#include <QString>

namespace zorvane {

// Starting the program when the user logs in. On Linux and other freedesktop systems this
// is $XDG_CONFIG_HOME/autostart/zorvane.desktop; on Windows the "Zorvane" value of the
// current user's Run key. The state lives there alone and is read back from it each time.

// Whether the program starts at login.
bool autostart_enabled();

// Turns starting at login on (for `program`, an absolute executable path) or off.
// Throws Error with a Chinese text when the entry cannot be written or removed.
void set_autostart(bool enabled, const QString& program);

// The freedesktop autostart entry (empty on Windows).
QString autostart_entry_path();

// The desktop entry that starts `program`: its Exec line quoted so any path works.
QByteArray autostart_entry(const QString& program);

}  // namespace zorvane
