/*
 * Runs the whole desktop application against a fake local quote server and checks what the ball,
 * panel, tray, journal and stored preferences show. Each test builds an Env, which writes a
 * holdings file into a temporary folder and points the endpoints at its own server, then sets
 * routes or preferences and calls start(). The app object is declared after its Env, so it is
 * destroyed while its server and folder still exist. Start-up work, refreshes and their answers
 * need the event loop, so tests poll for results with the QTRY macros or wait for
 * refresh_running() to turn false. The wall clock and the quote clock are replaced before each
 * test, and amount hiding and the theme, which outlive an app object, are put back after each one.
 */
#include "app/controller.h"
#include "journal/journal_service.h"
#include "storage/journal_store.h"
#include "ui/journal/journal_window.h"
#include "fake_server.h"
#include "holdings/local.h"
#include "message_catcher.h"
#include "picture.h"
#include "net/endpoints.h"
#include "models/json_text.h"
#include "quote_clock.h"
#include "storage/ui_settings.h"
#include "ui/shell/index_line.h"
#include "test_env.h"
#include "ui/shell/floating_ball.h"
#include "ui/shell/panel.h"
#include "ui/settings/price_alert_editor.h"
#include "ui/settings/settings_dialog.h"
#include "ui/common/styles.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <atomic>
#include <ctime>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::Reply;

namespace {

// The index line's symbols, asked after the stocks unless the preferences turn it off.
#define INDEX_SYMBOLS ",sh000001,sz399001,sz399006"

// Where the real pointer waits while a test does not need it: away from the ball at the
// screen's centre and from the panel beside it.
const QPoint POINTER_PARK(1200, 5);

// Builds the holdings file's bytes. The interval is written exactly as given, so a test can store
// 0 and see how the app treats it. Any code other than 600519 gets the second name, which is
// enough for the codes used here.
QByteArray holdings_json(const QStringList& codes, int interval_ms)
{
    // With no codes the document still carries an empty holdings array, not null, so an account
    // without stocks is a readable file and not a broken one.
    OrderedJson doc = OrderedJson::object();
    doc["total_capital"] = nullptr;
    doc["holdings"] = OrderedJson::array();
    for (const QString& code : codes) {
        OrderedJson h = OrderedJson::object();
        h["code"] = code.toStdString();
        h["name"] = code == u"600519" ? "贵州茅台" : "平安银行";
        // The quantity of 100 is what turns a price step into the expected amounts: a rise of
        // 12.3456 gives 1234.56.
        h["quantity"] = 100;
        h["cost_price"] = 1500.0;
        h["bought_date"] = "2020-01-02";
        doc["holdings"].push_back(h);
    }
    doc["refresh_interval_ms"] = interval_ms;
    return to_writing_form(doc);
}

// One Sina quote line: name, open, previous close, price, high, low, bid, ask and the
// rest of the 32 fields.
QString sina_line(const QString& symbol, const QString& name, double prev_close, double price)
{
    // Four decimals keep the price 1512.3456 whole. Rounded to two it would be 1512.35, and
    // today's gain on 100 shares would read 1235.00 instead of 1234.56.
    const QString prev = QString::number(prev_close, 'f', 4);
    const QString now = QString::number(price, 'f', 4);
    // The previous close also fills the open. The first ten fields are set here, with the previous
    // close at index 2 and the price at index 3.
    QStringList fields = {name, prev, prev, now, now, prev, now, now, QStringLiteral("1000"), QStringLiteral("100000")};
    // Padding to 30 entries puts the date at index 30 and the time at index 31, whatever the
    // number of fields set above.
    while (fields.size() < 30)
        fields << QStringLiteral("0");
    // The date and time are fixed and do not follow the test's clock. The journal test depends on
    // this: its day is dated 2026-10-13 although the clock stands in November.
    fields << QStringLiteral("2026-10-13") << QStringLiteral("10:00:00") << QStringLiteral("00");
    return QStringLiteral("var hq_str_%1=\"%2\";\n").arg(symbol, fields.join(u','));
}

// Today +1,234.56 on 100 shares of 600519.
Reply moutai_reply()
{
    // Previous close 1500.0 and price 1512.3456 differ by 12.3456, which on 100 shares is 1234.56.
    // The reply holds this one stock whatever was asked, so the index symbols of the same request
    // stay unanswered and no index figures reach the tooltip.
    return Reply::gbk(sina_line(QStringLiteral("sh600519"), QStringLiteral("贵州茅台"), 1500.0, 1512.3456));
}

// The quote service for the alert tests: answers each requested symbol, with 平安银行's
// price taken from `pingan` at the moment of the request.
FakeServer::Handler alert_quotes(std::shared_ptr<std::atomic<double>> pingan)
{
    // The handler keeps its own share of the price, so the value lives as long as the route does.
    // It is atomic because the test stores a new price while the server may be reading it for an
    // answer.
    return [pingan](const zorvane::test::RecordedRequest& request) {
        QString body;
        // Everything after the first "=" is the symbol list: "/list=sh600519,sz000001" gives
        // "sh600519,sz000001".
        const QString list = QString::fromStdString(request.path).section(u'=', 1);
        // A symbol that matches no branch adds no line. The index symbols fall in this group,
        // which keeps index figures out of the tooltip that the alert tests compare.
        for (const QString& symbol : list.split(u',', Qt::SkipEmptyParts)) {
            if (symbol == u"sh600519")
                body += sina_line(symbol, QStringLiteral("贵州茅台"), 1500.0, 1512.3456);
            else if (symbol == u"sz000001")
                body += sina_line(symbol, QStringLiteral("平安银行"), 10.5, pingan->load());
            else if (symbol == u"sz000002")
                body += sina_line(symbol, QStringLiteral("万科Ａ"), 8.0, 7.5);
        }
        return Reply::gbk(body);
    };
}

// The same stock from Tencent's quote service ("~" fields, volume in lots).
Reply tencent_moutai_reply(double price)
{
    // The 88 entries start out empty, so a field that is not set below still takes its place
    // between two "~" and the ones after it keep their index.
    QStringList f(88);
    f[0] = QStringLiteral("1");
    f[1] = QStringLiteral("贵州茅台");
    f[2] = QStringLiteral("600519");
    // Two decimals here, unlike the Sina line: a price of 1512.35 gives 12.35 on 100 shares, or
    // 1235.00. The different total lets a test tell which source filled the ball.
    f[3] = QString::number(price, 'f', 2);
    f[4] = f[5] = QStringLiteral("1500.00");
    f[6] = QStringLiteral("10");
    f[33] = f[3];
    f[34] = f[4];
    return Reply::gbk(QStringLiteral("v_sh600519=\"%1\";\n").arg(f.join(u'~')));
}

// Whether a tray message is a widget of ours: Qt's own balloon, where the tray has no
// messages of its own (X11). On Windows Qt hands the message to the shell, whose balloon
// no test can see (and Wine's tray shows none): there the checks read tray_message_shown.
#ifdef _WIN32
constexpr bool BALLOON_IS_A_WIDGET = false;
#else
constexpr bool BALLOON_IS_A_WIDGET = true;
#endif

// Returns the first visible balloon or null. A balloon left by an earlier test is found as well,
// so tests that wait for a new one hide the old one first.
QWidget* visible_balloon()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The balloon is an internal class of Qt without a public header, so it is recognised by
        // its class name.
        if (w->inherits("QBalloonTip") && w->isVisible())
            return w;
    }
    return nullptr;
}

// Joins the texts of all labels inside the balloon, so a check can look for a phrase without
// knowing whether it stands in the title or in the message.
QString balloon_text(QWidget* balloon)
{
    QStringList texts;
    for (QLabel* label : balloon->findChildren<QLabel*>())
        texts << label->text();
    return texts.join(u'\n');
}

// Finds a menu entry by its exact text and returns null when there is none. Most callers trigger
// the result directly, so changing an entry's wording in the app means changing it in these tests
// too.
QAction* tray_action(DiduvOzureduApp& app, const QString& text)
{
    for (QAction* action : app.tray()->contextMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The primary screen without the room taken by task bars and docks. As with any QRect, right() and
// bottom() are the last column and row inside it, which is why some position checks below add or
// subtract 1.
QRect available_area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

class Env {
public:
    // The folder must exist before the file is written into it. Redirecting the endpoints in the
    // constructor makes sure that an app made by start() talks to this server from its first
    // request.
    explicit Env(const QStringList& codes = {}, int interval_ms = 3000)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("config"));
        m_path = m_dir.filePath(QStringLiteral("config/holdings.json"));
        write(holdings_json(codes, interval_ms));
        set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    }

    // Replaces the whole holdings file. A failing QVERIFY marks the test as failed but leaves only
    // this method, so the caller carries on.
    void write(const QByteArray& bytes) const
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Builds the app with the same path for the holdings provider and for the app's own
    // configuration. It can be called again after the first app is gone: the second one reads the
    // files as the first left them, which is how the restart tests work.
    std::unique_ptr<DiduvOzureduApp> start() const
    {
        return std::make_unique<DiduvOzureduApp>(std::make_unique<LocalHoldingsProvider>(m_path), m_path);
    }

    // Counts the Sina requests since this server was made, including those answered with an error.
    // Tencent's requests go to "/q=" and are not counted here.
    size_t quote_requests() const { return server.requests_to("/list=").size(); }

    // Writes the preferences beside the holdings file. Call it before start(), since the tests
    // expect the stored values to be in force as soon as the app exists.
    void write_ui_settings(const QByteArray& bytes) const
    {
        QFile f(QFileInfo(m_path).dir().filePath(QStringLiteral("ui_settings.json")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Public so that a test can change the routes while the app runs, for example to end an outage
    // between two refreshes.
    FakeServer server;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

}  // namespace

// Both clocks are held by pointer so that init() can install fresh ones for each test and
// cleanup() can remove them. Qt Test runs init() and cleanup() around each data row as well, so
// rows do not see each other's clock changes.
class TestController : public QObject {
    Q_OBJECT

    std::unique_ptr<zorvane::test::FixedClock> m_clock;
    // Quote sources rest and hosts are paced on this clock, which moves only when a test
    // moves it (or a pacing wait does, at once).
    std::unique_ptr<zorvane::test::ManualQuoteClock> m_quote_clock;

private slots:
    // Skipping here skips the tests of the whole class, because Qt Test runs none of them after a
    // skipped initTestCase().
    void initTestCase()
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("needs a system tray (./test.sh provides one)");
        QCursor::setPos(POINTER_PARK);
    }

    // The pointer is parked again before each test because the preview tests move it, and a
    // pointer resting on the ball or the panel would keep a preview open.
    void init()
    {
        QCursor::setPos(POINTER_PARK);
        // Inside a trading session, so refreshes run at the file's interval.
        m_clock = std::make_unique<zorvane::test::FixedClock>(zorvane::test::local_moment(2026, 11, 23, 10, 0));
        // A fresh quote clock for each test, so moving it in one test does not carry over into the
        // next.
        m_quote_clock = std::make_unique<zorvane::test::ManualQuoteClock>();
    }

    // Runs after failed tests too. Hidden amounts and the theme belong to the process and not to
    // an app object, so without this a privacy or light-theme test would change what later tests
    // read and draw.
    void cleanup()
    {
        m_clock.reset();
        m_quote_clock.reset();
        set_amounts_hidden(false);
        set_theme(QStringLiteral("dark"));
        apply_application_theme();
    }

    // Follows an empty account from construction to its first snapshot. The server gets no route,
    // so the index request fails, and the app must still show a zero result and not an outage.
    void start_with_no_holdings()
    {
        Env env;
        auto app = env.start();
        // Before the first snapshot arrives.
        QCOMPARE(app->tray()->toolTip(), QStringLiteral("Zorvane"));
        QTRY_VERIFY(app->tray()->isVisible());
        QVERIFY(!app->tray()->icon().isNull());
        QVERIFY(app->ball()->isVisible());
        QVERIFY(!app->panel()->isVisible());
        QVERIFY(!app->panel_mode());
        QVERIFY(app->refresh_timer()->isActive());
        QCOMPARE(app->refresh_timer()->interval(), 3000);
        QCOMPARE(app->ui_settings_path(), ui_settings_path_for(*app->config_path()));

        const QPoint centre = available_area().center();
        // 38 px is half the width of the default ball, so its top left corner stands this far from
        // the centre of the available area and the ball itself is centred.
        const QPoint corner(centre.x() - 38, centre.y() - 38);
        QCOMPARE(app->ball()->pos(), corner);
        QCOMPARE(app->last_ball_pos(), std::optional<QPoint>(corner));

        // Separators are written as "|" so that one list comparison covers the entries, their
        // order and the place of the separator.
        QStringList entries;
        for (QAction* action : app->tray()->contextMenu()->actions())
            entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(entries,
                 (QStringList{QStringLiteral("显示悬浮球"), QStringLiteral("显示面板"), QStringLiteral("收益日历"),
                              QStringLiteral("设置"), QStringLiteral("立即刷新"), QStringLiteral("重新加载持仓"),
                              QStringLiteral("隐私模式"), QStringLiteral("|"), QStringLiteral("退出")}));

        // The two texts treat zero differently: the tooltip puts a plus sign before it, the ball
        // shows it without a sign.
        QTRY_COMPARE(app->tray()->toolTip(), QStringLiteral("今日盈亏: +0.00"));
        QCOMPARE(app->ball()->text(), QStringLiteral("0.00"));
        QCOMPARE(app->panel()->table()->rowCount(), 0);
        // Only the index line is asked for; its failure here is no failure of the account.
        QCOMPARE(env.quote_requests(), size_t(1));
        QCOMPARE(QString::fromStdString(env.server.requests_to("/list=").at(0).path),
                 QStringLiteral("/list=sh000001,sz399001,sz399006"));
    }

    // The ball is on screen before anything else is built or fetched: the first refresh
    // and the tray icon follow its first paint; the panel, the chart and AI windows wait
    // for their first use.
    void ball_first_then_the_rest()
    {
        // The interval of 60000 ms keeps timer ticks out of the test, so an exact request count
        // speaks of the start-up refresh alone. Other tests that count requests use the same
        // interval.
        Env env({QStringLiteral("600519")}, 60000);
        env.server.route("GET", "/list=*", moutai_reply());
        auto app = env.start();
        // Watches the ball's events from outside. It notes whether start-up had already happened
        // at the first paint, which could not be told afterwards, when both have taken place.
        struct PaintWatch : QObject {
            DiduvOzureduApp* app = nullptr;
            int paints = 0;
            bool started_before_paint = false;
            bool eventFilter(QObject*, QEvent* event) override
            {
                // The counter rises on paint events only, because the && stops earlier for others.
                // As the old value is compared, the state is recorded at the first paint and not
                // overwritten by later ones.
                if (event->type() == QEvent::Paint && paints++ == 0)
                    started_before_paint = app->started_up();
                // Returning false passes the event on, so the ball still paints and start-up can
                // follow.
                return false;
            }
        } watch;
        watch.app = app.get();
        app->ball()->installEventFilter(&watch);

        // These checks must come before anything that runs the event loop. The first QTRY below
        // lets the paint happen and start-up begin.
        QVERIFY(app->ball()->isVisible());
        QVERIFY(!app->started_up());
        QVERIFY(!app->refresh_running());
        QVERIFY(!app->refresh_timer()->isActive());
        QCOMPARE(env.quote_requests(), size_t(0));

        QTRY_VERIFY(app->started_up());
        QVERIFY(watch.paints > 0);
        QVERIFY(!watch.started_before_paint);
        QVERIFY(app->refresh_timer()->isActive());
        QVERIFY(app->tray()->isVisible());
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        // The panel is built when first needed and then shows the latest figures.
        QVERIFY(!app->panel_built());
        QCOMPARE(app->panel()->table()->rowCount(), 1);
        QCOMPARE(app->panel()->table()->item(0, 0)->text(), QStringLiteral("贵州茅台"));
        // Still one request: building the panel used the snapshot already there and fetched
        // nothing.
        QCOMPARE(env.quote_requests(), size_t(1));
        QVERIFY(!app->chart_window_built());
        QVERIFY(!app->ai_window_built());
        app->ball()->removeEventFilter(&watch);
    }

    // The rows hold the rules for sign, rounding and grouping. Grouping follows rounding, so
    // 999.999 becomes 1000.00 and then "+1,000.00". The sign follows the value before rounding, so
    // -0.001 gives "-0.00", while zero itself gets a plus.
    void tray_text_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("thousands") << 1234.56 << "+1,234.56";
        QTest::newRow("loss") << -56.0 << "-56.00";
        QTest::newRow("zero") << 0.0 << "+0.00";
        QTest::newRow("millions") << 1234567.891 << "+1,234,567.89";
        QTest::newRow("loss in thousands") << -1234.5 << "-1,234.50";
        QTest::newRow("rounds up a group") << 999.999 << "+1,000.00";
        QTest::newRow("three digits") << 123.4 << "+123.40";
        QTest::newRow("tiny loss") << -0.001 << "-0.00";
    }

    void tray_text()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(tray_pnl_text(value), text);
    }

    void refresh_shows_the_figures()
    {
        Env env({QStringLiteral("600519")}, 60000);
        env.server.route("GET", "/list=*", moutai_reply());
        auto app = env.start();
        QTRY_COMPARE(app->tray()->toolTip(), QStringLiteral("今日盈亏: +1,234.56"));
        // The ball writes the amount without the thousands separator that the tooltip uses, so the
        // two texts have to be compared separately.
        QCOMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        QCOMPARE(app->ball()->text_color(), QColor(up_color()));
        QCOMPARE(app->panel()->table()->rowCount(), 1);
        QCOMPARE(app->panel()->table()->item(0, 0)->text(), QStringLiteral("贵州茅台"));
        QCOMPARE(app->panel()->source_name(), QStringLiteral("本地配置"));
        QCOMPARE(app->current_snapshot().positions.size(), 1);
        QCOMPARE(env.quote_requests(), size_t(1));
        // The path shows the order of one request: the account's stocks first, then the three
        // default indices.
        QCOMPARE(QString::fromStdString(env.server.requests_to("/list=").at(0).path),
                 QStringLiteral("/list=sh600519" INDEX_SYMBOLS));
    }

    // A refresh after the close journals the day; the panel's button opens the calendar on it.
    void a_closing_refresh_is_journaled_and_shown()
    {
        Env env({QStringLiteral("600519")}, 60000);
        // Only the time field changes, from 10:00:00 to 15:00:03. The test's clock stays at ten in
        // the morning, so it is the quote's own time that makes this a closing figure.
        const QString line = sina_line(QStringLiteral("sh600519"), QStringLiteral("贵州茅台"), 1500.0, 1512.3456)
                                 .replace(QStringLiteral("10:00:00"), QStringLiteral("15:00:03"));
        env.server.route("GET", "/list=*", Reply::gbk(line));
        auto app = env.start();
        QTRY_COMPARE(app->tray()->toolTip(), QStringLiteral("今日盈亏: +1,234.56"));
        QVERIFY(app->journal());
        // The journal must be done with its work before a second store opens the same path,
        // otherwise the day might not be there yet.
        QVERIFY(app->journal()->wait_idle());
        JournalStore store(app->journal()->path());
        store.open(true);
        const QList<JournalDay> days = store.days();
        QCOMPARE(days.size(), 1);
        // The date is the one in the quote line, not the clock's 2026-11-23.
        QCOMPARE(days.at(0).date, QStringLiteral("2026-10-13"));
        // A small tolerance is used because the amount comes from 100 × (1512.3456 − 1500), which
        // binary floating point need not hit exactly.
        QVERIFY(qAbs(days.at(0).today_pnl - 1234.56) < 1e-6);
        QVERIFY(!days.at(0).filled_in);
        QVERIFY(!app->journal()->reported_failure());

        app->show_panel();
        QTest::mouseClick(app->panel()->journal_button(), Qt::LeftButton);
        QVERIFY(app->journal_window()->isVisible());
        QCOMPARE(app->journal_window()->windowTitle(), QStringLiteral("收益日历"));
        QCOMPARE(app->journal_window()->days().size(), 1);
    }

    void failing_service_keeps_the_figures()
    {
        Env env({QStringLiteral("600519")}, 60000);
        // The first answer goes to the start-up refresh, the second to the refresh triggered from
        // the tray below.
        env.server.route_sequence("GET", "/list=*", {moutai_reply(), Reply::text("busy", 500)});
        // A balloon still on screen from an earlier test would satisfy the wait for the outage
        // message and give the wrong text.
        if (QWidget* old = visible_balloon())
            old->hide();
        auto app = env.start();
        // Connecting the spy after start() misses nothing, because the first refresh does not
        // begin until the event loop runs.
        QSignalSpy shown(app.get(), &DiduvOzureduApp::tray_message_shown);
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        QVERIFY(!app->ball()->is_stale());
        // The tooltip and the time are kept from the good state, because the checks below require
        // the first tooltip line to stay the same and the second to name this very time.
        const QString tooltip = app->tray()->toolTip();
        const QString updated_at = app->current_snapshot().updated_at;

        // The first failure of an outage is announced; the figures stay, marked stale.
        tray_action(*app, QStringLiteral("立即刷新"))->trigger();
        QString text;
        if (BALLOON_IS_A_WIDGET) {
            QTRY_VERIFY(visible_balloon());
            text = balloon_text(visible_balloon());
        } else {
            QTRY_COMPARE(shown.count(), 1);
            text = shown.at(0).at(0).toString() + u'\n' + shown.at(0).at(1).toString();
        }
        QVERIFY2(text.contains(QStringLiteral("刷新失败")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("500")), qPrintable(text));
        // The announcement may come before the refresh has finished, so the state is read after
        // the refresh is over.
        QTRY_VERIFY(!app->refresh_running());
        QCOMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        QVERIFY(app->ball()->is_stale());
        const QStringList lines = app->tray()->toolTip().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), tooltip);
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("数据更新于 %1，刷新失败：").arg(updated_at)),
                 qPrintable(lines.at(1)));
        QVERIFY2(lines.at(1).contains(QStringLiteral("500")), qPrintable(lines.at(1)));
        QCOMPARE(app->panel()->table()->rowCount(), 1);
        // The snapshot and the ball must hold the same figure after the failure: the old one, not
        // a zero.
        QCOMPARE(app->current_snapshot().today_pnl, app->ball()->pnl_value());
        QCOMPARE(env.quote_requests(), size_t(2));
    }

    // While refreshes fail, the old figure is drawn muted and the panel says since when
    // its figures are old; the next success brings the colour and the time back.
    void stale_figures_look_stale_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("light") << QStringLiteral("light");
    }

    void stale_figures_look_stale()
    {
        QFETCH(QString, theme);
        Env env({QStringLiteral("600519")}, 60000);
        env.write_ui_settings(QStringLiteral("{\"theme\": \"%1\"}").arg(theme).toUtf8());
        // The four answers serve, in order, the start-up refresh, the outage, the recovery and a
        // second outage after the close. Adding a refresh anywhere in this test shifts the later
        // steps to the wrong answer.
        env.server.route_sequence("GET", "/list=*",
                                  {moutai_reply(), Reply::text("busy", 500), moutai_reply(), Reply::text("busy", 500)});
        auto app = env.start();
        QCOMPARE(current_theme().name, theme);
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        const QString updated_at = app->current_snapshot().updated_at;
        HoldingsPanel* panel = app->panel();
        QCOMPARE(panel->status_text(), QStringLiteral("更新于 ") + updated_at);
        QVERIFY(!panel->status_label()->isHidden());
        const QColor muted(current_theme().muted);
        // Draws the ball afresh on each call and counts the pixels in the gain colour's hue. A
        // count tests what is really painted, which text_color() alone would not show.
        const auto red_pixels = [&] {
            const QImage image = app->ball()->grab().toImage();
            return test::hue_pixels_in(image, image.rect(), QColor(up_color()));
        };
        QVERIFY(red_pixels() > 20);

        app->refresh();
        QTRY_VERIFY(app->ball()->is_stale());
        QTRY_VERIFY(!app->refresh_running());
        QCOMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        QCOMPARE(app->ball()->text_color(), muted);
        QCOMPARE(red_pixels(), 0);  // neither the figure nor the ring keeps the P&L colour
        // (Every quote source fails here: the reason names each.)
        QVERIFY2(panel->status_text().startsWith(QStringLiteral("刷新失败：")) &&
                     panel->status_text().contains(QStringLiteral("500")) &&
                     panel->status_text().endsWith(QStringLiteral("（数据更新于 %1）").arg(updated_at)),
                 qPrintable(panel->status_text()));
        // The panel has to be shown and exposed before its geometry is read, because the layout is
        // not final until then.
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(panel->status_label()->isVisible());
        // The line stands between the header and the table, inside the panel.
        const QRect line = test::rect_in(panel->status_label(), panel);
        // The positions are compared in the panel's own coordinates: the line must start at or
        // below the header's last row and end above the table's first.
        QVERIFY(line.top() >= test::rect_in(panel->today_pnl_label(), panel).bottom());
        QVERIFY(line.bottom() < test::rect_in(panel->table(), panel).top());
        QVERIFY(panel->rect().contains(line));
        QImage shot = test::picture_of(*panel);
        shot.save(test::screenshot_dir() + QStringLiteral("/panel_outage_%1.png").arg(theme));
        // Looks for the muted colour inside the line's rectangle only, so muted text elsewhere in
        // the panel cannot make the check pass.
        QVERIFY(test::colour_pixels_in(shot, line, muted, 40) > 20);
        QImage ball_shot = app->ball()->grab().toImage();
        ball_shot.save(test::screenshot_dir() + QStringLiteral("/ball_stale_%1.png").arg(theme));

        app->refresh();
        QTRY_VERIFY(!app->ball()->is_stale());
        QCOMPARE(app->ball()->text_color(), QColor(up_color()));
        QTRY_VERIFY(red_pixels() > 20);
        QCOMPARE(panel->status_text(), QStringLiteral("更新于 ") + app->current_snapshot().updated_at);

        // Outside the sessions the line says so, even right after a success.
        m_clock->set(zorvane::test::local_moment(2026, 11, 23, 15, 30));
        app->refresh();
        // The failure at 15:30 comes first on purpose. It makes the ball stale, so the later wait
        // for a fresh ball proves that the second refresh has succeeded.
        QTRY_VERIFY(app->ball()->is_stale());
        QTRY_VERIFY(!app->refresh_running());
        env.server.route("GET", "/list=*", moutai_reply());
        app->refresh();
        QTRY_VERIFY(!app->ball()->is_stale());
        QCOMPARE(panel->status_text(), QStringLiteral("已收盘"));
        // The 28th is a Saturday, so the line changes from the text for a closed session to the
        // text for a day without trading.
        m_clock->set(zorvane::test::local_moment(2026, 11, 28, 10, 0));
        app->refresh();
        QTRY_VERIFY(!app->refresh_running());
        QTRY_COMPARE(panel->status_text(), QStringLiteral("休市"));
        panel->hide();
    }

    // A settings file with one unreadable value is kept before the first automatic save
    // writes over it, and the user hears of it once.
    void damaged_settings_are_kept_before_a_save()
    {
        Env env;
        // NaN is not a valid JSON value. The other entries are well formed, which makes the file
        // worth keeping and not just replacing.
        const QByteArray damaged =
            "{\"theme\": \"light\", \"ai_api_base\": \"http://my.example/v1\", "
            "\"chart_line_grid\": NaN}";
        env.write_ui_settings(damaged);
        zorvane::test::MessageCatcher messages;
        // The message catcher exists before the app and outlives it, so messages from construction
        // to destruction are caught.
        auto app = env.start();
        QTRY_VERIFY(app->started_up());
        QVERIFY(messages.shown.isEmpty());  // reading harms nothing

        // Toggling privacy mode saves the preference, which is the first write to the damaged
        // file.
        tray_action(*app, QStringLiteral("隐私模式"))->trigger();
        QTRY_COMPARE(messages.shown.size(), 1);
        const QDir folder = QFileInfo(*app->ui_settings_path()).dir();
        const QStringList copies = folder.entryList({QStringLiteral("ui_settings.json.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^ui_settings\\.json\\.damaged-\\d{8}-\\d{6}$"))
                    .match(copies.at(0))
                    .hasMatch());
        QFile copy(folder.filePath(copies.at(0)));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy must match byte for byte. A file parsed and written again would already have
        // lost the unreadable value.
        QCOMPARE(copy.readAll(), damaged);
        QCOMPARE(messages.shown.at(0).title, QStringLiteral("文件无法读取"));
        QVERIFY2(messages.shown.at(0).text.contains(folder.filePath(copies.at(0))),
                 qPrintable(messages.shown.at(0).text));
        // The save itself went through as well: the damage delays it for the copy but does not
        // block it.
        QVERIFY(get_privacy_mode(*app->ui_settings_path()));

        // Now the file reads cleanly: further saves say nothing.
        tray_action(*app, QStringLiteral("隐私模式"))->trigger();
        // The wait gives a second message time to appear. Without it the count would be read too
        // early to prove that nothing follows.
        QTest::qWait(100);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(folder.entryList({QStringLiteral("ui_settings.json.damaged-*")}, QDir::Files).size(), 1);
    }

    // Refreshes that fail before the first success invent no figure anywhere.
    void failures_before_any_success()
    {
        Env env({QStringLiteral("600519")}, 60000);
        env.server.route("GET", "/list=*", Reply::text("busy", 500));
        auto app = env.start();
        QTRY_COMPARE(app->outages_announced(), 1);
        QTRY_VERIFY(!app->refresh_running());
        const QStringList lines = app->tray()->toolTip().split(u'\n');
        QCOMPARE(lines.size(), 2);
        // Without a success there is no amount to keep, so the first line is the app's name, as
        // before the first snapshot.
        QCOMPARE(lines.at(0), QStringLiteral("Zorvane"));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("刷新失败：")), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(1).contains(QStringLiteral("500")), qPrintable(lines.at(1)));
        QCOMPARE(app->ball()->text(), QStringLiteral("—"));
        QVERIFY(app->ball()->is_stale());
        const QString status = app->panel()->status_text();
        // The status must not mention a time of earlier data, because no refresh has delivered
        // any.
        QVERIFY2(status.startsWith(QStringLiteral("刷新失败：")) && status.contains(QStringLiteral("500")) &&
                     !status.contains(QStringLiteral("数据更新于")),
                 qPrintable(status));
    }

    // Sina refuses: Tencent's figures fill the ball, fresh, without a balloon, and the
    // tooltip names the source; once Sina answers its probe again the line goes.
    void fallback_source_serves_the_ball()
    {
        Env env({QStringLiteral("600519")}, 60000);
        env.server.route("GET", "/list=*", Reply::text("forbidden", 403));
        // Tencent's price of 1512.35 gives 1235.00 on 100 shares, where Sina's would give 1234.56.
        // The figure on the ball therefore shows which source it came from.
        env.server.route("GET", "/q=*", tencent_moutai_reply(1512.35));
        if (QWidget* old = visible_balloon())
            old->hide();
        auto app = env.start();
        QSignalSpy messages(app.get(), &DiduvOzureduApp::tray_message_shown);
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1235.00"));
        QVERIFY(!app->ball()->is_stale());
        QCOMPARE(app->tray()->toolTip(),
                 QStringLiteral("今日盈亏: +1,235.00\n行情源：腾讯（新浪不可用：服务器返回错误 403）"));
        QCOMPARE(app->current_snapshot().quote_source, QStringLiteral("tencent"));
        QCOMPARE(app->panel()->status_text(),
                 QStringLiteral("更新于 %1，行情源：腾讯（新浪不可用：服务器返回错误 403）")
                     .arg(app->current_snapshot().updated_at));
        // An outage means that no source delivered. One source failing while another answers is
        // not announced, neither in the counter nor as a message.
        QCOMPARE(app->outages_announced(), 0);
        QVERIFY(!visible_balloon());
        QCOMPARE(messages.count(), 0);

        // Sina rests: the next refresh goes straight to Tencent.
        app->refresh();
        QTRY_COMPARE(env.server.requests_to("/q=").size(), size_t(2));
        QTRY_VERIFY(!app->refresh_running());
        // The count of Sina requests stays at 1 while Tencent's reaches 2, which shows that the
        // refused source was left out and not asked again first.
        QCOMPARE(env.quote_requests(), size_t(1));

        env.server.route("GET", "/list=*", moutai_reply());
        // The rest is measured on the quote clock, so moving it 30 s ahead ends the rest at once.
        // Real waiting would not end it.
        m_quote_clock->advance(30'000);
        app->refresh();
        QTRY_COMPARE(app->tray()->toolTip(), QStringLiteral("今日盈亏: +1,234.56"));
        QCOMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        QCOMPARE(app->current_snapshot().quote_source, QStringLiteral("sina"));
        QCOMPARE(app->panel()->status_text(), QStringLiteral("更新于 ") + app->current_snapshot().updated_at);
        QCOMPARE(app->outages_announced(), 0);
        QCOMPARE(messages.count(), 0);
    }

    // One balloon an outage, however many ticks fail; a success ends the outage.
    void an_outage_is_announced_once()
    {
        Env env({QStringLiteral("600519")}, 60000);
        env.server.route("GET", "/list=*", Reply::text("busy", 500));
        auto app = env.start();
        QTRY_COMPARE(app->outages_announced(), 1);
        // The start-up refresh is the first of 20 failures and this loop adds the other 19.
        for (int tick = 1; tick < 20; ++tick) {
            // Each refresh waits for the one before it, because a refresh asked for while another
            // runs is dropped and the total would not reach 20.
            QTRY_VERIFY(!app->refresh_running());
            app->refresh();
        }
        QTRY_COMPARE(env.quote_requests(), size_t(20));
        QTRY_VERIFY(!app->refresh_running());
        // Leaves time for a late second announcement before the counter is read.
        QTest::qWait(100);
        QCOMPARE(app->outages_announced(), 1);
        QVERIFY(app->ball()->is_stale());
        QVERIFY(app->tray()->toolTip().contains(QStringLiteral("\n刷新失败：")));

        // One success and then one failure: the success closes the first outage, so the failure
        // after it counts as a new one and brings the counter to 2.
        env.server.route_sequence("GET", "/list=*", {moutai_reply(), Reply::text("busy", 500)});
        app->refresh();
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        QVERIFY(!app->ball()->is_stale());
        QCOMPARE(app->tray()->toolTip(), QStringLiteral("今日盈亏: +1,234.56"));
        app->refresh();
        QTRY_COMPARE(app->outages_announced(), 2);
        QVERIFY(app->ball()->is_stale());
    }

    // One request a tick: the holdings, the watchlist, then the indices; the index line
    // and the tooltip show the indices, the watchlist stays out of the P&L.
    void indices_and_watchlist_join_the_request()
    {
        Env env({QStringLiteral("600519")}, 60000);
        // Here the index symbols are answered too, except sz399006. That one is asked for but gets
        // no line, and the checks below expect it to be left out of the display without an error.
        env.server.route("GET", "/list=*", [](const zorvane::test::RecordedRequest& request) {
            QString body;
            const QString list = QString::fromStdString(request.path).section(u'=', 1);
            for (const QString& symbol : list.split(u',', Qt::SkipEmptyParts)) {
                // sz000001 is the watched stock and sh000001 an index: the digits are the same, so
                // only the market prefix tells them apart.
                if (symbol == u"sh600519")
                    body += sina_line(symbol, QStringLiteral("贵州茅台"), 1500.0, 1512.3456);
                else if (symbol == u"sz000001")
                    body += sina_line(symbol, QStringLiteral("平安银行"), 10.5, 10.0);
                else if (symbol == u"sh000001")
                    body += sina_line(symbol, QStringLiteral("上证指数"), 3000.0, 3030.0);
                else if (symbol == u"sz399001")
                    body += sina_line(symbol, QStringLiteral("深证成指"), 10000.0, 9900.0);
            }
            return Reply::gbk(body);
        });
        // sh000001 is listed twice and must be asked for once, as the path check below shows.
        env.write_ui_settings(R"({"watchlist": [{"code": "000001", "name": "平安银行"}],
                                  "indices": ["sh000001", "sz399001", "sz399006", "sh000001"]})");
        auto app = env.start();
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        QTRY_VERIFY(!app->refresh_running());
        QCOMPARE(QString::fromStdString(env.server.requests_to("/list=").at(0).path),
                 QStringLiteral("/list=sh600519,sz000001,sh000001,sz399001,sz399006"));
        QCOMPARE(app->current_snapshot().positions.size(), 1);
        // Lets events that are already queued run before the panel is read.
        QCoreApplication::processEvents();
        HoldingsPanel* panel = app->panel();
        // The percentages come from the previous close: 3030 against 3000 is +1.00% and 9900
        // against 10000 is -1.00%.
        QCOMPARE(panel->index_line()->texts(), (QStringList{"上证指数 3,030.00 +1.00%", "深证成指 9,900.00 -1.00%"}));
        QCOMPARE(panel->index_line()->colors(), (QList<QColor>{QColor(up_color()), QColor(down_color())}));
        QCOMPARE(panel->watch_table()->rowCount(), 1);
        QCOMPARE(panel->watch_table()->item(0, 1)->text(), QStringLiteral("10.00"));
        QVERIFY2(app->tray()->toolTip().endsWith(
                     QStringLiteral("\n上证指数 3,030.00 +1.00%  深证成指 9,900.00 -1.00%")),
                 qPrintable(app->tray()->toolTip()));
        // Privacy mode hides amounts, not the indices.
        app->set_privacy_mode(true);
        QVERIFY(app->tray()->toolTip().contains(QStringLiteral("上证指数 3,030.00")));
        app->set_privacy_mode(false);
    }

    void indices_off()
    {
        Env env({QStringLiteral("600519")}, 60000);
        env.server.route("GET", "/list=*", moutai_reply());
        // An empty list means no indices at all. It differs from a missing entry, for which the
        // three default ones are requested.
        env.write_ui_settings(R"({"indices": []})");
        auto app = env.start();
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        QCOMPARE(QString::fromStdString(env.server.requests_to("/list=").at(0).path), QStringLiteral("/list=sh600519"));
        QVERIFY(app->panel()->index_line()->isHidden());
        QCOMPARE(app->tray()->toolTip(), QStringLiteral("今日盈亏: +1,234.56"));
    }

    // The 96 px ball snaps against the screen's edges like the default one, and the panel
    // opens beside it.
    void large_ball_snaps_and_places_the_panel()
    {
        Env env({QStringLiteral("600519")}, 60000);
        env.server.route("GET", "/list=*", moutai_reply());
        env.write_ui_settings(R"({"ball_size": "large", "indices": []})");
        auto app = env.start();
        FloatingBall* ball = app->ball();
        QCOMPARE(ball->diameter(), 96);
        QVERIFY(QTest::qWaitForWindowExposed(ball));
        const QRect area = available_area();
        // Places the ball's last column 11 px short of the area's last one, close enough for the
        // snap to pull it to the edge.
        ball->move(area.right() - ball->width() - 10, area.top() + 200);
        ball->_snap_to_edge();
        QTRY_COMPARE(ball->frameGeometry().right(), area.right());
        app->_position_panel_near_ball();
        const QRect panel = app->panel()->frameGeometry();
        const QRect ring = ball->frameGeometry();
        // On the ball's left, 8 px away, top edges level (or moved inside the screen).
        QCOMPARE(panel.right() + 1 + DiduvOzureduApp::PANEL_GAP, ring.left());
        QVERIFY(area.contains(panel));
    }

    // Alerts are checked on every successful refresh; a stock watched but not held is
    // quoted in the same request and stays out of the panel and the P&L.
    void price_alerts_notify_once_per_crossing()
    {
        Env env({QStringLiteral("600519")}, 60000);
        // Starts at 10.5, above the alert's limit of 10, so the first refresh fires nothing and
        // the first crossing happens under the test's control.
        auto pingan = std::make_shared<std::atomic<double>>(10.5);
        env.server.route("GET", "/list=*", alert_quotes(pingan));
        // The first alert, at 2000 or more, stays far from the quoted 1512.35. It must remain
        // silent throughout, so any message that names it would fail the comparisons below.
        env.write_ui_settings(
            "{\"price_alerts\": ["
            "{\"code\": \"600519\", \"name\": \"贵州茅台\", \"condition\": \"price_ge\", \"value\": 2000},"
            "{\"code\": \"000001\", \"name\": \"平安银行\", \"condition\": \"price_le\", \"value\": 10}]}");
        auto app = env.start();
        QSignalSpy shown(app.get(), &DiduvOzureduApp::tray_message_shown);
        QCOMPARE(app->price_alerts().alerts().size(), 2);
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        QTRY_VERIFY(!app->refresh_running());
        QCOMPARE(QString::fromStdString(env.server.requests_to("/list=").at(0).path),
                 QStringLiteral("/list=sh600519,sz000001" INDEX_SYMBOLS));
        QCOMPARE(app->current_snapshot().positions.size(), 1);
        QCOMPARE(app->panel()->table()->rowCount(), 1);
        QCOMPARE(app->tray()->toolTip(), QStringLiteral("今日盈亏: +1,234.56"));

        // One refresh at 平安银行's price; `texts` gets what it showed.
        QStringList texts;
        // Returns nothing because the Qt Test macros leave a function with a plain return on
        // failure. The result goes into `texts`, and tick() below hands it on.
        const auto refresh_at = [&](double price) {
            texts.clear();
            // Clearing the spy before the refresh makes sure that only this refresh's messages are
            // collected, not the outage message or an earlier alert.
            shown.clear();
            pingan->store(price);
            const size_t before = env.quote_requests();
            app->refresh();
            // Both waits are needed: the first shows that the request was sent, the second that
            // its answer has been dealt with.
            QTRY_COMPARE(env.quote_requests(), before + 1);
            QTRY_VERIFY(!app->refresh_running());
            QCoreApplication::processEvents();
            for (const QList<QVariant>& args : std::as_const(shown)) {
                QCOMPARE(args.at(0).toString(), QStringLiteral("价格提醒"));
                QCOMPARE(args.at(2).value<QSystemTrayIcon::MessageIcon>(), QSystemTrayIcon::Information);
                QCOMPARE(args.at(3).toInt(), 10000);
                texts << args.at(1).toString();
            }
        };
        // After a failure inside refresh_at() this returns a text that no expected list contains,
        // so the caller's comparison fails too instead of passing with an empty list.
        const auto tick = [&](double price) {
            refresh_at(price);
            return QTest::currentTestFailed() ? QStringList{QStringLiteral("(refresh failed)")} : texts;
        };
        QCOMPARE(tick(9.8), QStringList{"平安银行 价格 ≤ 10.00（现价 9.80）"});
        if (BALLOON_IS_A_WIDGET) {
            QTRY_VERIFY(visible_balloon());
            QVERIFY2(balloon_text(visible_balloon()).contains(QStringLiteral("平安银行 价格 ≤ 10.00（现价 9.80）")),
                     qPrintable(balloon_text(visible_balloon())));
        }
        QCOMPARE(tick(9.5), QStringList());                                        // still below: nothing more
        QCOMPARE(tick(10.2), QStringList());                                       // back above: armed again
        QCOMPARE(tick(10.0), QStringList{"平安银行 价格 ≤ 10.00（现价 10.00）"});  // touching counts
        QCOMPARE(app->current_snapshot().today_pnl, 1234.56);
        QCOMPARE(app->panel()->table()->rowCount(), 1);

        // A failed refresh checks nothing and leaves the alerts as they were.
        env.server.route("GET", "/list=*", Reply::text("busy", 500));
        app->refresh();
        QTRY_COMPARE(app->outages_announced(), 1);
        env.server.route("GET", "/list=*", alert_quotes(pingan));
        // 9.9 is below the limit, and the alert last fired at 10.0 without the price rising above
        // 10 since. If the failed refresh had armed it again, a message would appear here.
        QCOMPARE(tick(9.9), QStringList());
    }

    // Alerts that fire in one refresh all reach the user: one balloon, a line each (a
    // balloon replaces the one before it, so one after the other would show only the last).
    void alerts_of_one_refresh_share_a_balloon()
    {
        Env env({QStringLiteral("600519")}, 60000);
        // Both conditions already hold at the first refresh: 9.8 is at most 10 and 1512.35 is at
        // least 1500. An alert therefore needs no earlier quote on the other side of its limit to
        // fire.
        auto pingan = std::make_shared<std::atomic<double>>(9.8);
        env.server.route("GET", "/list=*", alert_quotes(pingan));
        env.write_ui_settings(
            "{\"price_alerts\": ["
            "{\"code\": \"600519\", \"name\": \"贵州茅台\", \"condition\": \"price_ge\", \"value\": 1500},"
            "{\"code\": \"000001\", \"name\": \"平安银行\", \"condition\": \"price_le\", \"value\": 10}]}");
        if (QWidget* old = visible_balloon())
            old->hide();
        auto app = env.start();
        QSignalSpy shown(app.get(), &DiduvOzureduApp::tray_message_shown);
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("价格提醒"));
        const QString both =
            QStringLiteral("贵州茅台 价格 ≥ 1500.00（现价 1512.35）\n平安银行 价格 ≤ 10.00（现价 9.80）");
        // The lines follow the order of the alerts in the preferences.
        QCOMPARE(shown.at(0).at(1).toString(), both);
        if (BALLOON_IS_A_WIDGET) {
            QTRY_VERIFY(visible_balloon());
            const QString text = balloon_text(visible_balloon());
            QVERIFY2(text.contains(QStringLiteral("贵州茅台 价格 ≥ 1500.00")) &&
                         text.contains(QStringLiteral("平安银行 价格 ≤ 10.00")),
                     qPrintable(text));
        }
        // A message sent separately for the second alert would arrive during this wait and raise
        // the count to 2.
        QTest::qWait(50);
        QCOMPARE(shown.count(), 1);
    }

    // Saving the settings page applies at once: the next refresh quotes the new stock,
    // and an unchanged alert whose condition still holds does not fire again.
    void saved_alerts_apply_at_once()
    {
        Env env({QStringLiteral("600519")}, 60000);
        // At 9.0 the stored alert fires on the first refresh. It has to be used up before the
        // settings are saved, so that the test can show that saving does not arm it again.
        auto pingan = std::make_shared<std::atomic<double>>(9.0);
        env.server.route("GET", "/list=*", alert_quotes(pingan));
        env.write_ui_settings(
            "{\"price_alerts\": ["
            "{\"code\": \"000001\", \"name\": \"平安银行\", \"condition\": \"price_le\", \"value\": 10}]}");
        auto app = env.start();
        QSignalSpy shown(app.get(), &DiduvOzureduApp::tray_message_shown);
        QTRY_COMPARE(shown.count(), 1);
        QTRY_VERIFY(!app->refresh_running());

        zorvane::test::MessageCatcher messages;
        tray_action(*app, QStringLiteral("设置"))->trigger();
        QTRY_VERIFY(app->settings_dialog());
        auto* editor = app->settings_dialog()->findChild<PriceAlertEditor*>();
        auto* table = editor->findChild<QTableWidget*>(QStringLiteral("AlertTable"));
        editor->findChild<QPushButton*>(QStringLiteral("AlertAddBtn"))->click();
        // Adding a row may leave a cell editor open. It is closed with Escape first, so that its
        // content cannot overwrite the text set on the item below.
        if (QWidget* open = table->indexWidget(table->currentIndex()))
            QTest::keyClick(open, Qt::Key_Escape);
        // Row 0 is the stored alert, so the added one is row 1.
        table->item(1, PriceAlertEditor::COL_STOCK)->setText(QStringLiteral("000002"));
        auto* box = qobject_cast<QComboBox*>(table->cellWidget(1, PriceAlertEditor::COL_CONDITION));
        box->setCurrentIndex(box->findText(QStringLiteral("跌幅 ≥ %")));
        table->item(1, PriceAlertEditor::COL_VALUE)->setText(QStringLiteral("5"));
        // Counted just before the save. As the interval is a minute and the test calls no refresh
        // itself, the one request that follows comes from saving.
        const size_t before = env.quote_requests();
        editor->findChild<QPushButton*>(QStringLiteral("AlertSaveBtn"))->click();
        QTRY_COMPARE(messages.texts(), QStringList{"价格提醒已保存。"});

        QTRY_COMPARE(env.quote_requests(), before + 1);
        QCOMPARE(QString::fromStdString(env.server.requests_to("/list=").back().path),
                 QStringLiteral("/list=sh600519,sz000001,sz000002" INDEX_SYMBOLS));
        QTRY_VERIFY(!app->refresh_running());
        QTRY_COMPARE(shown.count(), 2);
        // The price of 7.5 against a previous close of 8.0 is a fall of 0.5 / 8.0 = 6.25%, which
        // reaches the limit of 5.
        QCOMPARE(shown.at(1).at(1).toString(), QStringLiteral("万科Ａ 跌幅 ≥ 5.00%（现价 7.50，-6.25%）"));
        QTest::qWait(50);
        QCOMPARE(shown.count(), 2);  // 平安银行 is still below 10 and stays quiet
        app->settings_dialog()->close();
    }

    // Outside the sessions (Beijing time, whatever the computer's zone) the next refresh
    // waits a minute; inside them, the file's interval. Turned off, always the interval.
    void refresh_follows_the_sessions_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("beijing");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<int>("interval");
        // The moments are given in Shanghai time, whatever zone a row sets, so the same list can
        // run under each computer zone.
        const auto at = [](int day, int h, int m) {
            return QDateTime(QDate(2026, 11, day), QTime(h, m), QTimeZone("Asia/Shanghai"));
        };
        // Repeating the rows under two zones catches a session check that reads the computer's
        // local hour: ten o'clock in Shanghai is two in the morning in UTC.
        for (const QByteArray& zone : {QByteArray("UTC"), QByteArray("America/New_York")}) {
            const auto row = [&](const char* name, const QDateTime& moment, bool slow, int interval) {
                QTest::newRow((zone + ": " + name).constData()) << zone << moment << slow << interval;
            };
            row("Saturday 10:00", at(28, 10, 0), true, 60000);
            row("Monday 08:00", at(23, 8, 0), true, 60000);
            // 09:15 is before continuous trading starts but must already run at the file's
            // interval.
            row("Monday 09:15", at(23, 9, 15), true, 3000);
            row("Monday 11:45", at(23, 11, 45), true, 60000);
            row("Monday 12:59", at(23, 12, 59), true, 60000);
            row("Monday 14:59", at(23, 14, 59), true, 3000);
            row("Monday 15:01", at(23, 15, 1), true, 60000);
            // With the preference off the same closed moments as above expect 3000, so the
            // difference comes from the setting and not from the time.
            row("preference off, Saturday", at(28, 10, 0), false, 3000);
            row("preference off, Monday 15:01", at(23, 15, 1), false, 3000);
        }
    }
    void refresh_follows_the_sessions()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, beijing);
        QFETCH(bool, slow);
        QFETCH(int, interval);
        const QByteArray saved_tz = qgetenv("TZ");
        // The guard also restores the zone when a check fails and leaves the function early. It is
        // declared before the environment and the app, so it runs after both have been destroyed.
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", saved_tz);
            tzset();
        });
        qputenv("TZ", zone);
        // tzset() makes the C library take up the changed variable, which it may otherwise have
        // read already.
        tzset();
        // Has to follow the zone change, because toLocalTime() converts with the zone in force at
        // that moment.
        m_clock->set(beijing.toLocalTime());

        // 3000 is the file's interval. A row that expects 60000 therefore shows that the slower
        // pace came from the session check.
        Env env({QStringLiteral("600519")}, 3000);
        env.server.route("GET", "/list=*", moutai_reply());
        if (!slow)
            env.write_ui_settings("{\"pause_outside_sessions\": false}");
        auto app = env.start();
        QTRY_VERIFY(app->refresh_timer()->isActive());
        QTRY_COMPARE(env.quote_requests(), size_t(1));  // a refresh at start-up whatever the time
        QCOMPARE(app->refresh_timer()->interval(), interval);
    }

    // "隐私模式" hides every amount of ball, panel and tooltip at once (the ball shows the
    // day's change in percent), keeps prices, and is still on after a restart.
    void privacy_mode_from_the_tray()
    {
        Env env({QStringLiteral("600519")}, 60000);
        env.server.route_sequence("GET", "/list=*", {moutai_reply(), Reply::text("busy", 500)});
        auto app = env.start();
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1234.56"));
        HoldingsPanel* panel = app->panel();
        // The signal is sent by hand, so the preview opens without moving the real pointer.
        emit app->ball()->hover_entered();
        QVERIFY(panel->isVisible());
        QAction* privacy = tray_action(*app, QStringLiteral("隐私模式"));
        QVERIFY(privacy);
        QVERIFY(privacy->isCheckable());
        QVERIFY(!privacy->isChecked());

        privacy->trigger();
        // 100 shares, previous close 1500.00: yesterday 150000.00; today +1234.56 → +0.82 %.
        QCOMPARE(app->ball()->text(), QStringLiteral("+0.82%"));
        QCOMPARE(app->ball()->text_color(), QColor(up_color()));
        QCOMPARE(app->tray()->toolTip(), QStringLiteral("今日盈亏: ****"));
        QCOMPARE(panel->today_pnl_label()->text(), QStringLiteral("****"));
        QCOMPARE(panel->position_pnl_label()->text(), QStringLiteral("****"));
        // The price stays readable, rounded from 1512.3456, and so does the percentage in column
        // 4, while the amount in column 3 is masked.
        QCOMPARE(panel->table()->item(0, 1)->text(), QStringLiteral("1512.35"));
        QCOMPARE(panel->table()->item(0, 3)->text(), QStringLiteral("****"));
        QCOMPARE(panel->table()->item(0, 4)->text(), QStringLiteral("+0.82%"));
        // Read from the file and not from the app, to show that the choice is stored at the toggle
        // and not at exit.
        QCOMPARE(test::json_text(load_ui_settings(*app->ui_settings_path())["privacy_mode"]), QStringLiteral("true"));

        // An outage line keeps the amount hidden.
        app->refresh();
        QTRY_VERIFY(app->ball()->is_stale());
        QCOMPARE(app->tray()->toolTip().section(u'\n', 0, 0), QStringLiteral("今日盈亏: ****"));
        QCOMPARE(app->ball()->text(), QStringLiteral("+0.82%"));

        // The first app must be gone before the second starts on the same files, as in a real
        // restart.
        app.reset();
        env.server.route("GET", "/list=*", moutai_reply());
        auto again = env.start();
        QTRY_COMPARE(again->ball()->text(), QStringLiteral("+0.82%"));
        QCOMPARE(again->tray()->toolTip(), QStringLiteral("今日盈亏: ****"));
        QAction* still = tray_action(*again, QStringLiteral("隐私模式"));
        QVERIFY(still->isChecked());
        QCOMPARE(again->panel()->table()->item(0, 2)->text(), QStringLiteral("****"));

        // The amounts return at once from the snapshot already held, so these checks need no
        // refresh and no waiting.
        still->trigger();
        QCOMPARE(again->ball()->text(), QStringLiteral("+1234.56"));
        QCOMPARE(again->tray()->toolTip(), QStringLiteral("今日盈亏: +1,234.56"));
        QCOMPARE(again->panel()->today_pnl_label()->text(), QStringLiteral("+1,234.56"));
        QVERIFY(!get_privacy_mode(*again->ui_settings_path()));
    }

    void slow_refresh_starts_no_second_worker()
    {
        Env env({QStringLiteral("600519")}, 100);
        Reply slow = moutai_reply();
        // The answer takes 15 times the interval of 100 ms, so several timer ticks fall due while
        // the first request is still open.
        slow.delay_ms = 1500;
        env.server.route("GET", "/list=*", slow);
        auto app = env.start();
        QCOMPARE(app->refresh_timer()->interval(), 100);
        QTRY_VERIFY(app->refresh_running());
        // Several ticks pass while the first answer is on its way; each is dropped.
        QTest::qWait(700);
        // A refresh asked for directly is dropped in the same way as a timer tick, so the count
        // below stays at 1.
        app->refresh();
        QCOMPARE(env.quote_requests(), size_t(1));
        QVERIFY(app->refresh_running());
        QTRY_COMPARE_WITH_TIMEOUT(app->ball()->text(), QStringLiteral("+1234.56"), 5000);
        // After the answer the next tick starts the next refresh.
        QTRY_COMPARE_WITH_TIMEOUT(env.quote_requests(), size_t(2), 5000);
    }

    void reload_takes_the_new_interval()
    {
        Env env({QStringLiteral("600519")}, 5000);
        env.server.route("GET", "/list=*", moutai_reply());
        auto app = env.start();
        QCOMPARE(app->refresh_timer()->interval(), 5000);
        QTRY_COMPARE(app->ball()->text(), QStringLiteral("+1234.56"));

        env.write(holdings_json({QStringLiteral("600519"), QStringLiteral("000001")}, 7000));
        tray_action(*app, QStringLiteral("重新加载持仓"))->trigger();
        // Compared without polling: the reload sets the new interval before the menu action
        // returns.
        QCOMPARE(app->refresh_timer()->interval(), 7000);
        QVERIFY(app->refresh_timer()->isActive());
        QTRY_COMPARE(env.quote_requests(), size_t(2));
        QCOMPARE(QString::fromStdString(env.server.requests_to("/list=").at(1).path),
                 QStringLiteral("/list=sh600519,sz000001" INDEX_SYMBOLS));
        // The reply still holds only the first stock. The second one gets a row all the same, so a
        // holding without a quote does not vanish from the panel.
        QTRY_COMPARE(app->panel()->table()->rowCount(), 2);

        // A broken file changes nothing and starts no refresh.
        env.write("{\"holdings\": [,]}");
        app->reload_holdings();
        QCOMPARE(app->refresh_timer()->interval(), 7000);
        // The two holdings read before stay in force, because a failed reload must not empty the
        // account.
        QCOMPARE(app->provider()->get_holdings().size(), 2);
        // The 200 ms are short against the interval of 7000 ms, so an extra request in this time
        // would come from the reload and not from the timer.
        QTest::qWait(200);
        QCOMPARE(env.quote_requests(), size_t(2));
        QVERIFY(!visible_balloon() || !balloon_text(visible_balloon()).contains(QStringLiteral("刷新失败")));
    }

    void intervals_of_zero_or_below_use_the_default()
    {
        // The limit is zero: 0 and negative values become 3000, while a positive value such as
        // 1500 passes unchanged. The app started with 0 shows that the timer gets its interval by
        // the same rule.
        QCOMPARE(effective_refresh_interval(0), 3000);
        QCOMPARE(effective_refresh_interval(-5), 3000);
        QCOMPARE(effective_refresh_interval(1500), 1500);
        Env env({}, 0);
        auto app = env.start();
        QCOMPARE(app->refresh_timer()->interval(), 3000);
    }

    void preview_follows_the_pointer()
    {
        Env env;
        auto app = env.start();
        FloatingBall* ball = app->ball();
        HoldingsPanel* panel = app->panel();
        QVERIFY(QTest::qWaitForWindowExposed(ball));

        emit ball->hover_entered();
        QVERIFY(panel->isVisible());
        QVERIFY(!app->panel_mode());
        // The preview stands to the left of the ball with 8 px between them and the top edges
        // level.
        QCOMPARE(panel->pos(), QPoint(ball->x() - panel->width() - 8, ball->y()));
        QVERIFY(QTest::qWaitForWindowExposed(panel));

        // The pointer went over to the panel: the preview stays.
        QCursor::setPos(panel->mapToGlobal(QPoint(20, 20)));
        // The window system reports the new pointer position with some delay, so it is polled
        // before the leave signal is sent.
        QTRY_VERIFY(panel->cursor_over_panel());
        emit ball->hover_left();
        // 400 ms is well past the hide delay of 120 ms, so a panel still visible now was kept on
        // purpose and is not merely waiting to hide.
        QTest::qWait(400);
        QVERIFY(panel->isVisible());

        // The pointer left both: the panel hides 120 ms after the last leave signal.
        QCursor::setPos(POINTER_PARK);
        QTRY_VERIFY(!panel->cursor_over_panel());
        emit panel->hover_left();
        // Right after the signal the panel must still be there: the delay is what lets the pointer
        // cross the gap between the two windows.
        QVERIFY(panel->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 2000);
        QVERIFY(ball->isVisible());
        QVERIFY(!app->panel_mode());
    }

    void preview_stays_while_the_pointer_is_on_the_ball()
    {
        Env env;
        auto app = env.start();
        FloatingBall* ball = app->ball();
        QVERIFY(QTest::qWaitForWindowExposed(ball));
        emit ball->hover_entered();
        QCursor::setPos(ball->mapToGlobal(QPoint(38, 38)));
        QTRY_VERIFY(ball->cursor_over_ball());
        // This time the leave signal comes from the panel while the pointer rests on the ball. The
        // decision depends on where the pointer is, not on which window it left.
        emit app->panel()->hover_left();
        QTest::qWait(400);
        QVERIFY(app->panel()->isVisible());
    }

    void preview_follows_a_dragged_ball()
    {
        Env env;
        auto app = env.start();
        FloatingBall* ball = app->ball();
        emit ball->hover_entered();
        ball->move(ball->pos() + QPoint(-100, 50));
        // The signal is sent by hand as a drag would send it, and it makes the app remember the
        // place and take the preview along.
        emit ball->moved();
        QCOMPARE(app->last_ball_pos(), std::optional<QPoint>(ball->pos()));
        QCOMPARE(app->panel()->pos(), QPoint(ball->x() - app->panel()->width() - 8, ball->y()));

        // Without a preview only the position is remembered.
        app->panel()->hide();
        const QPoint panel_at = app->panel()->pos();
        ball->move(ball->pos() + QPoint(30, 0));
        emit ball->moved();
        QCOMPARE(app->last_ball_pos(), std::optional<QPoint>(ball->pos()));
        QCOMPARE(app->panel()->pos(), panel_at);
    }

    // Each row names the side the panel must take and whether it must move up. A ball 100 px from
    // the left edge has too little room there for the panel and the gap, so the panel goes to the
    // right.
    void panel_placement_data()
    {
        // Ball positions relative to the available area; "L"/"T" from the left/top,
        // "B" the rows above the bottom edge, "M" the middle.
        QTest::addColumn<QString>("x_ref");
        QTest::addColumn<int>("x_off");
        QTest::addColumn<QString>("y_ref");
        QTest::addColumn<int>("y_off");
        QTest::addColumn<bool>("to_the_right");
        QTest::addColumn<bool>("lifted");
        QTest::newRow("middle") << "M" << 0 << "M" << 0 << false << false;
        QTest::newRow("left edge") << "L" << 0 << "M" << 0 << true << false;
        QTest::newRow("just too close to the left") << "L" << 100 << "T" << 0 << true << false;
        QTest::newRow("near the bottom") << "M" << 0 << "B" << 40 << false << true;
        QTest::newRow("bottom-left corner") << "L" << 0 << "B" << 50 << true << true;
    }

    void panel_placement()
    {
        QFETCH(QString, x_ref);
        QFETCH(int, x_off);
        QFETCH(QString, y_ref);
        QFETCH(int, y_off);
        QFETCH(bool, to_the_right);
        QFETCH(bool, lifted);
        Env env;
        auto app = env.start();
        FloatingBall* ball = app->ball();
        HoldingsPanel* panel = app->panel();
        const QRect area = available_area();
        // The last row inside the area, the same value as area.bottom().
        const int bottom = area.top() + area.height() - 1;
        // The middle ignores the offsets, which is why those rows carry 0.
        const int x = x_ref == u"L" ? area.left() + x_off : area.center().x();
        const int y = y_ref == u"T" ? area.top() + y_off : (y_ref == u"B" ? bottom - y_off : area.center().y());
        ball->move(x, y);
        app->_position_panel_near_ball();
        // 8 px between the two windows on either side.
        const int want_x = to_the_right ? ball->x() + ball->width() + 8 : x - panel->width() - 8;
        // A lifted panel ends just above the area's last row. In the other cases it keeps the
        // ball's height.
        const int want_y = lifted ? bottom - panel->height() : y;
        QCOMPARE(panel->pos(), QPoint(want_x, want_y));
        QVERIFY(panel->y() >= area.top());
    }

    void pinning_and_returning_to_the_ball()
    {
        Env env;
        auto app = env.start();
        FloatingBall* ball = app->ball();
        HoldingsPanel* panel = app->panel();
        const QRect area = available_area();

        // Double click: the panel stands where the preview would.
        const QPoint ball_at = ball->pos();
        emit ball->double_clicked();
        QVERIFY(app->panel_mode());
        QVERIFY(!ball->isVisible());
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->pos(), QPoint(ball_at.x() - panel->width() - 8, ball_at.y()));
        QCOMPARE(app->last_ball_pos(), std::optional<QPoint>(ball_at));

        // While pinned, hovering means nothing.
        emit ball->hover_left();
        emit panel->hover_left();
        emit ball->hover_entered();
        QTest::qWait(400);
        QVERIFY(panel->isVisible());
        QVERIFY(!ball->isVisible());

        // "显示面板" again places the panel beside the hidden ball's last position.
        panel->move(300, 300);
        tray_action(*app, QStringLiteral("显示面板"))->trigger();
        QCOMPARE(panel->pos(), QPoint(ball_at.x() - panel->width() - 8, ball_at.y()));

        // The user drags the pinned panel near the left edge and presses "悬浮球": the
        // ball appears at the panel's corner, snapped to the edge.
        panel->move(area.left() + 15, area.center().y());
        panel->ball_button()->click();
        QVERIFY(!app->panel_mode());
        QVERIFY(!panel->isVisible());
        QVERIFY(ball->isVisible());
        // The panel's corner was 15 px from the left edge, near enough for the snap. Only x
        // changes, and the height stays that of the panel.
        QCOMPARE(ball->pos(), QPoint(area.left(), area.center().y()));
        QCOMPARE(app->last_ball_pos(), std::optional<QPoint>(ball->pos()));
    }

    void tray_icon_clicks()
    {
        Env env;
        auto app = env.start();
        FloatingBall* ball = app->ball();
        HoldingsPanel* panel = app->panel();

        // Not pinned: a click only brings the ball forward.
        const QPoint ball_at = ball->pos();
        emit app->tray()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(ball->isVisible());
        QCOMPARE(ball->pos(), ball_at);
        QVERIFY(!app->panel_mode());

        // Pinned: a click returns to the ball where the panel stands.
        tray_action(*app, QStringLiteral("显示面板"))->trigger();
        QVERIFY(app->panel_mode());
        // Of the activation kinds tried here, Trigger alone leaves the pinned panel. The context
        // menu request and the double click must change nothing.
        emit app->tray()->activated(QSystemTrayIcon::Context);
        emit app->tray()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(app->panel_mode());
        panel->move(400, 200);
        emit app->tray()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!app->panel_mode());
        QVERIFY(!panel->isVisible());
        QVERIFY(ball->isVisible());
        // (400, 200) is far enough from the edges that the ball stays exactly at the panel's
        // corner without snapping.
        QCOMPARE(ball->pos(), QPoint(400, 200));
    }

    void show_ball_entry_moves_the_ball_to_the_panel()
    {
        Env env;
        auto app = env.start();
        FloatingBall* ball = app->ball();
        HoldingsPanel* panel = app->panel();
        // After a preview, "显示悬浮球" puts the ball where the panel last stood.
        emit ball->hover_entered();
        // Read before the menu action, which hides the panel.
        const QPoint panel_at = panel->pos();
        tray_action(*app, QStringLiteral("显示悬浮球"))->trigger();
        QVERIFY(!panel->isVisible());
        QVERIFY(ball->isVisible());
        QCOMPARE(ball->pos(), panel_at);
        QCOMPARE(app->last_ball_pos(), std::optional<QPoint>(panel_at));
    }

    // Back from the pinned panel (its "悬浮球" button, the tray's "显示悬浮球") the ball's new
    // place is remembered as after a drag, and the next start puts the ball there.
    void place_is_stored_when_the_ball_returns_data()
    {
        QTest::addColumn<bool>("from_tray");
        QTest::newRow("悬浮球 button") << false;
        QTest::newRow("显示悬浮球") << true;
    }

    void place_is_stored_when_the_ball_returns()
    {
        QFETCH(bool, from_tray);
        Env env;
        auto app = env.start();
        const QString settings = *app->ui_settings_path();
        HoldingsPanel* panel = app->panel();
        tray_action(*app, QStringLiteral("显示面板"))->trigger();
        QVERIFY(app->panel_mode());
        const QRect area = available_area();
        // The corner lies well inside the area, so no snap alters it and the stored point can be
        // compared exactly.
        const QPoint corner(area.left() + 200, area.top() + 120);
        panel->place_at(corner);
        // Pinning the panel and moving it store nothing. The place found below was therefore
        // written by the return to the ball.
        QVERIFY(!get_ball_position(settings));
        if (from_tray)
            tray_action(*app, QStringLiteral("显示悬浮球"))->trigger();
        else
            panel->ball_button()->click();
        QVERIFY(!app->panel_mode());
        QCOMPARE(app->ball()->place(), corner);
        const std::optional<BallPlace> stored = get_ball_position(settings);
        QVERIFY(stored);
        QCOMPARE(stored->point, corner);

        // The second start must read the place from the file, since the first app with its
        // remembered position is gone.
        app.reset();
        auto again = env.start();
        QCOMPARE(again->ball()->place(), corner);
    }

    // A right click on the ball opens the tray's menu at the cursor.
    void right_click_on_the_ball_opens_the_tray_menu()
    {
        Env env;
        auto app = env.start();
        FloatingBall* ball = app->ball();
        QVERIFY(QTest::qWaitForWindowExposed(ball));
        QMenu* menu = app->tray()->contextMenu();
        QVERIFY(menu);
        QVERIFY(!menu->isVisible());
        // The event carries the point twice, in the ball's coordinates and on the screen. The
        // screen point is the one that tells where the menu should open.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(38, 38), ball->mapToGlobal(QPoint(38, 38)));
        QApplication::sendEvent(ball, &event);
        QTRY_VERIFY(menu->isVisible());
        // The menu's corner is at the cursor, so one pixel further right and down must lie inside
        // it.
        QVERIFY(menu->geometry().contains(ball->mapToGlobal(QPoint(38, 38)) + QPoint(1, 1)));
        menu->hide();
    }

    // A drag ends with the ball's snapped place in the preferences; the next start puts
    // the ball there. Moving alone stores nothing.
    void ball_place_survives_a_restart()
    {
        Env env;
        auto app = env.start();
        FloatingBall* ball = app->ball();
        QVERIFY(QTest::qWaitForWindowExposed(ball));
        const QString settings = *app->ui_settings_path();
        const QRect area = available_area();
        // To 10 px from the left edge, 150 px below the top: the release snaps it left.
        const QPoint grip(38, 38);
        // The way from the ball's present corner to the target corner. The drag moves the window
        // by the same amount as the pointer, so this is also the pointer's way.
        const QPoint travel(area.left() + 10 - ball->x(), area.top() + 150 - ball->y());
        QTest::mousePress(ball, Qt::LeftButton, {}, grip);
        // Mouse positions are relative to the ball, so the move goes to the grip plus the way.
        // Once the ball has followed, the pointer is over the grip again, which is why the release
        // uses the plain grip.
        QTest::mouseMove(ball, grip + travel);
        QCOMPARE(ball->pos(), QPoint(area.left() + 10, area.top() + 150));
        // During the drag nothing is stored yet; the place is written on release, after the snap.
        QVERIFY(!get_ball_position(settings));
        QTest::mouseRelease(ball, Qt::LeftButton, {}, grip);
        const QPoint snapped(area.left(), area.top() + 150);
        QCOMPARE(ball->pos(), snapped);
        const std::optional<BallPlace> stored = get_ball_position(settings);
        QVERIFY(stored);
        QCOMPARE(stored->point, snapped);
        // The screen's name is stored with the point, because a start accepts the place only if
        // that screen is present.
        QCOMPARE(stored->screen, QGuiApplication::primaryScreen()->name());

        app.reset();
        auto again = env.start();
        QCOMPARE(again->ball()->pos(), snapped);
        QCOMPARE(again->last_ball_pos(), std::optional<QPoint>(snapped));
    }

    // A stored place is used only on a screen that is present, inside its available area;
    // anything else starts the ball at the centre as before.
    void stored_ball_place_needs_its_screen_data()
    {
        // The place is the primary screen's (or the named one) at an offset from the
        // available area's corner, unless `raw` gives the whole entry as written.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("used");
        QTest::newRow("inside") << QString() << QPoint(200, 130) << QByteArray() << true;
        QTest::newRow("another screen") << "HDMI-9" << QPoint(200, 130) << QByteArray() << false;
        QTest::newRow("left of every screen") << QString() << QPoint(-3000, 130) << QByteArray() << false;
        QTest::newRow("below every screen") << QString() << QPoint(200, 9000) << QByteArray() << false;
        QTest::newRow("x is text") << QString() << QPoint() << QByteArray(R"({"screen": "%1", "x": "200", "y": 130})")
                                   << false;
        QTest::newRow("a list") << QString() << QPoint() << QByteArray("[200, 130]") << false;
    }

    void stored_ball_place_needs_its_screen()
    {
        QFETCH(QString, screen);
        QFETCH(QPoint, offset);
        QFETCH(QByteArray, raw);
        QFETCH(bool, used);
        const QRect area = available_area();
        const QString name = screen.isEmpty() ? QGuiApplication::primaryScreen()->name() : screen;
        const QPoint place = area.topLeft() + offset;
        // The entry is put into the preferences without quotes around it, so a row can supply an
        // object or a list. The %1 in a raw entry receives the screen's name, so that row fails
        // for its text value and not for an unknown screen.
        const QString entry =
            raw.isEmpty()
                ? QStringLiteral(R"({"screen": "%1", "x": %2, "y": %3})").arg(name).arg(place.x()).arg(place.y())
                : QString::fromUtf8(raw).arg(name);
        Env env;
        env.write_ui_settings(QStringLiteral(R"({"theme": "dark", "ball_position": %1})").arg(entry).toUtf8());
        auto app = env.start();
        const QPoint centre = area.center();
        // A rejected place leads to the same centred start as no place at all.
        const QPoint want = used ? place : QPoint(centre.x() - 38, centre.y() - 38);
        QCOMPARE(app->ball()->pos(), want);
        QCOMPARE(app->last_ball_pos(), std::optional<QPoint>(want));
    }

    void theme_changes_reach_every_window()
    {
        Env env;
        auto app = env.start();
        // A loss is shown first, so that the text colour checked below is the loss colour and must
        // be taken from the light theme.
        app->ball()->update_pnl(-12.0);
        app->_on_theme_changed(QStringLiteral("light"));
        QCOMPARE(current_theme().name, QStringLiteral("light"));
        QCOMPARE(app->ball()->fill_color(), LIGHT.ball_fill.color());
        QCOMPARE(app->ball()->text_color(), QColor(down_color()));
        QVERIFY(app->panel()->styleSheet().contains(LIGHT.panel));
        // The application palette has to follow as well, because windows without a style sheet of
        // their own take their colours from it.
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(LIGHT.panel));

        // A system switch matters only while the preference is "system".
        app->_on_system_theme_changed();
        QCOMPARE(current_theme_pref(), QStringLiteral("light"));
    }

    void stored_theme_applies_at_start()
    {
        Env env;
        // This first app is started just to learn the path of the preferences. It is destroyed
        // before the second one starts.
        auto probe = env.start();
        set_theme_pref(*probe->ui_settings_path(), QStringLiteral("light"));
        probe.reset();
        // The process is set back to dark, so the light theme found below can only come from the
        // stored preference.
        set_theme(QStringLiteral("dark"));
        auto app = env.start();
        QCOMPARE(current_theme().name, QStringLiteral("light"));
        QCOMPARE(app->ball()->fill_color(), LIGHT.ball_fill.color());
    }

    void quitting_while_a_refresh_runs_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("panel close button") << "panel";
        QTest::newRow("tray exit") << "tray";
    }

    void quitting_while_a_refresh_runs()
    {
        QFETCH(QString, how);
        Env env({QStringLiteral("600519")});
        Reply stuck = moutai_reply();
        // 20 s is far longer than the test may take, so the refresh is certain to be open when the
        // app quits.
        stuck.delay_ms = 20000;
        env.server.route("GET", "/list=*", stuck);
        auto app = env.start();
        // Waits until the server has received the request, so the worker is waiting for an answer
        // and not still on its way to asking.
        QTRY_COMPARE(env.quote_requests(), size_t(1));
        QVERIFY(app->refresh_running());

        // Runs inside the event loop entered below. With the app as context object the timer would
        // be dropped if the app were destroyed first.
        QTimer::singleShot(50, app.get(), [&app, how] {
            if (how == u"panel")
                app->panel()->close_button()->click();
            else
                tray_action(*app, QStringLiteral("退出"))->trigger();
        });
        QSignalSpy about_to_quit(qApp, &QCoreApplication::aboutToQuit);
        // exec() returns once the chosen control has ended the loop, and 0 means an ordinary exit.
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(about_to_quit.count(), 1);

        // The worker gives up its transfer at once; tearing down does not wait for the
        // server's 20 s.
        QElapsedTimer clock;
        // Timing starts after the event loop has ended, so it covers just the destruction of the
        // app, where the running worker has to be stopped.
        clock.start();
        app.reset();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }
};

// Creates the application object and runs the private slots in the order of their declaration. The
// moc include after it is needed because the class with Q_OBJECT is defined in a source file and
// not in a header.
QTEST_MAIN(TestController)
#include "tst_controller.moc"
