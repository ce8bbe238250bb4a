#include "platform/instance_channel.h"

#include "platform/private_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <algorithm>

#include <QList>

#ifdef Q_OS_WIN
#include <QLocalServer>
#include <QLocalSocket>
#else
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace zorvane {
namespace {

const QByteArray SHOW_REQUEST = "show\n";
const QByteArray SHOW_ANSWER = "ok\n";
// A request is one short line; anything longer is not one of ours.
constexpr qint64 MAX_REQUEST = 64;
// Later starts send their line at once. A connection that stays silent longer is closed,
// and no more than this many are kept open: idle connections must not use up the
// program's descriptors.
constexpr int REQUEST_TIMEOUT_MS = 2000;
constexpr int MAX_CONNECTIONS = 8;

}  // namespace

QString instance_folder()
{
#ifdef Q_OS_WIN
    // Named pipes are per machine: the user's name in the pipe name keeps users apart,
    // and the lock file lives in the user's own temporary folder.
    return QDir::tempPath();
#else
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return runtime;
    // Anyone may create a name in the temporary folder first: the folder counts only when
    // it is ours, closed to everyone else and not a link. Otherwise a fresh private folder
    // lets this start go on (a later start will not find it, so may run a second copy).
    QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("zorvane-%1").arg(::getuid()));
    make_private_path(folder);
    if (is_private_folder(folder))
        return folder;
    const QString fresh = make_private_temp_folder(QStringLiteral("zorvane-%1-").arg(::getuid()));
    return fresh.isEmpty() ? folder : fresh;
#endif
}

QString instance_address(const QString& folder)
{
#ifdef Q_OS_WIN
    // Named pipes are per machine: the user's name keeps users apart, and the folder's
    // hash keeps one pipe per lock folder, as a socket file in the folder would.
    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()).toLower().toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(12);
    return QStringLiteral("zorvane-%1-%2").arg(qEnvironmentVariable("USERNAME"), QString::fromLatin1(hash));
#else
    return QDir(folder).filePath(QStringLiteral("zorvane.sock"));
#endif
}

#ifdef Q_OS_WIN

class InstanceListener::Channel : public QObject {
public:
    Channel(InstanceListener* owner, const QString& name) : m_owner(owner)
    {
        QLocalServer::removeServer(name);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        connect(&m_server, &QLocalServer::newConnection, this, &Channel::on_connection);
        m_server.listen(name);
    }

private:
    void on_connection()
    {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            // The oldest connection has had its chance; the newest may be a real start.
            while (m_order.size() >= MAX_CONNECTIONS)
                drop(m_order.first());
            m_order.append(socket);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] { m_order.removeOne(socket); });
            QTimer::singleShot(REQUEST_TIMEOUT_MS, socket, [socket] { socket->abort(); });
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > MAX_REQUEST)
                        drop(socket);
                    return;
                }
                // The exchange is over: the connection no longer counts as a waiting one
                // while its answer goes out.
                m_order.removeOne(socket);
                const QByteArray line = socket->readLine(MAX_REQUEST);
                const bool show = line == SHOW_REQUEST;
                if (show) {
                    socket->write(SHOW_ANSWER);
                    socket->flush();
                }
                socket->disconnectFromServer();
                if (show)
                    emit m_owner->show_requested();
            });
        }
    }

    // Closes a connection at once; each one holds a pipe instance of the program's.
    void drop(QLocalSocket* socket)
    {
        m_order.removeOne(socket);
        socket->abort();
        socket->deleteLater();
    }

    InstanceListener* m_owner;
    // Before the server, whose connections leave this list as they go with it.
    QList<QLocalSocket*> m_order;  // the open connections, oldest first
    QLocalServer m_server;
};

bool ask_to_show(const QString& address, int timeout_ms)
{
    QLocalSocket socket;
    socket.connectToServer(address);
    if (!socket.waitForConnected(timeout_ms))
        return false;
    socket.write(SHOW_REQUEST);
    if (!socket.waitForBytesWritten(timeout_ms))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(timeout_ms))
        answer += socket.readAll();
    return answer == SHOW_ANSWER;
}

#else

namespace {

// The address of the socket file; false when the path is too long for one.
bool socket_address(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

void close_quietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

// The listening socket and the connections of later starts, each read without blocking
// until its line is complete.
class InstanceListener::Channel : public QObject {
public:
    Channel(InstanceListener* owner, const QString& path) : m_owner(owner), m_path(QFile::encodeName(path))
    {
        sockaddr_un address;
        if (!socket_address(path, address))
            return;
        // We hold the lock, so a socket file still there is a crashed run's.
        ::unlink(m_path.constData());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return;
        // Only this user may connect, whatever the folder allows.
        const mode_t previous = ::umask(0077);
        const bool bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::umask(previous);
        if (!bound || ::listen(m_fd, SOMAXCONN) != 0) {
            close_quietly(m_fd);
            m_fd = -1;
            return;
        }
        m_bound = true;
        auto* notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &Channel::accept_all);
    }

    ~Channel() override
    {
        for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
            close_quietly(it.key());
        close_quietly(m_fd);
        if (m_bound)
            ::unlink(m_path.constData());
    }

private:
    struct Client {
        QSocketNotifier* notifier = nullptr;
        QByteArray received;
    };

    void accept_all()
    {
        while (true) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                return;  // EAGAIN: none left (any other error: try again on the next wake-up)
            // The oldest connection has had its chance; the newest may be a real start.
            while (m_order.size() >= MAX_CONNECTIONS)
                drop(m_order.first());
            auto* notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
            m_clients.insert(fd, Client{notifier, {}});
            m_order.append(fd);
            connect(notifier, &QSocketNotifier::activated, this, [this, fd] { read_from(fd); });
            QTimer::singleShot(REQUEST_TIMEOUT_MS, notifier, [this, fd, notifier] {
                const auto it = m_clients.constFind(fd);
                if (it != m_clients.constEnd() && it->notifier == notifier)
                    drop(fd);
            });
        }
    }

    void drop(int fd)
    {
        m_order.removeOne(fd);
        const auto it = m_clients.find(fd);
        if (it == m_clients.end())
            return;
        it->notifier->setEnabled(false);
        it->notifier->deleteLater();
        m_clients.erase(it);
        ::close(fd);
    }

    void read_from(int fd)
    {
        auto it = m_clients.find(fd);
        if (it == m_clients.end())
            return;
        char buffer[MAX_REQUEST + 1];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n > 0)
            it->received.append(buffer, qsizetype(n));
        const qsizetype newline = it->received.indexOf('\n');
        if (newline < 0 && n > 0 && it->received.size() <= MAX_REQUEST)
            return;  // the line is not complete yet
        // A whole line, the end of the stream, an error or too much: the exchange is over.
        const bool show = newline >= 0 && it->received.left(newline + 1) == SHOW_REQUEST;
        if (show)
            ::send(fd, SHOW_ANSWER.constData(), size_t(SHOW_ANSWER.size()), MSG_NOSIGNAL);
        drop(fd);
        if (show)
            emit m_owner->show_requested();
    }

    InstanceListener* m_owner;
    QByteArray m_path;
    int m_fd = -1;
    bool m_bound = false;
    QHash<int, Client> m_clients;
    QList<int> m_order;  // the open connections, oldest first
};

bool ask_to_show(const QString& path, int timeout_ms)
{
    sockaddr_un address;
    if (!socket_address(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const QDeadlineTimer deadline(timeout_ms);
    // Waits for the socket to become ready for `events`; false at the deadline.
    const auto wait_for = [fd, &deadline](short events) {
        while (true) {
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime())));
            if (r > 0)
                return true;
            if (r == 0 || errno != EINTR)
                return false;
        }
    };
    timeval limit{timeout_ms / 1000, suseconds_t(timeout_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool ok =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, SHOW_REQUEST.constData(), size_t(SHOW_REQUEST.size()), MSG_NOSIGNAL) == ssize_t(SHOW_REQUEST.size());
    QByteArray answer;
    while (ok && !answer.contains('\n') && answer.size() <= MAX_REQUEST && wait_for(POLLIN)) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return ok && answer == SHOW_ANSWER;
}

#endif

InstanceListener::InstanceListener(const QString& address, QObject* parent)
    : QObject(parent), m_channel(std::make_unique<Channel>(this, address))
{
}

InstanceListener::~InstanceListener() = default;

}  // namespace zorvane
