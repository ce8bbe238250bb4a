// The ball and its panel on a desktop with a window manager, driven with the real mouse
// (xdotool) and watched from outside: where the X server puts the windows is what counts.
// Runs once at scale 1 and once with QT_SCALE_FACTOR=2 (the CTest entry *_scale2); all
// places here are device pixels.

#include "fake_server.h"
#include "picture.h"
#include "program_windows.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using zorvane::test::end;
using zorvane::test::FakeServer;
using zorvane::test::Reply;
using zorvane::test::run;
using zorvane::test::visible_window_rects;

namespace {

constexpr int BALL = 76;
constexpr int GAP = 8;

int scale()
{
    const int factor = qEnvironmentVariableIntValue("QT_SCALE_FACTOR");
    return factor > 0 ? factor : 1;
}

int display_width()
{
    const QStringList size = run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}).split(u' ');
    return size.value(0).toInt();
}

void xdotool(const QStringList& arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

void mouse_to(const QPoint& p)
{
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

// Presses at `from`, moves there in steps as a hand does, releases at `to`.
void drag(const QPoint& from, const QPoint& to)
{
    mouse_to(from);
    QTest::qWait(150);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(100);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        mouse_to(from + (to - from) * i / steps);
        QTest::qWait(25);
    }
    QTest::qWait(100);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(300);
}

QString screenshot_path(const QString& name)
{
    const QString dir = zorvane::test::screenshot_dir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

class Program {
public:
    explicit Program(const QString& exe) { m_process.start(exe, {}); }
    ~Program() { end(m_process); }
    QProcess& process() { return m_process; }

    std::optional<QRect> ball() const
    {
        for (const QRect& r : visible_window_rects(m_process.processId())) {
            if (r.size() == QSize(BALL, BALL) * scale())
                return r;
        }
        return std::nullopt;
    }
    // The widest visible window other than the ball: the holdings panel.
    std::optional<QRect> panel() const
    {
        std::optional<QRect> widest;
        for (const QRect& r : visible_window_rects(m_process.processId())) {
            if (r.size() != QSize(BALL, BALL) * scale() && r.width() > 200 && (!widest || r.width() > widest->width()))
                widest = r;
        }
        return widest;
    }

private:
    QProcess m_process;
};

}  // namespace

class TestBallPlaceE2e : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    FakeServer m_server;
    QString m_exe;

    void write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The panel stands beside the ball: the gap between them and their top edges as the
    // program promises.
    static void verify_beside(const QRect& ball, const QRect& panel)
    {
        const int gap = GAP * scale();
        const bool left_of = panel.x() + panel.width() + gap == ball.x();
        const bool right_of = ball.x() + ball.width() + gap == panel.x();
        QVERIFY2(left_of || right_of, qPrintable(QStringLiteral("ball %1,%2 %3x%4, panel %5,%6 %7x%8")
                                                     .arg(ball.x())
                                                     .arg(ball.y())
                                                     .arg(ball.width())
                                                     .arg(ball.height())
                                                     .arg(panel.x())
                                                     .arg(panel.y())
                                                     .arg(panel.width())
                                                     .arg(panel.height())));
        QCOMPARE(panel.y(), ball.y());
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs an X display and xdotool (./test.sh provides both)");
        // Only under a window manager do the faults this test is about show.
        if (!run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                 .contains(QStringLiteral("window id")))
            QSKIP("needs a window manager (./test.sh starts openbox)");
        QVERIFY(m_dir.isValid());
        m_server.route("GET", "/list=*",
                       Reply::gbk(QStringLiteral("var hq_str_sh600519=\"贵州茅台,1500.000,1500.000,1512.346,1520.000,"
                                                 "1490.000,1512.340,1512.350,2657276,3393315572.000,100,1274.660,200,"
                                                 "1274.430,300,1274.000,100,1273.980,100,1273.900,56,1274.890,100,"
                                                 "1274.950,600,1274.990,5900,1275.000,100,1275.030,2026-10-13,"
                                                 "10:00:00,00\";\n")));
        m_exe = m_dir.filePath(QStringLiteral("zorvane"));
        QVERIFY(QFile::copy(zorvane::test::program_path(), m_exe));
        write(QStringLiteral("config/endpoints.json"),
              QStringLiteral("{\"sina_quote\": \"%1\", \"sina_suggest\": \"%1\"}").arg(m_server.base_url()).toUtf8());
    }

    void cleanup() { mouse_to(QPoint(1, 1)); }

    // A new user: no holdings yet, the ball in the middle. Hovering shows the panel (its
    // hint to add holdings) beside the ball, and moving onto the panel keeps it open.
    void first_start_without_holdings_shows_the_panel_beside_the_ball()
    {
        mouse_to(QPoint(1, 1));
        Program program(m_exe);
        QVERIFY(program.process().waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(program.ball().has_value(), 10000);
        QTest::qWait(500);
        const QRect ball = *program.ball();
        mouse_to(ball.center());
        QTRY_VERIFY_WITH_TIMEOUT(program.panel().has_value(), 5000);
        QTest::qWait(300);
        const QRect panel = *program.panel();
        verify_beside(ball, panel);
        // Over to the panel, across the gap.
        mouse_to(QPoint(ball.x() < panel.x() ? panel.x() + 20 : panel.right() - 20, panel.center().y()));
        QTest::qWait(800);
        QVERIFY(program.panel().has_value());
        mouse_to(QPoint(1, 1));
        QTRY_VERIFY_WITH_TIMEOUT(!program.panel().has_value(), 5000);
    }

    // The place survives a restart exactly, the panel opens beside it, and a drag moves
    // the ball by as much as the cursor moved.
    void dragged_place_holds_after_a_restart()
    {
        write(QStringLiteral("config/holdings.json"),
              "{\"total_capital\": null, \"holdings\": [{\"code\": \"600519\", \"name\": \"贵州茅台\", "
              "\"quantity\": 100, \"cost_price\": 1400.0, \"bought_date\": \"2020-01-02\"}], "
              "\"refresh_interval_ms\": 3000}");
        QFile::remove(m_dir.filePath(QStringLiteral("config/ui_settings.json")));
        mouse_to(QPoint(1, 1));
        QRect dropped;
        {
            Program program(m_exe);
            QVERIFY(program.process().waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(program.ball().has_value(), 10000);
            QTest::qWait(500);
            const QRect ball = *program.ball();
            // To the right side, a little above the middle; the ball snaps to the edge.
            // Inside the round ball: without a compositor its corners are cut away.
            const QPoint grip = ball.center() - QPoint(0, 20) * scale();
            drag(grip, QPoint(display_width() - 40 * scale(), grip.y() - 100));
            mouse_to(QPoint(1, 1));
            QTRY_VERIFY_WITH_TIMEOUT(!program.panel().has_value(), 5000);
            dropped = *program.ball();
            QCOMPARE(dropped.x() + dropped.width(), display_width());
            QCOMPARE(dropped.y(), ball.y() - 100);
        }
        const QJsonObject stored = QJsonDocument::fromJson([this] {
                                       QFile f(m_dir.filePath(QStringLiteral("config/ui_settings.json")));
                                       return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                                   }())
                                       .object()
                                       .value(QStringLiteral("ball_position"))
                                       .toObject();
        QCOMPARE(stored.value(QStringLiteral("x")).toInt() * scale(), dropped.x());
        QCOMPARE(stored.value(QStringLiteral("y")).toInt() * scale(), dropped.y());

        Program program(m_exe);
        QVERIFY(program.process().waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(program.ball().has_value(), 10000);
        QTest::qWait(500);
        QCOMPARE(*program.ball(), dropped);
        mouse_to(dropped.center());
        QTRY_VERIFY_WITH_TIMEOUT(program.panel().has_value(), 5000);
        QTest::qWait(300);
        verify_beside(*program.ball(), *program.panel());
        // On the right edge there is room on the left only.
        QVERIFY(program.panel()->x() < dropped.x());
        if (!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            run(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"),
                 screenshot_path(QStringLiteral("e2e_panel_beside_ball_scale%1").arg(scale()))});

        // A further drag of 100 px straight down moves the ball by 100 px.
        const QPoint grip = dropped.center();
        drag(grip, grip + QPoint(0, 100));
        mouse_to(QPoint(1, 1));
        QTest::qWait(300);
        if (!program.ball()) {
            for (const QRect& r : visible_window_rects(program.process().processId()))
                qWarning() << r;
            run(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), screenshot_path(QStringLiteral("e2e_fail"))});
        }
        QVERIFY(program.ball().has_value());
        QCOMPARE(program.ball()->topLeft(), dropped.topLeft() + QPoint(0, 100));
        // And the panel opens beside it there as well.
        mouse_to(program.ball()->center());
        QTRY_VERIFY_WITH_TIMEOUT(program.panel().has_value(), 5000);
        QTest::qWait(300);
        verify_beside(*program.ball(), *program.panel());
    }
};

QTEST_GUILESS_MAIN(TestBallPlaceE2e)
#include "tst_ball_place_e2e.moc"
