#pragma once

#include <QString>

namespace zorvane {

// Where the program keeps holdings.json, ui_settings.json and endpoints.json. Every part of
// the program (and zorvane-cli) asks config_dir() and nothing else.
//
// A portable copy keeps `config/` beside its executable: a copy in a folder owned by the
// user who runs it (on Windows: with a file named "portable" beside the program), outside
// the system's program folders (/usr, /opt; Program Files). Every other copy, an installed
// one above all and whoever runs it, uses the per-user folder: $XDG_CONFIG_HOME/zorvane
// (~/.config/zorvane), on Windows %APPDATA%/Zorvane.
//
// Programs of a development build (and only those: what is installed never calls
// use_build_tree_rule) take the project folder as their root while they run from the
// build tree, so ./run.sh and the tests keep their files in the project's config/.

// Turns the build-tree rule on for this process.
void use_build_tree_rule(const QString& source_dir, const QString& binary_dir);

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
