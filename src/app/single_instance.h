#pragma once

// One running program per user. The first start holds a lock file and listens on a local
// socket; a later start finds the lock taken, asks the running program to show itself
// through the socket and ends. A crash leaves a lock naming a dead process and a socket
// nobody listens on: both count as stale and are replaced by the next start.
//
// On Unix the socket is a plain AF_UNIX stream socket watched by the event loop: Qt's
// local server would load the whole of Qt Network (and its Kerberos and proxy
// libraries) into every start for one line a second start sends. Windows uses Qt's
// named pipes.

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

    // `folder` holds the lock and the socket: a private per-user folder (see instance_folder).
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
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
    class Listener;

    QString m_socket;
    QLockFile m_lock;
    std::unique_ptr<Listener> m_listener;
};

// The folder for the lock and the socket: $XDG_RUNTIME_DIR (private to the user) when set,
// else a folder named after the user in the system's temporary folder.
QString instance_folder();

}  // namespace zorvane
