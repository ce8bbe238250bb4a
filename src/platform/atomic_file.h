#pragma once

#include <QByteArray>
#include <QString>

namespace zorvane {

// Replaces the file as a whole, creating missing folders first: the bytes go into a
// hidden copy beside it, are checked to be complete and on the disk, and only then does
// the copy take the file's place, so a crash or a full disk never leaves half a file or
// an empty one. Copies left by earlier saves that never finished are removed after a
// successful one. Throws Error with a Chinese text on failure ("无法写入文件：<path>"
// and the reason on the next line, "磁盘空间不足" for a full disk); the old file is
// then left exactly as it was.
//
// The file is created readable by the user alone (0600; an existing file keeps only its
// owner's permissions), and so are the folders created for it (0700). With
// FolderAccess::Private, for the program's own folders (configuration, reports), a folder
// that others may read is closed to them first.
enum class FolderAccess { Keep, Private };
void write_file_atomically(const QString& path, const QByteArray& bytes, FolderAccess access = FolderAccess::Keep);

}  // namespace zorvane
