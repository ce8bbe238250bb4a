#pragma once

#include "storage/config_location.h"

#include <QString>

namespace zorvane {

inline const QString APP_NAME = QStringLiteral("Zorvane");

// A file shipped with the program: the copy beside the executable if there is one,
// else root/name (whether it exists or not).
QString resource_path(const QString& name);

// Writes the first-run holdings file unless something already exists at the path.
// Throws zorvane::Error when the folder or the file cannot be written.
void ensure_config(const QString& config_path);

// The whole start-up sequence; returns the process exit status.
int run_main(int argc, char** argv);

}  // namespace zorvane
