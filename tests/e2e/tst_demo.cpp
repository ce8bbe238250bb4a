// ./run.sh --demo: the simulator starts inside a session whatever the hour, and the demo's
// program is told to refresh at its interval. A stand-in program records what the demo
// gave it, so the test needs no window.

#include "test_env.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestDemo : public QObject {
    Q_OBJECT

private slots:
    void demo_runs_inside_a_session_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("clock");  // HH:MM the simulator starts at
        QTest::newRow("default") << QStringList() << "10:30";
        QTest::newRow("a clock of the user's") << QStringList{"--clock", "09:20"} << "09:20";
    }

    void demo_runs_inside_a_session()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, clock);
#ifdef _WIN32
        QSKIP("scripts/demo.sh is a shell script for the Linux build");
#endif
        if (zorvane::test::sim_path().isEmpty())
            QSKIP("the simulator is not built");
        QTemporaryDir dir;
        // A build folder with the real simulator and a stand-in for the program, which
        // keeps a copy of the settings it was started with.
        QVERIFY(QDir().mkpath(dir.filePath("build/src")));
        QVERIFY(QDir().mkpath(dir.filePath("build/tools/sim")));
        QVERIFY(QFile::link(zorvane::test::sim_path(), dir.filePath("build/tools/sim/zorvane-sim")));
        const QString program = dir.filePath("build/src/zorvane");
        {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\ncp config/ui_settings.json \"$DEMO_RECORD\"\n");
        }
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZORVANE_DEMO_DIR", dir.filePath("demo"));
        env.insert("DEMO_RECORD", dir.filePath("settings.json"));
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start("bash",
                   QStringList{zorvane::test::source_dir() + "/scripts/demo.sh", dir.filePath("build")} + options);
        QVERIFY(demo.waitForFinished(30000));
        const QString out = QString::fromUtf8(demo.readAll());
        QCOMPARE(demo.exitCode(), 0);
        // The simulator says where its clock started: today, at the session's time.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QVERIFY2(out.contains(QStringLiteral("simulated clock %1 %2:").arg(today, clock)), qPrintable(out));
        const QByteArray settings = read_all(dir.filePath("settings.json"));
        QVERIFY2(settings.contains("\"pause_outside_sessions\": false"), settings.constData());
        QVERIFY2(settings.contains("\"ai_model\": \"sim-analyst\""), settings.constData());
        // Nothing of the demo lands in the project's own folder.
        QVERIFY(!QFile::exists(dir.filePath("build/demo")));
    }
};

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
