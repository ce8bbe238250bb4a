/*
 * Tells portable copies from installed ones by where a folder really lies and, on Unix, by who
 * owns it. Both public functions resolve links first, so the comparison with the system folders
 * works on cleaned absolute paths. The portable test builds on the system-folder test and answers
 * false when in doubt.
 */
#include "platform/program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#ifndef Q_OS_WIN
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorvane {
namespace {

bool is_inside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(folder));
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    // The slash keeps the match to whole folder names: /opt/app lies in /opt, but /optical/app
    // does not.
    return path.compare(base, cs) == 0 || path.startsWith(base + u'/', cs);
}

// The folder with links resolved, so that a link from elsewhere does not hide where the
// program really lies.
QString real_path(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? QFileInfo(folder).absoluteFilePath() : canonical);
}

QStringList system_program_folders()
{
#ifdef Q_OS_WIN
    QStringList folders;
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        // An unset variable is skipped; two variables naming one folder merely repeat a
        // comparison.
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            folders << real_path(value);
    }
    return folders;
#else
    return {QStringLiteral("/usr"), QStringLiteral("/opt")};
#endif
}

}  // namespace

bool is_system_program_folder(const QString& folder)
{
    const QString path = real_path(folder);
    for (const QString& system : system_program_folders()) {
        if (is_inside(path, system))
            return true;
    }
    return false;
}

bool is_portable_program_folder(const QString& folder)
{
    // The system test must come before the owner test: root owns /usr, so ownership alone would
    // make an installed copy run by root portable.
    if (!QFileInfo(folder).isDir() || is_system_program_folder(folder))
        return false;
#ifdef Q_OS_WIN
    return QFileInfo(QDir(folder).filePath(QStringLiteral("portable"))).isFile();
#else
    struct stat st {};
    if (::stat(QFile::encodeName(real_path(folder)).constData(), &st) != 0)
        return false;
    return st.st_uid == ::geteuid();
#endif
}

}  // namespace zorvane
