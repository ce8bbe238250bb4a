#include "storage/config_location.h"

#include "platform/executable.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QTemporaryFile>
#else
#include <unistd.h>
#endif

namespace zorvane {
namespace {

bool is_inside(const QString& path, const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && (path == canonical || path.startsWith(canonical + u'/'));
}

// Whether the program may create its config/ folder in `dir`.
bool folder_is_writable(const QString& dir)
{
    const QFileInfo info(dir);
    if (!info.isDir())
        return false;
#ifdef Q_OS_WIN
    // Folder attributes say nothing about the access list (Program Files looks writable),
    // so try it.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral("zorvane-probe-XXXXXX")));
    return probe.open();
#else
    if (!info.isWritable())
        return false;
    // The superuser may write anywhere; a folder without a single write permission bit was
    // made read-only on purpose, and counts as read-only for the superuser as well.
    if (::geteuid() == 0)
        return (info.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)) !=
               0;
    return true;
#endif
}

}  // namespace

QString app_root()
{
    QString dir = QFileInfo(executable_path()).absolutePath();
#if defined(ZORVANE_SOURCE_DIR) && defined(ZORVANE_BINARY_DIR)
    if (is_inside(dir, QStringLiteral(ZORVANE_BINARY_DIR)))
        return QFileInfo(QStringLiteral(ZORVANE_SOURCE_DIR)).canonicalFilePath();
#endif
    return dir;
}

QString per_user_config_dir()
{
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral("AppData/Roaming"));
    return QDir(QDir::fromNativeSeparators(base)).filePath(QStringLiteral("Zorvane"));
#else
    // Honours XDG_CONFIG_HOME and falls back to ~/.config, as the base directory rules say.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("zorvane"));
#endif
}

QString choose_config_dir(const QString& root, const QString& per_user_dir)
{
    QString beside = QDir(root).filePath(QStringLiteral("config"));
    if (QFileInfo(beside).isDir() || folder_is_writable(root))
        return beside;
    return per_user_dir;
}

QString config_dir()
{
    return choose_config_dir(app_root(), per_user_config_dir());
}

QString config_file(const QString& name)
{
    return QDir(config_dir()).filePath(name);
}

}  // namespace zorvane
