#pragma once

#include <QString>

namespace zorvane {

// Where the program keeps holdings.json, ui_settings.json and endpoints.json. Every part of
// the program (and zorvane-cli) asks config_dir() and nothing else.
//
// A portable copy keeps `config/` beside its executable: that folder is used when it already
// exists or when the program's folder is writable (so the first run can create it). The
// build tree counts as portable with the project folder as its root. Otherwise, an installed
// copy in a read-only folder such as /usr/bin, the per-user folder is used:
// $XDG_CONFIG_HOME/zorvane (~/.config/zorvane), on Windows %APPDATA%/Zorvane.

// The program's root folder: the folder of the executable with links resolved, or the
// project folder while the program runs from its build tree.
QString app_root();

// The per-user configuration folder (not created here).
QString per_user_config_dir();

// The rule itself, for a given root and per-user folder.
QString choose_config_dir(const QString& root, const QString& per_user_dir);

// The configuration folder in use: choose_config_dir(app_root(), per_user_config_dir()).
// The folder may not exist yet; start-up creates it with the first-run holdings file.
QString config_dir();

// A file in the configuration folder, e.g. config_file("holdings.json").
QString config_file(const QString& name);

}  // namespace zorvane
