// Starts the real program twice: the second start hands over to the first and ends; a
// first start killed outright leaves nothing that blocks the next one.

#include "app/single_instance.h"
#include "program_windows.h"
#include "test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <QLockFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using zorvane::test::ball_visible;
using zorvane::test::end;
using zorvane::test::run;
using zorvane::test::visible_window_sizes;
using zorvane::test::window_titled;

namespace {

// The holdings panel pinned in the ball's place: a visible window much wider than the ball
// (the tray icon is smaller), and no ball. (A panel beside a visible ball is only the hover
// preview: the test display's pointer starts in the middle, where the ball appears.)
bool panel_pinned(qint64 pid)
{
    const QList<QSize> sizes = visible_window_sizes(pid);
    if (sizes.contains(QSize(76, 76)))
        return false;
    for (const QSize& size : sizes)
        if (size.width() > 150)
            return true;
    return false;
}

}  // namespace

class TestInstanceE2e : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_program;

    // Starts the program and waits for its ball.
    bool start_first(QProcess& program)
    {
        program.start(m_program, {});
        if (!program.waitForStarted())
            return false;
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && program.state() == QProcess::Running) {
            if (ball_visible(program.processId()))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // Starts the program again and returns its exit code (-1: still running after `ms`).
    int start_second(int ms, qint64* elapsed_ms)
    {
        QProcess second;
        QElapsedTimer clock;
        clock.start();
        second.start(m_program, {});
        if (!second.waitForFinished(ms)) {
            end(second);
            return -1;
        }
        *elapsed_ms = clock.elapsed();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs an X display and xdotool (./test.sh provides both)");
        m_program = m_dir.filePath(QStringLiteral("zorvane"));
        QVERIFY(QFile::copy(zorvane::test::program_path(), m_program));
    }

    void second_start_shows_the_first()
    {
        QProcess first;
        QVERIFY(start_first(first));
        const auto stop = qScopeGuard([&] { end(first); });

        qint64 elapsed = 0;
        QCOMPARE(start_second(10000, &elapsed), 0);
        qInfo("second start ended after %lld ms", elapsed);
        // The first pinned its panel in the ball's place and keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(panel_pinned(first.processId()), 5000);
        QCOMPARE(first.state(), QProcess::Running);
    }

    // A thousand connections that never send their line leave the program running, and
    // a second start still reaches it.
    void idle_connections_do_not_exhaust_the_program()
    {
#ifdef _WIN32
        QSKIP("opens Unix socket connections; Windows listens on a named pipe (see tst_single_instance)");
#else
        QProcess first;
        QVERIFY(start_first(first));
        const auto stop = qScopeGuard([&] { end(first); });
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        QVERIFY(limit.rlim_cur > 1100);

        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path =
            QFile::encodeName(QDir(zorvane::instance_folder()).filePath(QStringLiteral("zorvane.sock")));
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
            QElapsedTimer waited;
            waited.start();
            while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                QVERIFY2(errno == EAGAIN && waited.elapsed() < 5000, std::strerror(errno));
                QTest::qWait(1);
            }
        }
        QTest::qWait(500);
        QCOMPARE(first.state(), QProcess::Running);
        qint64 elapsed = 0;
        QCOMPARE(start_second(10000, &elapsed), 0);
        QTRY_VERIFY_WITH_TIMEOUT(panel_pinned(first.processId()), 5000);
        QCOMPARE(first.state(), QProcess::Running);
#endif
    }

    // Without XDG_RUNTIME_DIR, a /tmp/zorvane-<uid> made by someone else (here: open to
    // everyone, holding a lock of a live process) does not keep the program from starting.
    void foreign_folder_in_tmp_does_not_stop_the_start()
    {
#ifdef _WIN32
        QSKIP("Unix folder modes in /tmp; on Windows the lock lives in the user's own temporary folder");
#else
        QTemporaryDir tmp;
        const QString planted = QDir(tmp.path()).filePath(QStringLiteral("zorvane-%1").arg(::getuid()));
        QVERIFY(QDir().mkdir(planted));
        QVERIFY(::chmod(QFile::encodeName(planted).constData(), 0777) == 0);
        QLockFile lock(QDir(planted).filePath(QStringLiteral("zorvane.lock")));
        QVERIFY(lock.tryLock());

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        program.setProcessEnvironment(env);
        QVERIFY(start_first(program));
        const auto stop = qScopeGuard([&] { end(program); });
        QTest::qWait(300);
        QCOMPARE(program.state(), QProcess::Running);
#endif
    }

    void killed_first_start_does_not_block()
    {
        QProcess first;
        QVERIFY(start_first(first));
        first.kill();  // SIGKILL, or TerminateProcess on Windows
        QVERIFY(first.waitForFinished(5000));

        // Its lock and socket are left behind; the next start takes over.
        QProcess next;
        const auto stop = qScopeGuard([&] { end(next); });
        QVERIFY(start_first(next));
        QTest::qWait(300);
        QCOMPARE(next.state(), QProcess::Running);
        // And it answers the start after it.
        qint64 elapsed = 0;
        QCOMPARE(start_second(10000, &elapsed), 0);
        QTRY_VERIFY_WITH_TIMEOUT(panel_pinned(next.processId()), 5000);
    }
};

QTEST_GUILESS_MAIN(TestInstanceE2e)
#include "tst_instance_e2e.moc"
