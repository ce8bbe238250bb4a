#pragma once

#include <QString>

class QFile;

namespace zorvane {

// The few file-system steps a safe save needs that Qt does not offer for plain files.

// Forces what was written to an open file out to the disk. False when the system reports
// that it could not (a full disk may only show up here on some file systems).
bool sync_file(QFile& file);

// Puts `from` in the place of `to` in one step, replacing any file there: a reader sees
// either the old or the new file, never neither or a mix. Returns the system's reason on
// failure, an empty text on success.
QString replace_file(const QString& from, const QString& to);

// Makes a completed rename in `folder` survive a power cut (a no-op where the system
// writes renames through by itself).
void sync_folder(const QString& folder);

}  // namespace zorvane
