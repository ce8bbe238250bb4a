// Starts the real program from a folder of its own, the way a user's copy runs.

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestStartupE2e : public QObject {
    Q_OBJECT

private:
    QString install_copy(const QTemporaryDir& dir)
    {
        const QString exe = dir.filePath(QStringLiteral("zorvane"));
        if (!QFile::copy(zorvane::test::program_path(), exe))
            return {};
        return exe;
    }

    static bool window_titled(const QString& title)
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^") + title + u'$'});
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs an X display and xdotool (./test.sh provides both)");
    }

    void first_run_creates_the_holdings_file()
    {
        QTemporaryDir dir;
        const QString exe = install_copy(dir);
        QVERIFY(!exe.isEmpty());
        QProcess program;
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        const QString path = dir.filePath(QStringLiteral("config/holdings.json"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("{\n  \"total_capital\": null,\n  \"holdings\": [],\n  \"refresh_interval_ms\": 3000\n}"));
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000))
                program.kill();
        }
    }

    void broken_file_ends_with_status_one_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("trailing comma") << QByteArray("{\"holdings\": [],}");
        // Nesting far beyond any stack: an error like any other, never a crash.
        QTest::newRow("100000 unclosed brackets") << QByteArray(100000, '[');
        QTest::newRow("deeply nested code") << QByteArray("{\"holdings\": [{\"code\": " + QByteArray(65000, '[') +
                                                          QByteArray(65000, ']') + ", \"quantity\": 1, \"cost_price\": 1}]}");
    }

    void broken_file_ends_with_status_one()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString exe = install_copy(dir);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config")));
        QFile f(dir.filePath(QStringLiteral("config/holdings.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();

        QProcess program;
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        // The error box waits for the user; find it and answer it.
        QTRY_VERIFY_WITH_TIMEOUT(window_titled(QStringLiteral("Zorvane")), 10000);
        // Focus first, then type in a separate call: a chained "key" would touch the box
        // again after it closed, and the failing xdotool would leave Return held down
        // for every later program on this display.
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                           QStringLiteral("^Zorvane$"), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        const bool finished = program.waitForFinished(10000);
        if (!finished)
            program.kill();
        QVERIFY(finished);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStartupE2e)
#include "tst_startup_e2e.moc"
#include "test_env.h"
