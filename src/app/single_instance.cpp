#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace zorvane {
namespace {

const QByteArray SHOW_REQUEST = "show\n";
const QByteArray SHOW_ANSWER = "ok\n";
// A request is one short line; anything longer is not one of ours.
constexpr qint64 MAX_REQUEST = 64;

}  // namespace

QString instance_folder()
{
#ifdef Q_OS_WIN
    // Named pipes are per machine: the user's name in the pipe name keeps users apart,
    // and the lock file lives in the user's own temporary folder.
    return QDir::tempPath();
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return runtime;
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("zorvane-%1").arg(::getuid()));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
#endif
}

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent),
#ifdef Q_OS_WIN
      m_socket(QStringLiteral("zorvane-") + qEnvironmentVariable("USERNAME")),
#else
      m_socket(QDir(folder).filePath(QStringLiteral("zorvane.sock"))),
#endif
      m_lock(QDir(folder).filePath(QStringLiteral("zorvane.lock")))
{
    // A lock whose process is gone is taken over at once, whatever its age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    // tryLock removes a lock left by a process that no longer runs.
    if (!m_lock.tryLock(100))
        return false;
    // We hold the lock, so a socket file still there is a crashed run's.
    QLocalServer::removeServer(m_socket);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::_on_connection);
    // Without the socket a later start cannot reach us, but we still hold the lock and so
    // still keep a second copy from running; not worth stopping the program for.
    m_server->listen(m_socket);
    return true;
}

bool SingleInstance::notify_running()
{
    QLocalSocket socket;
    socket.connectToServer(m_socket);
    if (!socket.waitForConnected(ANSWER_TIMEOUT_MS))
        return false;
    socket.write(SHOW_REQUEST);
    if (!socket.waitForBytesWritten(ANSWER_TIMEOUT_MS))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(ANSWER_TIMEOUT_MS))
        answer += socket.readAll();
    return answer == SHOW_ANSWER;
}

void SingleInstance::_on_connection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MAX_REQUEST)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(MAX_REQUEST);
            if (line == SHOW_REQUEST) {
                socket->write(SHOW_ANSWER);
                socket->flush();
                emit show_requested();
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace zorvane
