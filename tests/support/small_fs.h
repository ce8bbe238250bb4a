#pragma once

// A tiny file system of a test's own: a tmpfs mounted on a temporary folder, which the
// test can fill to the last byte or turn read-only, to see what the program does on a
// full disk or a read-only folder. Mounting needs root (as ./test.sh runs in CI); where
// it is not allowed, available() is false and skip_reason() says why.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zorvane::test {

class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 size_bytes = 256 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool available() const { return m_mounted; }
    QString skip_reason() const { return m_skip_reason; }

    QString path() const { return m_dir.path(); }
    QString file_path(const QString& name) const { return m_dir.filePath(name); }

    // Takes every free byte; false if the space could not be used up.
    bool fill();
    // Gives the space taken by fill() back.
    void release();
    // Remounts read-only (true) or writable again (false).
    bool set_read_only(bool read_only);

    // The names in the folder (hidden ones too, the filler left out), sorted.
    QStringList entries() const;

private:
    QTemporaryDir m_dir;
    qint64 m_size;
    bool m_mounted = false;
    QString m_skip_reason;
};

// The whole contents of a file, or a null array when it cannot be read.
QByteArray file_bytes(const QString& path);

}  // namespace zorvane::test
