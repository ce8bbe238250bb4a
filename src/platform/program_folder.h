#pragma once

#include <QString>

namespace zorvane {

// Whether the folder of the program is a portable copy's, which keeps its files in a
// config/ folder beside the program. On Unix that is a folder owned by the user who runs
// the program; on Windows a folder with a file named "portable" in it. A program in a
// system folder (/usr, /opt; Program Files) is an installed one, whoever runs it.
bool is_portable_program_folder(const QString& folder);

// Whether `folder` lies in one of the system's program folders.
bool is_system_program_folder(const QString& folder);

}  // namespace zorvane
