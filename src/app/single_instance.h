#pragma once

// One running program per user. The first start holds a lock file and listens on a local
// socket (platform/instance_channel.h); a later start finds the lock taken, asks the
// running program to show itself through the socket and ends. A crash leaves a lock and
// a socket nobody listens on: both count as stale and are replaced by the next start.
// A lock counts only while its program answers: a lock naming a process id that a
// different process has since been given (Wine does so after every restart, Windows after
// a reboot) is stale too.

#include "platform/instance_channel.h"

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace zorvane {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // How long a later start waits for the running program to answer.
    static constexpr int ANSWER_TIMEOUT_MS = 700;
    // A lock this young belongs to a program still starting up (not listening yet, or
    // this very process): it counts whether or not it answers.
    static constexpr int STARTING_LOCK_AGE_MS = 10000;

    // `folder` holds the lock and the socket: a private per-user folder (see instance_folder).
    // A lock younger than `starting_lock_age_ms` counts without an answer.
    explicit SingleInstance(const QString& folder, int starting_lock_age_ms = STARTING_LOCK_AGE_MS,
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running program: true when this process holds the lock and listens. False
    // when another process already runs; call notify_running() then.
    bool claim();

    // Asks the running program to show itself; true when it confirmed.
    bool notify_running();

    QString socket_path() const { return m_socket; }

signals:
    // A later start asked this program to show itself.
    void show_requested();

private:
    bool lock_is_live();

    QString m_socket;
    QLockFile m_lock;
    QString m_lock_path;
    int m_starting_lock_age_ms;
    bool m_already_shown = false;
    std::unique_ptr<InstanceListener> m_listener;
};

}  // namespace zorvane
