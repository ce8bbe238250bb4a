/*
 * Copies a file to a free time-stamped name beside it and can then report both paths to one
 * process-wide listener; a failed copy throws before the listener is called.
 */
#include "storage/damaged_file.h"

#include "models/clock.h"
#include "models/errors.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

namespace zorvane {
namespace {

DamagedFileListener& listener()
{
    static DamagedFileListener current;
    return current;
}

}  // namespace

QString keep_damaged_copy(const QString& path)
{
    const QString base = path + QStringLiteral(".damaged-") + now_local().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = base;
    // A second copy within the same second gets "-2", the next "-3", because QFile::copy refuses
    // to overwrite an existing file.
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = base + QStringLiteral("-%1").arg(n);
    QFile source(path);
    if (!source.copy(copy))
        throw Error(QStringLiteral("无法保留无法读取的文件：%1\n%2").arg(path, source.errorString()));
    return copy;
}

void set_damaged_file_listener(DamagedFileListener listener_)
{
    listener() = std::move(listener_);
}

QString keep_damaged_copy_and_tell(const QString& path)
{
    QString copy = keep_damaged_copy(path);
    if (listener())
        listener()(path, copy);
    return copy;
}

}  // namespace zorvane
