#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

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

    void nobody_to_notify()
    {
        QTemporaryDir dir;
        SingleInstance alone(dir.path());
        QVERIFY(!alone.notify_running());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
