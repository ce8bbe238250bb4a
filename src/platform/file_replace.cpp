/*
 * Provides the steps of a durable save, meant to run in this order: sync_file() on the new file,
 * replace_file() over the old one, sync_folder() on their folder. Renaming before the data is on
 * disk could leave an incomplete file under the final name after a power cut.
 */
#include "platform/file_replace.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zorvane {

bool sync_file(QFile& file)
{
    // Qt's own buffer must reach the system first: the sync below covers only what was already
    // handed over.
    if (!file.flush())
        return false;
    const int fd = file.handle();
#ifdef Q_OS_WIN
    // Files Qt opened by name have no C run-time descriptor there; the rename below
    // writes through instead.
    return fd < 0 || _commit(fd) == 0;
#else
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
#endif
}

QString replace_file(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return qt_error_string(int(GetLastError()));
#else
    // rename() works only within one file system, so `from` belongs beside `to`.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    return qt_error_string(errno);
#endif
}

void sync_folder(const QString& folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);  // MOVEFILE_WRITE_THROUGH already waited for the rename
#else
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
#endif
}

}  // namespace zorvane
