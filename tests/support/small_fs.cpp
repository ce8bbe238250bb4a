/*
 * Gives a test a small tmpfs that it can fill up or switch to read-only. The constructor mounts it
 * over a temporary folder or records why it could not, and the operations that need the mount
 * return false without one. Filling works through one hidden file, which release() deletes and
 * entries() leaves out. Off Linux the same interface exists but reports itself unavailable.
 */
#include "small_fs.h"

#include <QDir>
#include <QFile>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace zorvane::test {
namespace {

const char* const FILLER = ".filler";

}  // namespace

#ifdef _WIN32

// Windows has no file system a test could mount in a folder of its own: the tests that
// need a full disk or a read-only folder are skipped there.
SmallFileSystem::SmallFileSystem(qint64 size_bytes) : m_size(size_bytes)
{
    m_skip_reason = QStringLiteral("a small tmpfs of the test's own exists on Linux only");
}

SmallFileSystem::~SmallFileSystem() = default;

bool SmallFileSystem::fill()
{
    return false;
}

void SmallFileSystem::release() {}

bool SmallFileSystem::set_read_only(bool)
{
    return false;
}

#else

namespace {

QString system_text(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace

SmallFileSystem::SmallFileSystem(qint64 size_bytes) : m_size(size_bytes)
{
    if (!m_dir.isValid()) {
        m_skip_reason = QStringLiteral("no temporary folder for the mount point");
        return;
    }
    if (::geteuid() != 0) {
        m_skip_reason = QStringLiteral("mounting a small tmpfs needs root (running as uid %1)").arg(::geteuid());
        return;
    }
    // The size option is what makes the disk small: the default of 256 * 1024 gives
    // "size=262144,mode=0755".
    const QByteArray options = QByteArrayLiteral("size=") + QByteArray::number(m_size) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        m_skip_reason = QStringLiteral("cannot mount a tmpfs here: %1").arg(system_text(errno));
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // Must come before m_dir is destroyed, which happens after this body, so that the folder to be
    // removed is a plain one again. MNT_DETACH unmounts even while a file in it is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallFileSystem::fill()
{
    if (!m_mounted)
        return false;
    const int fd = ::open(QFile::encodeName(m_dir.filePath(QString::fromLatin1(FILLER))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Large pieces first, then single bytes, until not one more byte fits.
    static const char block[4096] = {};
    // A 4096-byte write can fail while a few bytes are still free; the second pass takes those one
    // by one.
    for (size_t piece : {sizeof block, size_t(1)}) {
        while (true) {
            const ssize_t n = ::write(fd, block, piece);
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
    }
    // Read before close(), which may change errno. An end for another reason than a full disk
    // counts as failure.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

void SmallFileSystem::release()
{
    QFile::remove(m_dir.filePath(QString::fromLatin1(FILLER)));
}

bool SmallFileSystem::set_read_only(bool read_only)
{
    if (!m_mounted)
        return false;
    const QByteArray options = QByteArrayLiteral("size=") + QByteArray::number(m_size);
    // A remount replaces the flags, so the two mount-time ones are given again beside the
    // read-only bit.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    return ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", flags, options.constData()) == 0;
}

#endif

QStringList SmallFileSystem::entries() const
{
    QStringList names =
        QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QString::fromLatin1(FILLER));
    return names;
}

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    // A null array marks a file that could not be opened.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

}  // namespace zorvane::test
