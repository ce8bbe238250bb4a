/*
 * Creates folders meant for one user and checks that they are. On Unix, privacy rests on the owner
 * and the mode bits; the Windows versions look at no permissions. make_private_path() accepts an
 * existing folder as it is, so a caller that needs privacy must also ask is_private_folder().
 */
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QRandomGenerator>
#else
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorvane {

#ifdef Q_OS_WIN

bool make_private_path(const QString& folder)
{
    return QDir().mkpath(folder);
}

void restrict_to_owner(const QString&) {}

bool is_private_folder(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && !info.isSymLink();
}

QString make_private_temp_folder(const QString& prefix)
{
    const QDir temp(QDir::tempPath());
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name = prefix;
        // sizeof counts the closing NUL, so the bound is 37 - 1 = 36 and the index runs from 0 to
        // 35.
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
        // mkdir() fails when the name is taken, so another name is tried.
        if (temp.mkdir(name))
            return temp.filePath(name);
    }
    return {};
}

#else

bool make_private_path(const QString& folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    // Parents are made first, also with mode 0700; the root is its own parent, which ends the
    // recursion.
    if (parent != path && !make_private_path(parent))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return true;
    // Another process may have created the folder since the check above; that counts as success.
    return errno == EEXIST && QFileInfo(path).isDir();
}

void restrict_to_owner(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    // lstat() does not follow a link, so a link to a folder is left alone.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return;
    if ((st.st_mode & 077) != 0)
        ::chmod(path.constData(), st.st_mode & 0700);
}

bool is_private_folder(const QString& folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString make_private_temp_folder(const QString& prefix)
{
    // mkdtemp makes the folder 0700 under a name nobody could have taken before.
    QByteArray pattern = QFile::encodeName(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX")));
    // mkdtemp() writes the chosen name over the six X characters, so `pattern` must be writable
    // and holds the result.
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return QFile::decodeName(pattern);
}

#endif

}  // namespace zorvane
