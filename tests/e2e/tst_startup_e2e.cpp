// Starts the real program from a folder of its own, the way a user's copy runs.

#include "small_fs.h"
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
    QString install_copy(const QTemporaryDir& dir) { return install_copy(dir.path()); }

    QString install_copy(const QString& folder)
    {
        const QString exe = QDir(folder).filePath(QStringLiteral("zorvane"));
        if (!QFile::copy(zorvane::test::program_path(), exe))
            return {};
        return exe;
    }

    // Presses Enter in the program's message box.
    static void answer_box()
    {
        // Focus first, then type in a separate call: a chained "key" would touch the box
        // again after it closed, and the failing xdotool would leave Return held down
        // for every later program on this display.
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                           QStringLiteral("^Zorvane$"), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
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

    // The first run on a full disk: the creation error is shown, the program ends with
    // status 1, and no empty holdings file is left to break every later start.
    void first_run_on_a_full_disk_ends_with_status_one()
    {
        const qint64 program_size = QFileInfo(zorvane::test::program_path()).size();
        zorvane::test::SmallFileSystem fs(program_size + 1024 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.skip_reason()));
        const QString exe = install_copy(fs.path());
        QVERIFY(!exe.isEmpty());
        QVERIFY(fs.fill());

        QProcess program;
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(window_titled(QStringLiteral("Zorvane")), 10000);
        QCOMPARE(QFileInfo::exists(fs.file_path(QStringLiteral("config/holdings.json"))), false);
        answer_box();
        const bool finished = program.waitForFinished(10000);
        if (!finished)
            program.kill();
        QVERIFY(finished);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QDir config(fs.file_path(QStringLiteral("config")));
        QCOMPARE(config.entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void broken_file_ends_with_status_one()
    {
        QTemporaryDir dir;
        const QString exe = install_copy(dir);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config")));
        QFile f(dir.filePath(QStringLiteral("config/holdings.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"holdings\": [],}");
        f.close();

        QProcess program;
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        // The error box waits for the user; find it and answer it.
        QTRY_VERIFY_WITH_TIMEOUT(window_titled(QStringLiteral("Zorvane")), 10000);
        answer_box();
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
