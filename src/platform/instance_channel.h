#pragma once

// How a later start reaches the running program: a local stream socket in a private folder
// on Unix, a named pipe on Windows. The protocol is one line, "show\n", answered "ok\n".
//
// On Unix the socket is a plain AF_UNIX stream socket watched by the event loop: Qt's
// local server would load the whole of Qt Network (and its Kerberos and proxy
// libraries) into every start for one line a second start sends. Windows uses Qt's
// named pipes.

#include <QObject>
#include <QString>
#include <memory>

namespace zorvane {

// The folder for the lock and the socket: $XDG_RUNTIME_DIR (private to the user) when set,
// else a folder named after the user in the system's temporary folder (on Windows the
// user's own temporary folder).
QString instance_folder();

// The address the program listens on for the lock folder `folder`: the socket file's path
// on Unix, the pipe's name (per user and folder) on Windows.
QString instance_address(const QString& folder);

// Listens on `address` for as long as it lives; a socket file of a crashed run found
// there is replaced (the caller holds the lock, so it cannot be a running program's).
class InstanceListener : public QObject {
    Q_OBJECT
public:
    InstanceListener(const QString& address, QObject* parent = nullptr);
    ~InstanceListener() override;

signals:
    // A later start asked this program to show itself.
    void show_requested();

private:
    class Channel;
    std::unique_ptr<Channel> m_channel;
};

// Asks the program listening on `address` to show itself; true when it confirmed within
// `timeout_ms`.
bool ask_to_show(const QString& address, int timeout_ms);

}  // namespace zorvane
