#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#include <atomic>
#else
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace zorvane;

class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    // Sends `request` to the running instance without blocking its event loop; returns what
    // came back before the instance closed the connection.
    static QByteArray ask(const QString& socket_path, const QByteArray& request)
    {
        QLocalSocket socket;
        QByteArray answer;
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
        socket.connectToServer(socket_path);
        socket.write(request);
        QDeadlineTimer deadline(5000);
        while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired())
            QTest::qWait(10);
        return answer;
    }

private Q_SLOTS:
    void one_claim_per_folder()
    {
        QTemporaryDir dir;
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
        SingleInstance second(dir.path());
        QVERIFY(!second.claim());
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("shows");
        QTest::newRow("show") << QByteArray("show\n") << QByteArray("ok\n") << 1;
        QTest::newRow("something else") << QByteArray("quit\n") << QByteArray() << 0;
        QTest::newRow("endless line") << QByteArray(4096, 'x') << QByteArray() << 0;
    }

    void requests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(int, shows);
        QTemporaryDir dir;
        SingleInstance running(dir.path());
        QVERIFY(running.claim());
        QSignalSpy shown(&running, &SingleInstance::show_requested);
        QCOMPARE(ask(running.socket_path(), request), answer);
        QCOMPARE(shown.count(), shows);
    }

    // A later start may send its line in pieces, or go away without one.
    void request_in_pieces()
    {
        QTemporaryDir dir;
        SingleInstance running(dir.path());
        QVERIFY(running.claim());
        QSignalSpy shown(&running, &SingleInstance::show_requested);
        {
            QLocalSocket quiet;
            quiet.connectToServer(running.socket_path());
            QVERIFY(quiet.waitForConnected(1000));
            quiet.write("sh");
            QTRY_VERIFY_WITH_TIMEOUT(quiet.bytesToWrite() == 0, 1000);
            QTest::qWait(50);
        }
        QLocalSocket socket;
        QByteArray answer;
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
        socket.connectToServer(running.socket_path());
        socket.write("sh");
        QTest::qWait(50);
        socket.write("ow\n");
        QTRY_COMPARE(answer, QByteArray("ok\n"));
        QCOMPARE(shown.count(), 1);
    }

    void stale_socket_is_replaced()
    {
        QTemporaryDir dir;
        // What a crash leaves: a socket file nobody listens on (here a plain file).
        QFile leftover(QDir(dir.path()).filePath(QStringLiteral("zorvane.sock")));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        SingleInstance running(dir.path());
        QVERIFY(running.claim());
        QSignalSpy shown(&running, &SingleInstance::show_requested);
        QCOMPARE(ask(running.socket_path(), "show\n"), QByteArray("ok\n"));
        QCOMPARE(shown.count(), 1);
    }

    // A lock naming a process that runs but does not answer (its id was given to another
    // program after a restart) is stale. (A young one counts: see one_claim_per_folder.)
    void lock_of_a_reused_process_id_is_stale()
    {
        QTemporaryDir dir;
        const QString lock_path = QDir(dir.path()).filePath(QStringLiteral("zorvane.lock"));
        QByteArray content;  // a lock in QLockFile's own form, naming this (running) process
        {
            QLockFile lock(lock_path);
            QVERIFY(lock.tryLock());
            QFile file(lock_path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            content = file.readAll();
        }
        QFile file(lock_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        SingleInstance next(dir.path(), 0);
        QVERIFY(next.claim());
        QSignalSpy shown(&next, &SingleInstance::show_requested);
        QCOMPARE(ask(next.socket_path(), "show\n"), QByteArray("ok\n"));
        QCOMPARE(shown.count(), 1);
    }

    // A running program that answers keeps its lock, however old.
    void lock_of_an_answering_program_counts()
    {
        QTemporaryDir dir;
        SingleInstance running(dir.path());
        QVERIFY(running.claim());
        QSignalSpy shown(&running, &SingleInstance::show_requested);
        // The answer needs this thread's event loop, so the second start asks from another.
        bool claimed = true;
        bool notified = false;
        std::thread second([&] {
            SingleInstance later(dir.path(), 0);
            claimed = later.claim();
            notified = !claimed && later.notify_running();
        });
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1, 5000);
        second.join();
        QVERIFY(!claimed);
        QVERIFY(notified);
        QCOMPARE(shown.count(), 1);
    }

    // Connections that never send their line are closed after a while, and no more than
    // a few are kept: a thousand of them leave the instance answering the next start.
    void idle_connections_are_dropped()
    {
#ifdef _WIN32
        QSKIP("counts Unix socket descriptors (idle_pipe_connections_are_dropped is the Windows one)");
#else
        QTemporaryDir dir;
        SingleInstance running(dir.path());
        QVERIFY(running.claim());
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const rlimit saved = limit;
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
        QVERIFY(limit.rlim_cur > 1100);

        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(running.socket_path());
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        std::vector<int> idle;
        const auto close_all = qScopeGuard([&] {
            for (int fd : idle)
                ::close(fd);
        });
        for (int i = 0; i < 1000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            QVERIFY(fd >= 0);
            idle.push_back(fd);
            // The instance accepts as it goes; a full backlog only delays the rest.
            while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EAGAIN)
                QTest::qWait(1);
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        QTest::qWait(200);
        QSignalSpy shown(&running, &SingleInstance::show_requested);
        QCOMPARE(ask(running.socket_path(), "show\n"), QByteArray("ok\n"));
        QCOMPARE(shown.count(), 1);

        // A silent connection is closed by the instance within a few seconds.
        const int silent = idle.back();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                char c = 0;
                return ::recv(silent, &c, 1, 0) == 0;
            }(),
            6000);
#endif
    }

#ifdef _WIN32
    // The same on the named pipe: a flood of connections that never send their line (from
    // another thread, as other programs would) leaves no more than a few of them open, and a
    // later start still raises the running program.
    void idle_pipe_connections_are_dropped()
    {
        QTemporaryDir dir;
        SingleInstance running(dir.path());
        QVERIFY(running.claim());
        const std::wstring pipe = (QStringLiteral("\\\\.\\pipe\\") + running.socket_path()).toStdWString();
        constexpr int FLOOD = 200;
        std::vector<HANDLE> idle;
        const auto close_all = qScopeGuard([&] {
            for (HANDLE h : idle)
                ::CloseHandle(h);
        });
        std::atomic_bool flooded{false};
        std::thread flood([&] {
            for (int i = 0; i < FLOOD; ++i) {
                HANDLE h = INVALID_HANDLE_VALUE;
                // Busy: the instance has not put up its next pipe yet.
                for (int attempt = 0; attempt < 200 && h == INVALID_HANDLE_VALUE; ++attempt) {
                    h = ::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
                    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_PIPE_BUSY)
                        break;
                    if (h == INVALID_HANDLE_VALUE)
                        ::WaitNamedPipeW(pipe.c_str(), 20);
                }
                if (h != INVALID_HANDLE_VALUE)
                    idle.push_back(h);
            }
            flooded = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(flooded, 30000);
        flood.join();
        QCOMPARE(int(idle.size()), FLOOD);

        // Connections close long before their time runs out when newer ones arrive (without
        // the bound every one made in the last two seconds would still be open).
        const auto still_open = [&] {
            int open = 0;
            for (HANDLE h : idle) {
                DWORD available = 0;
                if (::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr))
                    ++open;
            }
            return open;
        };
        QTRY_VERIFY_WITH_TIMEOUT(still_open() <= 8, 1000);

        QSignalSpy shown(&running, &SingleInstance::show_requested);
        bool notified = false;
        std::thread second([&] {
            SingleInstance later(dir.path(), 0);
            notified = !later.claim() && later.notify_running();
        });
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1, 5000);
        second.join();
        QVERIFY(notified);
    }
#endif

    void nobody_to_notify()
    {
        QTemporaryDir dir;
        SingleInstance alone(dir.path());
        QVERIFY(!alone.notify_running());
    }

    // Without XDG_RUNTIME_DIR the folder in /tmp counts only when it is ours, closed to
    // others and no link; otherwise a fresh private folder is used.
    void folder_in_tmp_must_be_private_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to everyone") << "mode";
        QTest::newRow("a link to a private folder") << "link";
        QTest::newRow("another user's") << "owner";
        QTest::newRow("ours and private") << "good";
    }
    void folder_in_tmp_must_be_private()
    {
#ifdef _WIN32
        QSKIP("Unix folder modes and owners; on Windows the lock lives in the user's own temporary folder");
#else
        QFETCH(QString, kind);
        QTemporaryDir tmp;
        const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray saved_tmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", saved_runtime);
            if (saved_tmp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", saved_tmp);
        });
        const QString named = QDir(tmp.path()).filePath(QStringLiteral("zorvane-%1").arg(::getuid()));
        const QByteArray named_bytes = QFile::encodeName(named);
        if (kind == u"link") {
            QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("elsewhere")));
            QVERIFY(::chmod(QFile::encodeName(tmp.filePath(QStringLiteral("elsewhere"))).constData(), 0700) == 0);
            QVERIFY(QFile::link(tmp.filePath(QStringLiteral("elsewhere")), named));
        } else {
            QVERIFY(::mkdir(named_bytes.constData(), 0700) == 0);
            if (kind == u"mode")
                QVERIFY(::chmod(named_bytes.constData(), 0777) == 0);
            if (kind == u"owner") {
                if (::geteuid() != 0)
                    QSKIP("needs root to give a folder to another user");
                QVERIFY(::chown(named_bytes.constData(), 65534, 65534) == 0);
            }
        }
        const QString folder = instance_folder();
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(folder == named, kind == u"good");
        if (kind != u"good")
            QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("zorvane-%1-").arg(::getuid())));
        SingleInstance instance(folder);
        QVERIFY(instance.claim());
        if (folder != named)
            QDir(folder).removeRecursively();
#endif
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
