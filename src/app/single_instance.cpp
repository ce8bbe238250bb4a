#include "app/single_instance.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace zorvane {

SingleInstance::SingleInstance(const QString& folder, int starting_lock_age_ms, QObject* parent)
    : QObject(parent), m_socket(instance_address(folder)),
      m_lock(QDir(folder).filePath(QStringLiteral("zorvane.lock"))),
      m_lock_path(QDir(folder).filePath(QStringLiteral("zorvane.lock"))), m_starting_lock_age_ms(starting_lock_age_ms)
{
    // A lock whose process is gone is taken over at once, whatever its age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::lock_is_live()
{
    const QFileInfo info(m_lock_path);
    if (!info.exists())
        return false;
    const qint64 age_ms = info.lastModified().msecsTo(QDateTime::currentDateTime());
    if (age_ms >= 0 && age_ms < m_starting_lock_age_ms)
        return true;
    m_already_shown = ask_to_show(m_socket, ANSWER_TIMEOUT_MS);
    return m_already_shown;
}

bool SingleInstance::claim()
{
    // tryLock removes a lock left by a process that no longer runs.
    if (!m_lock.tryLock(100)) {
        // The lock's process id runs, but it may be some other program's by now: only an
        // answer on the socket proves that it is ours.
        if (m_lock.error() != QLockFile::LockFailedError || lock_is_live())
            return false;
        if (!m_lock.removeStaleLockFile() || !m_lock.tryLock(100))
            return false;
    }
    // Without the socket a later start cannot reach us, but we still hold the lock and so
    // still keep a second copy from running; not worth stopping the program for.
    m_listener = std::make_unique<InstanceListener>(m_socket);
    connect(m_listener.get(), &InstanceListener::show_requested, this, &SingleInstance::show_requested);
    return true;
}

bool SingleInstance::notify_running()
{
    // The stale-lock check may have asked already, and been answered.
    if (m_already_shown)
        return true;
    return ask_to_show(m_socket, ANSWER_TIMEOUT_MS);
}

}  // namespace zorvane
