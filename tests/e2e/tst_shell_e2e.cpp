// Starts the real program from a folder of its own against a fake quote service and
// watches its windows from the outside with xdotool, the way a user would see them.

#include "fake_server.h"
#include "small_fs.h"
#include "program_windows.h"
#include "picture.h"
#include "test_env.h"
#include "ui/common/styles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using zorvane::test::ball_visible;
using zorvane::test::end;
using zorvane::test::FakeServer;
using zorvane::test::Reply;
using zorvane::test::run;
using zorvane::test::visible_window_sizes;
using zorvane::test::window_titled;

namespace {

QString screenshot_path(const QString& name)
{
    const QString dir = zorvane::test::screenshot_dir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

}  // namespace

class TestShellE2e : public QObject {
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

    static void write(const QString& path, const QByteArray& bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs an X display and xdotool (./test.sh provides both)");
    }

    void first_run_shows_the_ball_and_keeps_running()
    {
        QTemporaryDir dir;
        const QString exe = install_copy(dir);
        QVERIFY(!exe.isEmpty());
        QProcess program;
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        const QString path = dir.filePath(QStringLiteral("config/holdings.json"));
        // The file's exact first-run bytes are checked where they are written (tst_startup);
        // here it is enough that the real program wrote a file with no holdings.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 10000);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("holdings")).toArray().size(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(ball_visible(program.processId()), 10000);
        // A tray program ends only when the user quits it.
        QTest::qWait(500);
        QCOMPARE(program.state(), QProcess::Running);
        end(program);
    }

    void refreshes_from_the_quote_service()
    {
        FakeServer server;
        const QString line = QStringLiteral(
            "var hq_str_sh600519=\"贵州茅台,1500.000,1500.000,1512.346,1520.000,1490.000,1512.340,1512.350,2657276,"
            "3393315572.000,100,1274.660,200,1274.430,300,1274.000,100,1273.980,100,1273.900,56,1274.890,100,"
            "1274.950,600,1274.990,5900,1275.000,100,1275.030,2026-10-13,10:00:00,00\";\n");
        server.route("GET", "/list=*", Reply::gbk(line));

        QTemporaryDir dir;
        const QString exe = install_copy(dir);
        QVERIFY(!exe.isEmpty());
        write(dir.filePath(QStringLiteral("config/holdings.json")),
              "{\"total_capital\": null, \"holdings\": [{\"code\": \"600519\", \"name\": \"贵州茅台\", "
              "\"quantity\": 100, \"cost_price\": 1400.0, \"bought_date\": \"2020-01-02\"}], "
              "\"refresh_interval_ms\": 500}");
        write(dir.filePath(QStringLiteral("config/endpoints.json")),
              QStringLiteral("{\"sina_quote\": \"%1\"}").arg(server.base_url()).toUtf8());
        // Whatever the time of day the test runs at, poll at the file's interval.
        write(dir.filePath(QStringLiteral("config/ui_settings.json")), "{\"pause_outside_sessions\": false}");

        // A compositor, so that the screenshot shows the ball's round edge as users see it.
        QProcess compositor;
        if (!QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            compositor.start(QStringLiteral("xcompmgr"), {});

        QProcess program;
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!server.requests_to("/list=").empty(), 10000);
        QCOMPARE(QString::fromStdString(server.requests_to("/list=").front().path),
                 QStringLiteral("/list=sh600519,sh000001,sz399001,sz399006"));
        QTRY_VERIFY_WITH_TIMEOUT(ball_visible(program.processId()), 10000);
        // The timer keeps asking at the file's interval.
        QTRY_VERIFY_WITH_TIMEOUT(server.requests_to("/list=").size() >= 3, 10000);

        QTest::qWait(300);
        if (!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
            run(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), screenshot_path(QStringLiteral("e2e_screen"))});
            // The ball sits in the middle of the screen showing today's gain of +1234.60:
            // its red ring and figure are there.
            const QImage screen(screenshot_path(QStringLiteral("e2e_screen")));
            QVERIFY(!screen.isNull());
            // The middle of the screen above the tray's strip: the ball's 76 px and a margin.
            const QRect middle(screen.width() / 2 - 70, screen.height() / 2 - 90, 140, 150);
            const int red = zorvane::test::hue_pixels_in(screen.convertToFormat(QImage::Format_ARGB32), middle,
                                                         QColor(zorvane::up_color()));
            QVERIFY2(red >= 150, qPrintable(QStringLiteral("%1 red px").arg(red)));
        }
        QCOMPARE(program.state(), QProcess::Running);
        end(program);
        if (compositor.state() != QProcess::NotRunning) {
            compositor.terminate();
            if (!compositor.waitForFinished(3000))
                compositor.kill();
            compositor.waitForFinished(1000);
        }
    }

    void broken_file_shows_no_ball_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("trailing comma") << QByteArray("{\"holdings\": [],}");
        // Nesting far beyond any stack: an error like any other, never a crash.
        QTest::newRow("100000 unclosed brackets") << QByteArray(100000, '[');
        QTest::newRow("deeply nested code")
            << QByteArray("{\"holdings\": [{\"code\": " + QByteArray(65000, '[') + QByteArray(65000, ']') +
                          ", \"quantity\": 1, \"cost_price\": 1}]}");
    }

    void broken_file_shows_no_ball()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString exe = install_copy(dir);
        write(dir.filePath(QStringLiteral("config/holdings.json")), content);

        QProcess program;
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(window_titled(QStringLiteral("Zorvane")), 10000);
        // Only the error box is on screen: no ball, and nothing else of the program.
        const QList<QSize> sizes = visible_window_sizes(program.processId());
        QCOMPARE(sizes.size(), 1);
        QVERIFY(!sizes.contains(QSize(76, 76)));
        answer_box();
        const bool finished = program.waitForFinished(10000);
        if (!finished)
            end(program);
        QVERIFY(finished);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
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
        QVERIFY(!QFileInfo::exists(fs.file_path(QStringLiteral("config/holdings.json"))));
        answer_box();
        const bool finished = program.waitForFinished(10000);
        if (!finished)
            end(program);
        QVERIFY(finished);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(QDir(fs.file_path(QStringLiteral("config"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

private:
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
};

QTEST_GUILESS_MAIN(TestShellE2e)
#include "tst_shell_e2e.moc"
