#include "platform/atomic_file.h"

#include "models/errors.h"
#include "platform/file_replace.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>

namespace zorvane {

namespace {

// A save writes a hidden copy beside the file and renames it over the file. A copy left
// by a save that never finished (the program killed, the machine off) carries this
// suffix, which nothing else uses, so the next good save can clear it away safely.
const QString TEMP_SUFFIX = QStringLiteral(".zvtmp");

QString temp_prefix(const QString& file_name)
{
    return u'.' + file_name + u'.';
}

// What the system said, in the user's terms for the failures a user can act on.
QString write_failure_reason(const QFile& file)
{
    QString system = file.errorString();
    auto is = [&system](int code) { return system == qt_error_string(code); };
    if (file.error() == QFileDevice::ResourceError || is(ENOSPC))
        return QStringLiteral("磁盘空间不足");
#ifdef EDQUOT
    if (is(EDQUOT))
        return QStringLiteral("磁盘空间不足（超出磁盘配额）");
#endif
    if (is(EROFS))
        return QStringLiteral("磁盘或文件夹为只读");
    if (is(EACCES) || is(EPERM))
        return QStringLiteral("没有写入权限");
    if (file.error() == QFileDevice::NoError || system.isEmpty() || system == QLatin1String("Unknown error"))
        return QStringLiteral("写入未能完成（系统没有说明原因）");
    return QStringLiteral("系统报告：%1").arg(system);
}

Error write_error(const QString& path, const QString& reason)
{
    return Error(QStringLiteral("无法写入文件：%1\n%2").arg(QDir::toNativeSeparators(path), reason));
}

// Opens a new, not yet existing hidden copy beside `path`.
bool open_temp_copy(const QString& path, QFile& temp)
{
    const QFileInfo info(path);
    const QString base = info.absoluteDir().filePath(temp_prefix(info.fileName()));
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name = base;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
        temp.setFileName(name + TEMP_SUFFIX);
        // Readable by the owner alone from the moment it exists.
        if (temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return true;
        if (temp.exists())
            continue;  // taken: draw another name
        return false;
    }
    return false;
}

// Copies left by earlier saves of this file that never reached their rename.
void remove_stray_copies(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = temp_prefix(info.fileName());
    QDir folder = info.absoluteDir();
    const QStringList names =
        folder.entryList({prefix + QStringLiteral("*") + TEMP_SUFFIX}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - TEMP_SUFFIX.size());
        static const QRegularExpression random_part(QStringLiteral("^[A-Za-z0-9]{6}$"));
        if (random_part.match(middle).hasMatch())
            folder.remove(name);
    }
}

// Writes all of `bytes`. A write the system cut short (the disk filled up on the way)
// reports no error of its own; the next write on the rest then says why.
bool write_all(QFile& file, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

void write_file_atomically(const QString& path, const QByteArray& bytes, FolderAccess access)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!make_private_path(folder))
        throw Error(QStringLiteral("无法创建文件夹：%1").arg(QDir::toNativeSeparators(folder)));
    if (access == FolderAccess::Private)
        restrict_to_owner(folder);

    QFile temp;
    if (!open_temp_copy(path, temp))
        throw write_error(path, write_failure_reason(temp));
    // Whatever goes wrong below, the old file is never touched and the copy goes away.
    auto fail = [&](const QString& reason) {
        temp.close();
        temp.remove();
        return write_error(path, reason);
    };
    // A file the user made read-only stays so; nobody else gains access.
    if (info.exists())
        temp.setPermissions(QFile(path).permissions() &
                            (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // Every byte must be on the disk before the copy may take the file's place: a
    // write that the system cut short (a full disk) would otherwise replace the user's
    // file with a shorter or an empty one.
    if (!write_all(temp, bytes))
        throw fail(write_failure_reason(temp));
    if (!temp.flush() || temp.size() != bytes.size())
        throw fail(write_failure_reason(temp));
    if (!sync_file(temp))
        throw fail(temp.error() != QFileDevice::NoError ? write_failure_reason(temp)
                                                        : QStringLiteral("无法把数据写入磁盘"));
    temp.close();
    if (temp.error() != QFileDevice::NoError)
        throw fail(write_failure_reason(temp));

    const QString reason = replace_file(temp.fileName(), path);
    if (!reason.isEmpty()) {
        QFile::remove(temp.fileName());
        throw write_error(path, reason);
    }
    sync_folder(folder);
    remove_stray_copies(path);
}

}  // namespace zorvane
