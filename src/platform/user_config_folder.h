#pragma once

#include <QString>

namespace zorvane {

// The user's own folder for the program's files: %APPDATA%\Zorvane on Windows,
// $XDG_CONFIG_HOME/zorvane (or ~/.config/zorvane) elsewhere.
QString user_config_folder();

}  // namespace zorvane
