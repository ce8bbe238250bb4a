#pragma once

// A file of ours that did not read cleanly (a hand edit gone wrong, a damaged disk) is
// kept beside itself before the program first writes over it, so that what the program
// could not read is never lost, and whoever runs the program hears of it once.

#include <QString>
#include <functional>

namespace zorvane {

// Copies `path` to "<path>.damaged-YYYYMMDD-HHMMSS" (local time; "-2", "-3"… when that
// name is taken) and returns the copy's path. Throws Error when the copy cannot be made:
// the caller must then leave the file alone.
QString keep_damaged_copy(const QString& path);

// Told of every copy keep_damaged_copy made (the file and its copy), in the thread that
// made it. The desktop program shows a warning; without a listener nothing is said.
using DamagedFileListener = std::function<void(const QString& path, const QString& copy)>;
void set_damaged_file_listener(DamagedFileListener listener);

// keep_damaged_copy, then the listener.
QString keep_damaged_copy_and_tell(const QString& path);

}  // namespace zorvane
