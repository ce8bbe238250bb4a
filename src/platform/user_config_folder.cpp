#include "platform/user_config_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace zorvane {

QString user_config_folder()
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

}  // namespace zorvane
