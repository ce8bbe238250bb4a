#pragma once

#include "storage/config_location.h"

#include <QString>

class QCoreApplication;

namespace zorvane {

inline const QString APP_NAME = QStringLiteral("Zorvane");

// A file shipped with the program: the copy beside the executable if there is one,
// else root/name (whether it exists or not).
QString resource_path(const QString& name);

// Loads Qt's own Chinese texts (file dialogs, context menus, standard buttons) into the
// application: qtbase_zh_CN.qm from translations/ beside the program or beside it (a
// portable copy ships its own), else from Qt's translations folder. Returns the file
// loaded, or an empty string when none was found; the translator lives as long as `app`.
QString load_qt_translations(QCoreApplication& app);

// Writes the first-run holdings file unless something already exists at the path.
// Throws zorvane::Error when the folder or the file cannot be written.
void ensure_config(const QString& config_path);

// The whole start-up sequence; returns the process exit status.
int run_main(int argc, char** argv);

}  // namespace zorvane
