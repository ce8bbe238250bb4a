/*
 * Switches starting at login on and off and reports the current state. On Windows the state is a
 * value under the user's Run registry key; elsewhere it is a desktop file whose presence means
 * enabled. Turning it on there passes the program path through quoting and escaping into the entry
 * text, which is then written atomically.
 */
#include "platform/autostart.h"

#include "models/errors.h"
#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace zorvane {
namespace {

#ifdef Q_OS_WIN
const QString RUN_KEY = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString RUN_VALUE = QStringLiteral("Zorvane");
#endif

// One argument of an Exec line: always in double quotes, with the characters that stay
// special inside them escaped, and "%" doubled so it is not read as a field code.
QString quoted_exec_argument(const QString& argument)
{
    // For example, /opt/a$b/100% becomes "/opt/a\$b/100%%", quotes included.
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
        if (c == u'%')
            out += u'%';
    }
    out += u'"';
    return out;
}

// A desktop entry string value: backslash and line breaks escaped. Readers undo this before
// they split the Exec line into arguments.
QString escaped_value(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

}  // namespace

QString autostart_entry_path()
{
#ifdef Q_OS_WIN
    return {};
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("autostart/zorvane.desktop"));
#endif
}

QByteArray autostart_entry(const QString& program)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Zorvane\n");
    text += QStringLiteral("GenericName=持仓盈亏悬浮球\n");
    text += QStringLiteral("Comment=开机后自动显示 A 股持仓当日盈亏\n");
    // Quoting has to come first, because readers undo the value escaping first. A "$" in the path
    // turns into "\$" and then "\\$" in the file.
    text += QStringLiteral("Exec=") + escaped_value(quoted_exec_argument(program)) + u'\n';
    text += QStringLiteral("Icon=zorvane\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=Office;Finance;\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool autostart_enabled()
{
#ifdef Q_OS_WIN
    const QSettings run(RUN_KEY, QSettings::NativeFormat);
    return !run.value(RUN_VALUE).toString().isEmpty();
#else
    // Follows symbolic links, so a link to a regular file counts as enabled and a dangling one
    // does not.
    return QFileInfo(autostart_entry_path()).isFile();
#endif
}

void set_autostart(bool enabled, const QString& program)
{
#ifdef Q_OS_WIN
    QSettings run(RUN_KEY, QSettings::NativeFormat);
    // The quotes keep a path with spaces together as one program name.
    if (enabled)
        run.setValue(RUN_VALUE, u'"' + QDir::toNativeSeparators(program) + u'"');
    else
        run.remove(RUN_VALUE);
    // Forces the write out now, so that status() below reflects its outcome.
    run.sync();
    if (run.status() != QSettings::NoError)
        throw Error(QStringLiteral("无法修改开机自动启动设置（注册表写入失败）。"));
#else
    const QString path = autostart_entry_path();
    if (enabled) {
        write_file_atomically(path, autostart_entry(program));
        return;
    }
    // exists() is false for a dangling link, hence the separate link test. If nothing is there,
    // switching off succeeds without doing anything.
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.remove())
            throw Error(QStringLiteral("无法删除开机自动启动文件：%1\n%2").arg(path, file.errorString()));
    }
#endif
}

}  // namespace zorvane
