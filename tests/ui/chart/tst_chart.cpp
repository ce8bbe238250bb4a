/*
 * Drives the intraday chart window against a fake market server and checks header figures,
 * colours, bars, messages and painted pixels. Tests with a server set its replies, call
 * show_holding() or _reload(), wait for the window's workers and then read labels and canvas;
 * others hand a result straight to _on_ok() or _on_err() with a generation number. The endpoints,
 * the theme and the privacy switch are shared by the whole program, so FakeMarket and cleanup()
 * put them back. A FakeMarket is declared before the window that uses it: the window and its
 * fetches then end first.
 */
#include "fake_server.h"
#include "picture.h"
#include "test_env.h"

#include "net/endpoints.h"
#include "market/quote.h"
#include "storage/ui_settings.h"
#include "ui/chart/chart.h"
#include "ui/common/styles.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
#include <QtTest>
#include <map>
#include <mutex>

using namespace zorvane;
using test::FakeServer;
using test::RecordedRequest;
using test::Reply;

namespace {

// Used both to register the route and to count requests, so the two cannot drift apart.
const std::string TRENDS_PATH = "/api/qt/stock/trends2/get";
const std::string TENCENT_PATH = "/appstock/app/minute/query";

// Two stocks, so that a test can switch from one to the other. The fake server keeps their answers
// apart by the identifiers derived from each.
const Holding MOUTAI(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 100, 1500.0);
const Holding PINGAN(QStringLiteral("000001"), QStringLiteral("平安银行"), 1000, 10.0);

// The window's own wording for an HTTP error. The failure tests join it with the names of the
// sources, so the expected text also fixes the order in which they are listed.
const QString HTTP_503 = QStringLiteral("服务器返回错误 503");
const QString HTTP_502 = QStringLiteral("服务器返回错误 502");
// The header quote after Sina's failure: the fall-back sources are not served here.
const QString QUOTE_FALLBACKS_404 = QStringLiteral("；腾讯：服务器返回错误 404；东方财富：服务器返回错误 404");

// One bar per minute from `from` to `to` (HH:MM, inclusive), prices from `price(i)`.
QList<MinuteBar> minutes(const QString& from, const QString& to, const std::function<double(int)>& price)
{
    QList<MinuteBar> bars;
    // Both ends are included: 09:30 to 11:30 gives 121 bars. If `to` lies before `from` the list
    // is empty. `to` has to be earlier than 23:59, since QTime starts again at 00:00 after it and
    // the loop condition would hold for good.
    const QTime end = QTime::fromString(to, QStringLiteral("HH:mm"));
    int i = 0;
    for (QTime t = QTime::fromString(from, QStringLiteral("HH:mm")); t <= end; t = t.addSecs(60), ++i) {
        // Whole fen, as the services send them.
        const double p = std::round(price(i) * 100) / 100;
        bars.append(MinuteBar(t.toString(QStringLiteral("HH:mm")), p, p));
    }
    return bars;
}

// A trading day's minutes: the morning session, the afternoon up to `until`.
QList<MinuteBar> session(const std::function<double(int)>& price, const QString& until = QStringLiteral("15:00"))
{
    QList<MinuteBar> bars = minutes(QStringLiteral("09:30"), QStringLiteral("11:30"), price);
    // The index goes on over the lunch break: the 121 morning bars use 0 to 120, so 13:01 gets
    // price(121) and the curve has no jump. With the afternoon to 15:00, 120 bars, the day has
    // 241.
    const int morning = int(bars.size());
    // `until` cuts the afternoon only. A time before 13:01 adds nothing here and leaves the
    // morning whole, so session(price, "11:00") still runs to 11:30.
    bars += minutes(QStringLiteral("13:01"), until, [&](int i) { return price(morning + i); });
    return bars;
}

// A trends2 answer; a previous close of 0 leaves "preClose" out.
Reply trends_reply(const QList<MinuteBar>& bars, double prev_close, int delay_ms = 0)
{
    // A bar of 10 with volume 300 becomes "2025-05-13
    // 09:30,10.00,10.00,10.00,10.00,300,1000.00,10.000": the one price fills four fields, and the
    // amount is the same in each line.
    QStringList entries;
    for (const MinuteBar& b : bars) {
        entries << QStringLiteral("\"2025-05-13 %1,%2,%2,%2,%2,%3,1000.00,%4\"")
                       .arg(b.time)
                       .arg(b.price, 0, 'f', 2)
                       .arg(b.volume)
                       .arg(b.avg_price, 0, 'f', 3);
    }
    // arg() writes a double with six significant digits here, enough for closes such as 1500 or
    // 10.4. A longer value would be rounded.
    const QString close = prev_close > 0 ? QStringLiteral("\"preClose\":%1,").arg(prev_close) : QString();
    Reply r =
        Reply::json(QStringLiteral("{\"rc\":0,\"data\":{%1\"trends\":[%2]}}").arg(close, entries.join(u',')).toUtf8());
    // The delay keeps a fetch under way long enough for a test to switch stocks, tick, close the
    // window or quit in the meantime.
    r.delay_ms = delay_ms;
    return r;
}

// A Sina hq line: name, open, previous close, price, high, low, then zeros.
QString sina_line(const QString& symbol, const QString& name, double open, double prev, double price, double high,
                  double low)
{
    QStringList f{name,
                  QString::number(open),
                  QString::number(prev),
                  QString::number(price),
                  QString::number(high),
                  QString::number(low)};
    // Six fields are given and 27 zeros added, so the line has 33 fields, as many as a full answer
    // is padded to here.
    while (f.size() < 33)
        f << QStringLiteral("0");
    return QStringLiteral("var hq_str_%1=\"%2\";\n").arg(symbol, f.join(u','));
}

// Every finance host on one fake server: trends2 answers per secid, quotes per symbol,
// Tencent failing unless told otherwise.
class FakeMarket {
public:
    FakeMarket()
    {
        // A stock without a stored answer gets a 404, so a test that sets no minutes tests their
        // failure.
        server.route("GET", TRENDS_PATH, [this](const RecordedRequest& r) {
            std::lock_guard lock(m_mutex);
            const auto it = m_trends.find(r.param("secid"));
            return it == m_trends.end() ? Reply::text("no such stock", 404) : it->second;
        });
        server.route("GET", TENCENT_PATH, [this](const RecordedRequest&) {
            std::lock_guard lock(m_mutex);
            return m_tencent;
        });
        server.route("GET", "/list=*", [this](const RecordedRequest& r) {
            std::lock_guard lock(m_mutex);
            // A failure set with fail_quotes() goes before the stored lines and is not taken back
            // for the life of this object.
            if (m_quote_failure)
                return *m_quote_failure;
            QString body;
            for (const auto& [symbol, line] : m_quotes) {
                // The request's path contains the symbols it asks for. A line is added for each
                // stored symbol found there, so one answer can hold several stocks.
                if (r.path.find(symbol) != std::string::npos)
                    body += line;
            }
            // For an unknown symbol the status is still a success and the body holds an empty
            // quote. The window reports this as a missing quote, not as a server error.
            return Reply::gbk(body.isEmpty() ? QStringLiteral("var hq_str_none=\"\";\n") : body);
        });
        // Done last, when the routes exist: from here on fetches go to this server.
        set_endpoints(test::endpoints_at(server.base_url()));
    }
    // The endpoints are global, so the next test must not be left pointing at a server that is
    // gone.
    ~FakeMarket() { set_endpoints(Endpoints::defaults()); }

    // The key must be the same text the request sends as its secid parameter, so it is derived
    // from the holding and not written out in the tests.
    void set_trends(const Holding& h, const Reply& reply)
    {
        std::lock_guard lock(m_mutex);
        m_trends[h.eastmoney_secid().toStdString()] = reply;
    }
    // The name in the line is the holding's own, so the window title stays the same when the quote
    // arrives.
    void set_quote(const Holding& h, double open, double prev, double price, double high, double low)
    {
        std::lock_guard lock(m_mutex);
        m_quotes[h.sina_symbol().toStdString()] = sina_line(h.sina_symbol(), h.name, open, prev, price, high, low);
    }
    void fail_quotes(const Reply& reply)
    {
        std::lock_guard lock(m_mutex);
        m_quote_failure = reply;
    }
    void set_tencent(const Reply& reply)
    {
        std::lock_guard lock(m_mutex);
        m_tencent = reply;
    }
    size_t trends_requests() const { return server.requests_to(TRENDS_PATH).size(); }

    // Public because one test looks at the quote requests directly.
    FakeServer server;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_trends;
    std::map<std::string, QString> m_quotes;
    std::optional<Reply> m_quote_failure;
    // With Tencent failing by default, a failure of the trends2 answer is final unless a test
    // provides the fall-back.
    Reply m_tencent = Reply::text("down", 503);
};

QString text_of(const ChartWindow& w, ChartWindow::Stat s)
{
    return w.stat_label(s)->text();
}

QString color_of(const ChartWindow& w, ChartWindow::Stat s)
{
    return w.stat_label(s)->styleSheet();
}

// The labels' style sheets are compared as whole text, so this must match the window's rule down
// to the space and the semicolon.
QString color_rule(const QString& color)
{
    return QStringLiteral("color: ") + color + u';';
}

QStringList times_of(const QList<MinuteBar>& bars)
{
    QStringList out;
    for (const MinuteBar& b : bars)
        out << b.time;
    return out;
}

QImage save_screenshot(QWidget& w, const QString& name)
{
    // The folder may not exist on the first run. An image that cannot be saved gives a warning
    // only; the pixels are checked in memory and do not depend on the file.
    QDir().mkpath(zorvane::test::screenshot_dir());
    const QImage image = test::picture_of(w);
    if (!image.save((zorvane::test::screenshot_dir() + QLatin1Char('/')) + name + QStringLiteral(".png")))
        qWarning("could not save the screenshot %s", qPrintable(name));
    return image;
}

// What a chart window's picture must show: the theme's chart background between the two
// panes, the price line in `line` (the colour of the last price against the close) over
// the price pane, and every header figure painted.
void verify_chart_picture(ChartWindow& w, const QImage& image, const QString& line)
{
    const ThemeColors& t = current_theme();
    // The layout is in canvas coordinates but the picture shows the whole window, so each
    // rectangle is moved by the canvas's offset before pixels are read. The QVERIFY calls leave
    // only this helper when they fail: the calling slot runs on, although the test is already
    // marked as failed.
    const QPoint origin = w.canvas()->mapTo(&w, QPoint(0, 0));
    const MinuteChartCanvas::Layout lay = w.canvas()->layout();
    // Three pixels below the price pane lies the strip between the panes, where no line or bar
    // should be.
    const QPoint gap = origin + QPoint(lay.price.center().x(), lay.price.bottom() + 3);
    QVERIFY2(test::near_colour(image.pixelColor(gap), QColor(t.chart_bg)),
             qPrintable(test::colour_text(image.pixelColor(gap))));
    // One pixel is taken off at each side to keep the pane's frame out of the count.
    const QRect price = lay.price.adjusted(1, 1, -1, -1).translated(origin);
    // The flat colour is matched by value, within a tolerance of 10, and the up and down colours
    // by hue.
    const int painted = line == COLOR_FLAT ? test::colour_pixels_in(image, price, QColor(line), 10)
                                           : test::hue_pixels_in(image, price, QColor(line));
    QVERIFY2(painted >= 150, qPrintable(QStringLiteral("%1 px of the line's colour").arg(painted)));
    // The statistics run from Open to Percent without a gap, so a plain integer can step through
    // them.
    for (int s = ChartWindow::Open; s <= ChartWindow::Percent; ++s) {
        QLabel* label = w.stat_label(ChartWindow::Stat(s));
        QVERIFY2(test::ink_in(image, test::rect_in(label, &w), QColor(t.chart_bg)) >= 20, qPrintable(label->text()));
    }
}

// Puts the cross-hair on a slot of the time axis, as the mouse would.
void cross_at(MinuteChartCanvas* canvas, int slot)
{
    const auto lay = canvas->layout();
    const QPointF at(lay.x(slot), lay.price.center().y());
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The event is handed to the canvas directly, so the real pointer stays where it is and the
    // test does not depend on it.
    QApplication::sendEvent(canvas, &move);
}

// Waits until every fetch the window started has ended and been released.
#define SETTLE(w) QTRY_COMPARE_WITH_TIMEOUT((w).running_workers(), 0, 15000)

}  // namespace

// Qt Test calls init() before and cleanup() after each test function and each of its data rows.
class TestChart : public QObject {
    Q_OBJECT

private slots:
    void init() { set_theme(QStringLiteral("dark")); }
    // Runs after a failed test as well. The next _data slot is called before the next init(), so
    // this is also the theme in force when it reads up_color() and down_color().
    void cleanup()
    {
        set_theme(QStringLiteral("dark"));
        set_amounts_hidden(false);
    }

    void pnl_color_vs_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("prev");
        QTest::addColumn<QString>("color");
        // Zero stands for an unknown figure on either side, and a negative price cannot be real.
        // None of the three may count as a loss.
        QTest::newRow("value unknown") << 0.0 << 10.0 << COLOR_FLAT;
        QTest::newRow("close unknown") << 10.5 << 0.0 << COLOR_FLAT;
        QTest::newRow("negative") << -1.0 << 10.0 << COLOR_FLAT;
        QTest::newRow("above") << 10.5 << 10.0 << up_color();
        QTest::newRow("below") << 9.5 << 10.0 << down_color();
        QTest::newRow("equal") << 10.0 << 10.0 << COLOR_FLAT;
    }

    void pnl_color_vs()
    {
        QFETCH(double, value);
        QFETCH(double, prev);
        QFETCH(QString, color);
        QCOMPARE(zorvane::pnl_color_vs(value, prev), color);
    }

    void layout()
    {
        ChartWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("ChartWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("分时图"));
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w.size(), QSize(720, 380));
        QCOMPARE(w.styleSheet(), chart_style());
        const QStringList texts{QStringLiteral("今开 —"), QStringLiteral("最高 —"), QStringLiteral("最低 —"),
                                QStringLiteral("现价 —"), QStringLiteral("涨跌 —"), QStringLiteral("涨幅 —")};
        // The index is the Stat value, so the list above also fixes the order: open, high, low,
        // last, change, percent.
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(text_of(w, ChartWindow::Stat(i)), texts.at(i));
            QCOMPARE(w.stat_label(ChartWindow::Stat(i))->objectName(), QStringLiteral("ChartStat"));
        }
        // The caption names what a click would do: while the auction is hidden the button offers
        // to show it, and is checked.
        QCOMPARE(w.auction_button()->text(), QStringLiteral("展开竞价"));
        QVERIFY(w.auction_button()->isChecked());
        QCOMPARE(w.grid_button()->text(), QStringLiteral("线条网格"));
        QVERIFY(w.grid_button()->isChecked());
        QVERIFY(w.canvas()->line_grid());
        QCOMPARE(w.refresh_timer()->interval(), 3000);
        // A window without a stock has nothing to fetch, so the timer is set up but not running.
        QVERIFY(!w.refresh_timer()->isActive());
        QVERIFY(w.isHidden());

        // The header's margins put the first label over the plot's left edge.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPoint label = w.stat_label(ChartWindow::Open)->mapTo(&w, QPoint(0, 0));
        const QPoint plot = w.canvas()->mapTo(&w, w.canvas()->layout().plot.topLeft());
        QCOMPARE(label.x(), plot.x());
    }

    // The header straight from results, without a fetch (no holding, generation 0).
    void header_data()
    {
        QTest::addColumn<QList<MinuteBar>>("bars");
        QTest::addColumn<double>("prev_close");
        QTest::addColumn<std::optional<Quote>>("quote");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("colors");  // high, low, last/change/percent

        // The first bar belongs to the auction before 09:30 and carries the day's highest price,
        // 11.00. The rows below can thus tell whether a figure was taken from the visible bars or
        // from the whole day.
        const QList<MinuteBar> day{MinuteBar(QStringLiteral("09:25"), 11.0), MinuteBar(QStringLiteral("09:30"), 10.2),
                                   MinuteBar(QStringLiteral("10:00"), 9.5), MinuteBar(QStringLiteral("10:30"), 10.1)};
        // After code and name the quote gives price, close, open, high and low. 10.50 against
        // 10.00 is +0.50, or +5.00%; the high lies above the close and the low below it, so the
        // two have different colours.
        QTest::newRow("quote") << day << 10.0
                               << std::optional<Quote>(Quote("600519", "贵州茅台", 10.5, 10.0, 10.1, 10.8, 9.9))
                               << QStringList{"今开 10.10", "最高 10.80", "最低 9.90",
                                              "现价 10.50", "涨跌 +0.50", "涨幅 +5.00%"}
                               << QStringList{up_color(), down_color(), up_color()};
        // Open, high and low missing from the quote come from the shown bars (auction hidden).
        QTest::newRow("quote without open, high, low")
            << day << 10.0 << std::optional<Quote>(Quote("600519", "贵州茅台", 9.8, 10.0, 0, 0, 0))
            << QStringList{"今开 10.20", "最高 10.20", "最低 9.50", "现价 9.80", "涨跌 -0.20", "涨幅 -2.00%"}
            << QStringList{up_color(), down_color(), down_color()};
        // High and low over the whole day, the hidden auction included; open at 09:30.
        QTest::newRow("bars") << day << 10.0 << std::optional<Quote>()
                              << QStringList{"今开 10.20", "最高 11.00", "最低 9.50",
                                             "现价 10.10", "涨跌 +0.10", "涨幅 +1.00%"}
                              << QStringList{up_color(), down_color(), up_color()};
        // A suspended stock's quote has no price: the bars speak.
        QTest::newRow("quote without price")
            << day << 10.0 << std::optional<Quote>(Quote("600519", "贵州茅台", 0, 10.0))
            << QStringList{"今开 10.20", "最高 11.00", "最低 9.50", "现价 10.10", "涨跌 +0.10", "涨幅 +1.00%"}
            << QStringList{up_color(), down_color(), up_color()};
        // With no bar from 09:30 on, the auction itself supplies the open, 10.30 from its first
        // minute. The last price equals the close, so the change has no sign and the flat colour.
        QTest::newRow("auction only") << QList<MinuteBar>{MinuteBar("09:15", 10.3), MinuteBar("09:20", 9.9),
                                                          MinuteBar("09:25", 10.0)}
                                      << 10.0 << std::optional<Quote>()
                                      << QStringList{"今开 10.30", "最高 10.30", "最低 9.90",
                                                     "现价 10.00", "涨跌 0.00",  "涨幅 0.00%"}
                                      << QStringList{up_color(), down_color(), COLOR_FLAT};
        // Without a close neither a change nor a colour can be worked out, and the header shows no
        // figure at all. The empty colour list tells the test to skip those checks.
        QTest::newRow("bars without close")
            << day << 0.0 << std::optional<Quote>()
            << QStringList{"今开 —", "最高 —", "最低 —", "现价 —", "涨跌 —", "涨幅 —"} << QStringList{};
    }

    void header()
    {
        QFETCH(QList<MinuteBar>, bars);
        QFETCH(double, prev_close);
        QFETCH(std::optional<Quote>, quote);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, colors);
        // The header holds prices, a price's change and a percentage: privacy mode, which
        // hides money amounts, leaves every one of them as it is.
        for (const bool hidden : {true, false}) {
            set_amounts_hidden(hidden);
            ChartWindow shown;
            shown._on_ok(bars, prev_close, quote, 0);
            for (int i = 0; i < texts.size(); ++i)
                QCOMPARE(text_of(shown, ChartWindow::Stat(i)), texts.at(i));
        }
        ChartWindow w;
        // Generation 0 is what a new window has before it starts a fetch, so the result is
        // accepted as current.
        w._on_ok(bars, prev_close, quote, 0);
        // The open keeps the muted colour whatever its value; it is not coloured against the
        // close.
        QCOMPARE(color_of(w, ChartWindow::Open), color_rule(current_theme().muted));
        if (!colors.isEmpty()) {
            QCOMPARE(color_of(w, ChartWindow::High), color_rule(colors.at(0)));
            QCOMPARE(color_of(w, ChartWindow::Low), color_rule(colors.at(1)));
            for (auto s : {ChartWindow::Last, ChartWindow::Change, ChartWindow::Percent})
                QCOMPARE(color_of(w, s), color_rule(colors.at(2)));
        }
        // The title takes the name from the quote, and without a quote the part before the bracket
        // stays empty. The dash stands for the code, since no holding was set.
        QCOMPARE(w.windowTitle(), (quote ? quote->name : QString()) + QStringLiteral("(—) - 分时图"));
    }

    void header_amounts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("with_sign");
        QTest::addColumn<QString>("text");
        QTest::newRow("large loss") << -5218600.0 << true << "-5,218,600.00";
        // The sign is added on request only; the thousands separator comes either way.
        QTest::newRow("price in thousands") << 1700.0 << false << "1,700.00";
        QTest::newRow("gain") << 123456.78 << true << "+123,456.78";
        QTest::newRow("below a thousand") << 999.99 << false << "999.99";
        // Three digits after the sign need no separator: the minus must not be counted as a digit,
        // which would give "-,100.00".
        QTest::newRow("three digits, negative") << -100.0 << true << "-100.00";
        QTest::newRow("billions") << 1234567890.5 << false << "1,234,567,890.50";
        // Zero has no sign even when one is asked for.
        QTest::newRow("zero") << 0.0 << true << "0.00";
        // The sign follows the value and not the rounded text, so a loss too small to show still
        // reads as negative.
        QTest::newRow("tiny loss") << -0.001 << true << "-0.00";
    }

    void header_amounts()
    {
        QFETCH(double, value);
        QFETCH(bool, with_sign);
        QFETCH(QString, text);
        QCOMPARE(chart_header_amount(value, with_sign), text);
    }

    void failure_says_what_failed_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one line") << "分时: 网络请求超时（3 秒内没有收到数据）"
                                  << "分时: 网络请求超时（3 秒内没有收到数据）";
        // The plot has room for one line, so it shows the text up to the first line break. The
        // tool tip keeps the whole message.
        QTest::newRow("several lines") << "分时: 服务器返回错误 500\n<html>busy</html>\n"
                                       << "分时: 服务器返回错误 500";
    }

    void failure_says_what_failed()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        ChartWindow fresh;
        fresh.resize(720, 380);
        fresh._on_err(message, 0);
        QCOMPARE(fresh.canvas()->empty_text(), shown);
        QCOMPARE(fresh.stat_label(ChartWindow::Percent)->toolTip(), message);
        QCOMPARE(text_of(fresh, ChartWindow::Percent), QStringLiteral("涨幅 失败"));
        // A failure is neither a gain nor a loss, so the three figures that depend on the last
        // price turn flat.
        for (auto s : {ChartWindow::Last, ChartWindow::Change, ChartWindow::Percent})
            QCOMPARE(color_of(fresh, s), color_rule(COLOR_FLAT));
        // The next good answer replaces the failure with the chart.
        fresh._on_ok(minutes("09:30", "09:40", [](int) { return 10.0; }), 9.9, std::nullopt, 0);
        QVERIFY(fresh.canvas()->failure().isEmpty());
        // 09:30 to 09:40, both included, are 11 minutes.
        QCOMPARE(fresh.canvas()->bars().size(), 11);
    }

    // Both themes: a morning, a full day with the cross-hair, the auction before the open.
    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("scene");
        for (const char* theme : {"dark", "light"}) {
            for (const char* scene : {"morning", "full_day", "auction", "crosshair"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(theme, scene))) << theme << scene;
        }
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, scene);
        set_theme(theme);
        // Prices wander around the close, volume is heavy at the open and the close.
        double sum = 0;
        qint64 total = 0;
        QList<MinuteBar> day;
        // Gives each bar a volume and a running average, sum of price times volume over total
        // volume, in the order the bars are added. The auction therefore has to be added first.
        // The bar itself is a copy, so the list passed in is left alone.
        const auto add = [&](const QList<MinuteBar>& bars) {
            for (MinuteBar b : bars) {
                const int i = int(day.size());
                // The exponential term decays with the bar's number: the first bar has 300 + 2500
                // = 2800. The extra 1500 applies from number 241, and since the full day has 252
                // bars with the auction, that means its last 11.
                b.volume = 300 + qint64(2500 * std::exp(-i / 12.0)) + qint64(400 * std::abs(std::sin(i / 7.0))) +
                           (i > 240 ? 1500 : 0);
                sum += b.price * double(b.volume);
                total += b.volume;
                b.avg_price = sum / double(total);
                day.append(b);
            }
        };
        // The price steps through 10.52, 10.54 and 10.56. The eleventh bar has i = 10, so the
        // auction ends at 10.54, above the close of 10.40.
        add(minutes("09:15", "09:25", [](int i) { return 10.52 + 0.02 * (i % 3); }));
        const auto price = [](int i) {
            return 10.55 + 0.18 * std::sin(i / 23.0) + 0.0012 * i - 0.1 * std::sin(i / 5.0) * 0.3;
        };
        if (scene == u"auction") {
            // Before the open only the auction is there.
        } else if (scene == u"morning") {
            // 78 minutes, enough for the cross-hair's slot 40, which is 10:10.
            add(minutes("09:30", "10:47", price));
        } else {
            add(session(price));
        }
        ChartWindow w;
        w.apply_theme();
        w.show();
        // High and low are 0 in this quote, so the header takes them from the bars.
        w._on_ok(day, 10.40, Quote("000001", "平安银行", day.back().price, 10.40, 10.52, 0, 0), 0);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (scene == u"crosshair")
            QTest::mouseClick(w.auction_button(), Qt::LeftButton);  // the auction in front of the day
        if (scene == u"crosshair" || scene == u"morning")
            cross_at(w.canvas(), scene == u"morning" ? 40 : 200);
        // In the two scenes without a pointer no cross-hair may appear by itself.
        QCOMPARE(w.canvas()->crosshair().has_value(), scene == u"crosshair" || scene == u"morning");
        const double last = day.back().price;
        const QImage image = save_screenshot(w, QStringLiteral("chart_%1_%2").arg(scene, theme));
        // The colour is worked out from the last price of the scene, by the same comparison with
        // the close that the line should follow.
        verify_chart_picture(w, image, last > 10.40 ? up_color() : (last < 10.40 ? down_color() : COLOR_FLAT));
    }

    void arrow_keys_reach_the_chart()
    {
        FakeMarket market;
        market.set_trends(PINGAN, trends_reply(session([](int i) { return 10.0 + i * 0.01; }, "11:00"), 9.9));
        ChartWindow w;
        w.show_holding(PINGAN);
        // Stopped so that no further fetch replaces the bars while keys are being sent.
        w.refresh_timer()->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!w.canvas()->bars().isEmpty(), 10000);
        SETTLE(w);
        // Key events need real focus, which some desktops refuse a new window. The test is skipped
        // then, since the result would say nothing about the chart.
        if (!QTest::qWaitForWindowActive(&w))
            QSKIP("the window manager gave the window no focus");
        QTRY_VERIFY(w.canvas()->hasFocus());
        // The first press starts on the latest minute, 11:30 here.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        // The minutes end at 11:30, slot 120 counted from 09:30. The first key only places the
        // cross-hair; the second one moves it to 119.
        QCOMPARE(w.canvas()->crosshair().value_or(-1), 120);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(w.canvas()->crosshair().value_or(-1), 119);
        w.close();
    }

    void one_point_bar_from_quote()
    {
        // The clock is fixed because the point made from the quote takes the current time as its
        // minute.
        test::FixedClock clock(test::local_moment(2025, 5, 13, 16, 5));
        ChartWindow w;
        w.resize(720, 380);
        // No bars and no close are passed in: both the single point and the close of 1500 have to
        // come out of the quote.
        w._on_ok({}, 0.0, Quote("600519", "贵州茅台", 1510.0, 1500.0, 1502, 1520, 1495), 0);
        QCOMPARE(times_of(w.all_bars()), QStringList{QStringLiteral("16:05")});
        QCOMPARE(w.all_bars().front().price, 1510.0);
        QCOMPARE(w.all_bars().front().avg_price, 1510.0);
        QCOMPARE(w.prev_close(), 1500.0);
        QCOMPARE(w.canvas()->prev_close(), 1500.0);
        QCOMPARE(text_of(w, ChartWindow::Last), QStringLiteral("现价 1,510.00"));
        // After the close the one point stands at the day's end.
        QCOMPARE(MinuteChartCanvas::slots_of(w.canvas()->bars(), false), QList<int>{240});

        // Later results without bars or a quote keep what is there.
        w._on_ok({}, 0.0, std::nullopt, 0);
        QCOMPARE(times_of(w.all_bars()), QStringList{QStringLiteral("16:05")});
        // The quote is kept as well, so a result with nothing new does not blank the header.
        QCOMPARE(w.quote()->price, 1510.0);
        // A stale generation changes nothing.
        w._on_ok(minutes("09:30", "09:40", [](int) { return 1.0; }), 2.0, std::nullopt, 7);
        w._on_err(QStringLiteral("x"), 7);
        // Number 7 is not the window's current generation 0, so neither the eleven bars nor the
        // close of 2 nor the error text may get through.
        QCOMPARE(w.all_bars().size(), 1);
        QCOMPARE(w.prev_close(), 1500.0);
    }

    void rising_and_falling_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("rising");
        QTest::addColumn<bool>("hidden");  // privacy mode
        QTest::newRow("rising dark") << QStringLiteral("dark") << true << false;
        QTest::newRow("rising light") << QStringLiteral("light") << true << false;
        QTest::newRow("falling dark") << QStringLiteral("dark") << false << false;
        QTest::newRow("falling light") << QStringLiteral("light") << false << false;
        QTest::newRow("rising dark, privacy mode") << QStringLiteral("dark") << true << true;
    }

    void rising_and_falling()
    {
        QFETCH(QString, theme);
        QFETCH(bool, rising);
        QFETCH(bool, hidden);
        set_amounts_hidden(hidden);
        set_theme(theme);
        FakeMarket market;
        const double sign = rising ? 1.0 : -1.0;
        // A trend with a wave on it, shifted down by 2. At the last index, 240, it gives about
        // 1520.86 when rising and 1475.14 when falling, so the end is clearly on one side of the
        // close.
        const auto price = [sign](int i) { return 1500.0 + sign * (i * 0.12 + 6.0 * std::sin(i / 14.0)) - 2.0; };
        // The auction prices stay between 1499 and 1501, close to the previous close, and are
        // hidden by default.
        QList<MinuteBar> bars = minutes("09:15", "09:25", [](int i) { return 1499.0 + (i % 3); });
        bars += session(price);
        market.set_trends(MOUTAI, trends_reply(bars, 1500.0));
        const double last = bars.back().price;
        // These are iterators into the list, read a few lines below. The list must not be changed
        // in between.
        const auto [low, high] =
            std::minmax_element(bars.cbegin(), bars.cend(),
                                [](const MinuteBar& a, const MinuteBar& b) { return a.price < b.price; });
        market.set_quote(MOUTAI, 1498.0, 1500.0, last, high->price, low->price);

        ChartWindow w;
        w.apply_theme();
        w.show_holding(MOUTAI, 0.0, std::nullopt);
        QVERIFY(w.isVisible());
        // The window is shown at once and the fetch runs behind it. This check relies on the event
        // loop not having run since the call, so no result can have arrived.
        QVERIFY(w.canvas()->loading());
        QCOMPARE(w.windowTitle(), QStringLiteral("贵州茅台(600519) - 分时图"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.canvas()->bars().isEmpty(), 10000);
        QVERIFY(w.quote());

        // The auction is hidden: the line starts at the open.
        QCOMPARE(w.canvas()->bars().front().time, QStringLiteral("09:30"));
        QCOMPARE(w.canvas()->bars().size(), 241);
        // All 252 bars are kept and the 241 from 09:30 on are drawn; the other 11 are the auction.
        // Hiding it is thus a matter of display and needs no new fetch.
        QCOMPARE(w.all_bars().size(), 252);
        QCOMPARE(w.canvas()->prev_close(), 1500.0);
        // The percentage is worked out again from the rounded last price, the number the server
        // actually sent, and not from the price formula.
        const double pct = (last - 1500.0) / 1500.0 * 100;
        QCOMPARE(text_of(w, ChartWindow::Percent), QStringLiteral("涨幅 ") + format_pct(pct));
        QCOMPARE(color_of(w, ChartWindow::Percent), color_rule(rising ? up_color() : down_color()));
        QCOMPARE(text_of(w, ChartWindow::Open), QStringLiteral("今开 1,498.00"));
        // The tool tip is where failures are reported, so it has to be empty after a good fetch.
        QVERIFY(w.stat_label(ChartWindow::Percent)->toolTip().isEmpty());

        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Figures in thousands with separators still fit the default width.
        QVERIFY2(w.minimumSizeHint().width() <= 720, qPrintable(QString::number(w.minimumSizeHint().width())));
        QCOMPARE(w.size(), QSize(720, 380));
        // Slot 150 is 13:30: 13:01 is slot 121, and 29 minutes follow.
        cross_at(w.canvas(), 150);
        QCOMPARE(w.canvas()->crosshair().value_or(-1), 150);
        const QImage image =
            save_screenshot(w, QStringLiteral("chart_window_%1_%2%3")
                                   .arg(rising ? "rising" : "falling", theme, hidden ? "_private" : ""));
        verify_chart_picture(w, image, rising ? up_color() : down_color());
        // The header's change is painted in the same colour as the line.
        QVERIFY(test::hue_pixels_in(image, test::rect_in(w.stat_label(ChartWindow::Percent), &w),
                                    QColor(rising ? up_color() : down_color())) >= 10);
        w.close();
        SETTLE(w);
    }

    void fallback_chart_from_tencent_sample_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("light") << QStringLiteral("light");
    }

    void fallback_chart_from_tencent_sample()
    {
        // Every trends2 host fails, so the chart draws Tencent's minutes (the real
        // capture: 09:30 1450.00, running 1650 lots / 239,250,000 yuan; 09:31 1436.00,
        // running 3270 lots / 472,359,222.29 yuan). Its close comes from the quote.
        QFETCH(QString, theme);
        set_theme(theme);
        FakeMarket market;
        market.set_tencent(Reply::json(test::read_fixture("tencent_minute.json")));
        // The quote repeats the prices of the two minutes and adds the close of 1440, which puts
        // the first minute above the close and the last one below it.
        market.set_quote(MOUTAI, 1450.0, 1440.0, 1436.0, 1450.0, 1436.0);

        ChartWindow w;
        w.apply_theme();
        w.resize(1200, 560);  // slots wide enough to tell the two minutes apart
        w.show_holding(MOUTAI, 0.0, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!w.canvas()->bars().isEmpty(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        SETTLE(w);

        // Each minute's own volume and the running average of the amount.
        const QList<MinuteBar> bars = w.canvas()->bars();
        QCOMPARE(bars.size(), 2);
        QCOMPARE(bars.at(0).volume, qint64(1650));
        // The source counts the volume from the start of the day, so the second minute is the
        // difference: 3270 - 1650 = 1620 lots.
        QCOMPARE(bars.at(1).volume, qint64(1620));
        QCOMPARE(bars.at(0).avg_price, 1450.0);
        // 3270 lots are 327,000 shares, so the average is 472,359,222.29 / 327,000, about 1444.52.
        // The tolerance allows for rounding in the division only.
        QVERIFY(std::abs(bars.at(1).avg_price - 472359222.29 / 327000.0) < 1e-9);
        QCOMPARE(w.canvas()->prev_close(), 1440.0);

        const QImage image = save_screenshot(w, QStringLiteral("chart_fallback_tencent_%1").arg(theme));
        // Unlike the window's picture this one starts at the canvas's own corner, so layout
        // rectangles can be used without an offset.
        const QImage canvas = test::picture_of(*w.canvas());
        const MinuteChartCanvas::Layout lay = w.canvas()->layout();
        // The same static function that maps prices to pixels for a given set of bars and close,
        // so the expected rows follow from the data and not from numbers written here.
        const auto scale = MinuteChartCanvas::scale_for(bars, 1440.0);

        // Volume bars: two of about the same height (not a staircase doubling), red for
        // the first minute (above the close), green for the second (below the first).
        const QRect inside = lay.volume.adjusted(1, 1, -1, -1);
        // The tallest column of the bar's colour around the minute's slot (the first
        // minute's bar starts on the pane's frame).
        const auto bar_height = [&](int slot, const QString& colour) {
            int tallest = 0;
            const int at = qRound(lay.x(slot));
            for (int x = at - 1; x <= at + 2; ++x) {
                int n = 0;
                for (int y = inside.top(); y <= inside.bottom(); ++y)
                    n += test::near_colour(canvas.pixelColor(x, y), QColor(colour), 2);
                tallest = std::max(tallest, n);
            }
            return tallest;
        };
        const int first = bar_height(0, up_color());
        const int second = bar_height(1, down_color());
        // The first minute has the largest volume, so its bar fills the pane from top to bottom.
        QCOMPARE(first, inside.height());
        // The scale is linear from zero: 1620 / 1650 is about 0.98, so in a pane 100 pixels high
        // the second bar would be 98. One pixel of rounding is allowed.
        QVERIFY2(std::abs(second - int(std::lround(1620.0 / 1650.0 * inside.height()))) <= 1,
                 qPrintable(QStringLiteral("%1 of %2 px").arg(second).arg(first)));

        // Half-way between the two minutes: the price line in the colour of the last price
        // against the close (green), the amber average line apart from it, where each is.
        const int mid = qRound((lay.x(0) + lay.x(1)) / 2.0);
        // Collects, from top to bottom, the rows in which the colour appears in this single
        // column. The pane's frame is left out at both ends.
        const auto rows_of = [&](const QColor& colour) {
            QList<int> rows;
            for (int y = lay.price.top() + 1; y < lay.price.bottom(); ++y) {
                if (test::of_hue(canvas.pixelColor(mid, y), colour))
                    rows.append(y);
            }
            return rows;
        };
        const QList<int> price_rows = rows_of(QColor(down_color()));
        const QList<int> avg_rows = rows_of(QColor(MinuteChartCanvas::AVG_COLOR));
        QVERIFY2(!price_rows.isEmpty(), "no price line");
        QVERIFY2(!avg_rows.isEmpty(), "no average line");
        // Each line passes where it runs at that column (both are steep here: a column
        // holds many rows of each).
        const double t = (mid + 0.5 - lay.x(0)) / (lay.x(1) - lay.x(0));
        // Interpolates the value along the line and asks whether its row falls within the painted
        // rows, with two or three pixels to spare. Half-way, the price line is at 1443 and the
        // average near 1447.26, which is why the two can be told apart.
        const auto passes = [&](const QList<int>& rows, double from, double to) {
            const double y = scale.y(lay.price, from + t * (to - from));
            return rows.front() - 2 <= y && y <= rows.back() + 3;
        };
        QVERIFY(passes(price_rows, 1450.0, 1436.0));
        QVERIFY(passes(avg_rows, 1450.0, bars.at(1).avg_price));
        // No amber where the price line runs.
        for (int y : price_rows)
            QVERIFY(!avg_rows.contains(y));
        Q_UNUSED(image);
        w.close();
    }

    void auction_only_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("light") << QStringLiteral("light");
    }

    void auction_only()
    {
        QFETCH(QString, theme);
        set_theme(theme);
        FakeMarket market;
        const QList<MinuteBar> auction{MinuteBar("09:15", 10.62), MinuteBar("09:16", 10.55), MinuteBar("09:17", 10.58),
                                       MinuteBar("09:18", 10.51), MinuteBar("09:19", 10.49), MinuteBar("09:20", 10.50),
                                       MinuteBar("09:21", 10.47), MinuteBar("09:22", 10.52), MinuteBar("09:23", 10.54),
                                       MinuteBar("09:24", 10.53), MinuteBar("09:25", 10.56)};
        market.set_trends(PINGAN, trends_reply(auction, 10.40));
        market.set_quote(PINGAN, 10.56, 10.40, 10.56, 10.56, 10.56);

        ChartWindow w;
        w.apply_theme();
        w.show_holding(PINGAN, 0.0, std::nullopt);
        // The server sends bars up to 09:25 only, 11 of them. Hidden, they would leave an empty
        // plot, so the window opens the auction by itself.
        QTRY_COMPARE_WITH_TIMEOUT(w.canvas()->bars().size(), 11, 10000);
        QVERIFY(w.show_auction());
        QVERIFY(!w.auction_button()->isChecked());
        QCOMPARE(w.auction_button()->text(), QStringLiteral("隐藏竞价"));
        // 11 auction slots and 241 for the trading day. The axis has room for the whole day
        // although nothing has been traded yet.
        QCOMPARE(w.canvas()->layout().slot_count, 252);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        cross_at(w.canvas(), 4);
        // With the auction in front, slot 4 is 09:19, the fifth of these minutes.
        QCOMPARE(w.canvas()->crosshair().value_or(-1), 4);
        verify_chart_picture(w, save_screenshot(w, QStringLiteral("chart_window_auction_%1").arg(theme)), up_color());
        // The fetch must have ended before _reload() is called below, since a plain reload while
        // one is running starts nothing.
        SETTLE(w);

        // The market opens: the auction bars stay in view until the user hides them.
        market.set_trends(PINGAN,
                          trends_reply(auction + minutes("09:30", "09:35", [](int i) { return 10.6 + i * 0.01; }),
                                       10.40));
        w._reload();
        // Six minutes from 09:30 join the 11 of the auction. The total of 17 shows that the
        // automatic choice was not undone by the first trade.
        QTRY_COMPARE_WITH_TIMEOUT(w.canvas()->bars().size(), 17, 10000);
        QCOMPARE(w.auction_button()->text(), QStringLiteral("隐藏竞价"));
        QTest::mouseClick(w.auction_button(), Qt::LeftButton);
        QVERIFY(w.auction_button()->isChecked());
        QCOMPARE(w.auction_button()->text(), QStringLiteral("展开竞价"));
        // Both steps work on the bars already there: hiding leaves six and shortens the axis to
        // 241 slots, the next click brings the 11 back.
        QCOMPARE(w.canvas()->bars().size(), 6);
        QCOMPARE(w.canvas()->bars().front().time, QStringLiteral("09:30"));
        QCOMPARE(w.canvas()->layout().slot_count, 241);
        QTest::mouseClick(w.auction_button(), Qt::LeftButton);
        QCOMPARE(w.canvas()->bars().size(), 17);
        QCOMPARE(w.canvas()->layout().slot_count, 252);
        QCOMPARE(w.auction_button()->text(), QStringLiteral("隐藏竞价"));

        // Another stock starts with the auction hidden again.
        market.set_trends(MOUTAI, trends_reply(session([](int) { return 1500.0; }, "13:10"), 1490.0));
        // The switch belongs to the stock on show and not to the window: 13:10 has trading
        // minutes, so there is no reason to open the auction either.
        w.show_holding(MOUTAI);
        QVERIFY(!w.show_auction());
        QVERIFY(w.auction_button()->isChecked());
        QCOMPARE(w.auction_button()->text(), QStringLiteral("展开竞价"));
        w.close();
        SETTLE(w);
    }

    void failure_texts_data()
    {
        QTest::addColumn<bool>("quote_fails");
        QTest::addColumn<QString>("tooltip");
        // The first part is the minutes' failure; the second lists the quote sources in the order
        // tried. No quote route for the last two exists on the fake server, hence their 404.
        QTest::newRow("both fail") << true
                                   << QStringLiteral("分时: ") + HTTP_503 + QStringLiteral("；行情: 新浪：") +
                                          HTTP_502 + QUOTE_FALLBACKS_404;
        // Sina answers successfully but with an empty quote, and that has to be named as a reason
        // of its own.
        QTest::newRow("no quote for the code")
            << false
            << QStringLiteral("分时: ") + HTTP_503 + QStringLiteral("；行情: 新浪：没有返回所问股票的行情") +
                   QUOTE_FALLBACKS_404;
    }

    void failure_texts()
    {
        QFETCH(bool, quote_fails);
        QFETCH(QString, tooltip);
        FakeMarket market;  // no trends for the stock; Tencent answers 503
        if (quote_fails)
            market.fail_quotes(Reply::text("bad gateway", 502));

        ChartWindow w;
        w.show_holding(MOUTAI, -1.25, std::nullopt);
        // The percentage handed over by the caller fills the gap until the first answer. It is
        // replaced when the fetch fails, so an old figure does not stay beside a failed chart.
        QCOMPARE(text_of(w, ChartWindow::Percent), QStringLiteral("涨幅 -1.25%"));
        QCOMPARE(color_of(w, ChartWindow::Percent), color_rule(down_color()));
        QTRY_COMPARE_WITH_TIMEOUT(text_of(w, ChartWindow::Percent), QStringLiteral("涨幅 失败"), 10000);
        QCOMPARE(w.stat_label(ChartWindow::Percent)->toolTip(), tooltip);
        QCOMPARE(text_of(w, ChartWindow::Last), QStringLiteral("现价 —"));
        QCOMPARE(text_of(w, ChartWindow::Change), QStringLiteral("涨跌 —"));
        QVERIFY(!w.canvas()->loading());
        // Neither minutes nor a quote arrived, so not even the single point can be drawn.
        QVERIFY(w.canvas()->bars().isEmpty());
        // The plot says what failed; the failed figures are neither up nor down.
        QCOMPARE(w.canvas()->empty_text(), tooltip);
        for (auto s : {ChartWindow::Last, ChartWindow::Change, ChartWindow::Percent})
            QCOMPARE(color_of(w, s), color_rule(COLOR_FLAT));
        SETTLE(w);
    }

    void failure_without_quote_fetch()
    {
        // The panel's quote came along, so this fetch asks for bars only.
        FakeMarket market;
        market.set_quote(MOUTAI, 1500, 1490, 1510, 1520, 1480);
        ChartWindow w;
        w.show_holding(MOUTAI, 1.0, Quote("600519", "贵州茅台", 1510, 1490, 1500, 1520, 1480));
        // Stopped so that a later tick cannot start another fetch, which might ask for the quote
        // and spoil the count at the end.
        w.refresh_timer()->stop();
        QCOMPARE(text_of(w, ChartWindow::Last), QStringLiteral("现价 1,510.00"));
        QTRY_COMPARE_WITH_TIMEOUT(w.stat_label(ChartWindow::Percent)->toolTip(), QStringLiteral("分时: ") + HTTP_503,
                                  10000);
        // The failed minutes mark the percentage even though the quote was good, while the tool
        // tip names the minutes only, as no quote was asked for.
        QCOMPARE(text_of(w, ChartWindow::Percent), QStringLiteral("涨幅 失败"));
        SETTLE(w);
        // The server could have answered with a quote; that no request came shows the window used
        // the one it was given.
        QVERIFY(market.server.requests_to("/list=").empty());
    }

    void failure_state_screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("light") << QStringLiteral("light");
    }

    void failure_state_screenshots()
    {
        QFETCH(QString, theme);
        set_theme(theme);
        FakeMarket market;
        market.fail_quotes(Reply::text("bad gateway", 502));
        ChartWindow w;
        w.apply_theme();
        w.show_holding(PINGAN, 0.0, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(text_of(w, ChartWindow::Percent), QStringLiteral("涨幅 失败"), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage image = save_screenshot(w, QStringLiteral("chart_window_failure_%1").arg(theme));
        // No line; the failure's text in the middle of the price pane, in the muted colour.
        const QPoint origin = w.canvas()->mapTo(&w, QPoint(0, 0));
        const QRect price = w.canvas()->layout().price.adjusted(1, 1, -1, -1).translated(origin);
        // A band of 40 pixels around the pane's middle, where the message is centred. Looking only
        // there keeps other muted parts of the pane out of the count.
        const QRect middle(price.left(), price.center().y() - 20, price.width(), 40);
        QVERIFY(test::colour_pixels_in(image, middle, QColor(current_theme().muted), 30) >= 30);
        // Without prices nothing in the pane may have the up or the down colour, the message
        // included.
        QCOMPARE(test::hue_pixels_in(image, price, QColor(up_color())) +
                     test::hue_pixels_in(image, price, QColor(down_color())),
                 0);
        QVERIFY(test::ink_in(image, test::rect_in(w.stat_label(ChartWindow::Percent), &w),
                             QColor(current_theme().chart_bg)) >= 20);
        w.close();
        SETTLE(w);
    }

    void minute_failure_with_quote()
    {
        test::FixedClock clock(test::local_moment(2025, 5, 13, 20, 14));
        FakeMarket market;
        // No minutes are set, so trends2 answers 404 and Tencent 503. The quote is the one source
        // that works.
        market.set_quote(PINGAN, 10.50, 10.40, 10.62, 10.70, 10.45);
        ChartWindow w;
        w.show_holding(PINGAN);
        QTRY_VERIFY_WITH_TIMEOUT(!w.canvas()->bars().isEmpty(), 10000);
        // The single point stands at the fixed time, 20:14, with the quote's price and close. This
        // counts as data, so the header shows figures and no failure.
        QCOMPARE(times_of(w.canvas()->bars()), QStringList{QStringLiteral("20:14")});
        QCOMPARE(w.canvas()->prev_close(), 10.40);
        QCOMPARE(text_of(w, ChartWindow::Open), QStringLiteral("今开 10.50"));
        QCOMPARE(text_of(w, ChartWindow::High), QStringLiteral("最高 10.70"));
        QCOMPARE(text_of(w, ChartWindow::Last), QStringLiteral("现价 10.62"));
        QCOMPARE(text_of(w, ChartWindow::Change), QStringLiteral("涨跌 +0.22"));
        SETTLE(w);
    }

    void failure_keeps_data_on_screen()
    {
        FakeMarket market;
        // The whole morning and 30 minutes from 13:01 on make 151 bars, ending at 10.15. Against
        // 9.9 that is about +2.53%, worked out from the bars since no quote is set.
        const QList<MinuteBar> bars = session([](int i) { return 10.0 + i * 0.001; }, "13:30");
        market.set_trends(PINGAN, trends_reply(bars, 9.9));
        ChartWindow w;
        w.show_holding(PINGAN);
        QTRY_COMPARE_WITH_TIMEOUT(w.canvas()->bars().size(), bars.size(), 10000);
        SETTLE(w);
        const QString percent = text_of(w, ChartWindow::Percent);
        QVERIFY(percent.startsWith(QStringLiteral("涨幅 +")));

        market.set_trends(PINGAN, Reply::text("busy", 503));
        market.fail_quotes(Reply::text("bad gateway", 502));
        w._reload();
        const QString message =
            QStringLiteral("分时: ") + HTTP_503 + QStringLiteral("；行情: 新浪：") + HTTP_502 + QUOTE_FALLBACKS_404;
        QTRY_COMPARE_WITH_TIMEOUT(w.stat_label(ChartWindow::Percent)->toolTip(), message, 10000);
        // The text before the failure is compared with the text after it: old figures stay, and
        // only the tool tip tells that the last fetch failed.
        QCOMPARE(text_of(w, ChartWindow::Percent), percent);
        QCOMPARE(w.canvas()->bars().size(), bars.size());
        // Waited for here so that the reload below is not dropped because this fetch is still
        // running.
        SETTLE(w);

        // Recovery clears the stale failure text.
        market.set_trends(PINGAN, trends_reply(bars, 9.9));
        // The quotes go on failing here. The message still disappears, so minutes with their own
        // close are enough for a fetch to count as good.
        w._reload();
        QTRY_VERIFY_WITH_TIMEOUT(w.stat_label(ChartWindow::Percent)->toolTip().isEmpty(), 10000);
        SETTLE(w);
    }

    void forced_reload_discards_old_result()
    {
        FakeMarket market;
        // The first stock's answer is slow and carries its own close of 1500.
        market.set_trends(MOUTAI, trends_reply(session([](int) { return 1510.0; }), 1500.0, 1500));
        market.set_quote(MOUTAI, 1505, 1500, 1510, 1512, 1503);
        // The second has no close anywhere: no quote line and no "preClose".
        const QList<MinuteBar> second = session([](int i) { return 11.0 + i * 0.01; }, "10:15");
        // All the second stock's figures that need a close must stay empty. Should anything of the
        // first stock leak in, its 1500 would show up at once.
        market.set_trends(PINGAN, trends_reply(second, 0.0));

        ChartWindow w;
        w.show_holding(MOUTAI, 0.67, Quote("600519", "贵州茅台", 1510, 1500, 1505, 1512, 1503));
        QCOMPARE(w.prev_close(), 1500.0);
        // Waits until the first request has reached the server, so that the switch below happens
        // in the middle of the transfer and not before it.
        QTRY_COMPARE_WITH_TIMEOUT(market.trends_requests(), size_t(1), 5000);
        QCOMPARE(w.running_workers(), 1);
        const int first_gen = w.fetch_generation();

        w.show_holding(PINGAN, 0.0, std::nullopt);
        // A new stock does not wait for the running fetch. It starts its own under the next
        // number, and the old one, still counted as a worker, can be told by its number when it
        // ends.
        QCOMPARE(w.fetch_generation(), first_gen + 1);
        QCOMPARE(w.running_workers(), 2);
        // Close, quote and figures are cleared at the switch, before the new answer comes.
        QCOMPARE(w.prev_close(), 0.0);
        QCOMPARE(text_of(w, ChartWindow::Last), QStringLiteral("现价 —"));
        QCOMPARE(text_of(w, ChartWindow::Open), QStringLiteral("今开 —"));
        QCOMPARE(text_of(w, ChartWindow::Percent), QStringLiteral("涨幅 —"));
        QCOMPARE(w.windowTitle(), QStringLiteral("平安银行(000001) - 分时图"));

        QTRY_COMPARE_WITH_TIMEOUT(w.canvas()->bars().size(), second.size(), 10000);
        SETTLE(w);  // the slow fetch of the first stock has ended too
        // Compared after both fetches have ended: the late answer of the first stock has had its
        // chance to overwrite the bars.
        QCOMPARE(times_of(w.all_bars()), times_of(second));
        QCOMPARE(w.all_bars().front().price, 11.0);
        // Still unknown, and neither the quote's 1500 nor the one in the slow answer.
        QCOMPARE(w.prev_close(), 0.0);
        QCOMPARE(w.canvas()->prev_close(), 0.0);
        QVERIFY(!w.quote());
        QCOMPARE(text_of(w, ChartWindow::Last), QStringLiteral("现价 —"));
        QCOMPARE(text_of(w, ChartWindow::High), QStringLiteral("最高 —"));
        QCOMPARE(w.windowTitle(), QStringLiteral("平安银行(000001) - 分时图"));
    }

    void tick_while_fetching_starts_nothing()
    {
        FakeMarket market;
        market.set_trends(PINGAN, trends_reply(session([](int) { return 10.0; }, "10:00"), 9.8, 800));
        ChartWindow w;
        w.show_holding(PINGAN);
        // The test calls _reload() itself in place of the timer. A real tick would start fetches
        // it does not count.
        w.refresh_timer()->stop();
        const int gen = w.fetch_generation();
        QCOMPARE(w.running_workers(), 1);
        w._reload();
        w._reload(false, false);
        // The number goes up with each fetch that is started, so an unchanged number means that
        // both calls were ignored.
        QCOMPARE(w.fetch_generation(), gen);
        QCOMPARE(w.running_workers(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!w.canvas()->bars().isEmpty(), 10000);
        SETTLE(w);
        // Counted on the server as well, which rules out a request sent without a new number.
        QCOMPARE(market.trends_requests(), size_t(1));

        // Once it has ended, the next tick fetches again.
        w._reload();
        // The number rises within the call, before any answer, so it can be checked without
        // waiting.
        QCOMPARE(w.fetch_generation(), gen + 1);
        SETTLE(w);
        QCOMPARE(market.trends_requests(), size_t(2));
    }

    void timer_runs_only_while_shown()
    {
        FakeMarket market;
        market.set_trends(PINGAN, trends_reply(session([](int) { return 10.0; }, "10:00"), 9.8));
        ChartWindow w;
        w.show();
        QVERIFY(!w.refresh_timer()->isActive());  // nothing to refresh yet
        w.hide();
        // show_holding() also shows the window, and with a stock set the timer starts.
        w.show_holding(PINGAN);
        QVERIFY(w.refresh_timer()->isActive());
        // Hiding stops the timer and showing starts it again with the same stock; closing counts
        // as hiding.
        w.hide();
        QVERIFY(!w.refresh_timer()->isActive());
        w.show();
        QVERIFY(w.refresh_timer()->isActive());
        QVERIFY(w.close());
        QVERIFY(w.isHidden());
        QVERIFY(!w.refresh_timer()->isActive());
        SETTLE(w);
    }

    void grid_switch_is_stored()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ui_settings.json"));
        {
            // The file does not exist yet, so the grid starts switched on. The click must reach
            // the button, the canvas and the file.
            ChartWindow w(nullptr, path);
            QVERIFY(w.grid_button()->isChecked());
            QTest::mouseClick(w.grid_button(), Qt::LeftButton);
            QVERIFY(!w.show_line_grid());
            QVERIFY(!w.canvas()->line_grid());
            QVERIFY(!get_chart_line_grid(path));
        }
        {
            // A new window reads what the first one stored. Its click turns the grid on again,
            // which the last block relies on.
            ChartWindow w(nullptr, path);
            QVERIFY(!w.grid_button()->isChecked());
            QVERIFY(!w.canvas()->line_grid());
            QTest::mouseClick(w.grid_button(), Qt::LeftButton);
            QVERIFY(get_chart_line_grid(path));
        }
        {
            // Without a preferences file the switch lives in memory only.
            ChartWindow w;
            QTest::mouseClick(w.grid_button(), Qt::LeftButton);
            QVERIFY(!w.canvas()->line_grid());
            // The file still says on although the grid of this window is off: nothing was written.
            QVERIFY(get_chart_line_grid(path));
        }
    }

    void grid_switch_unwritable()
    {
        QTemporaryDir dir;
        // A plain file with the name the folder should have. Making the folder is then impossible
        // whatever rights the user has.
        QFile blocker(dir.filePath(QStringLiteral("config")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The preferences folder is a plain file: saving fails with a message, the switch holds.
        ChartWindow w(nullptr, dir.filePath(QStringLiteral("config/ui_settings.json")));
        QString shown;
        // The message box is modal, and the click below does not return before it is closed. The
        // timer fires inside the box's own event loop, notes its title and closes it; set up after
        // the click it would come too late.
        QTimer::singleShot(300, [&shown] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                shown = box->windowTitle();
                box->close();
            }
        });
        QTest::mouseClick(w.grid_button(), Qt::LeftButton);
        // An empty text here would mean that no box was open after 300 ms.
        QCOMPARE(shown, QStringLiteral("保存失败"));
        QVERIFY(!w.canvas()->line_grid());
    }

    void apply_theme_recolours()
    {
        ChartWindow w;
        // set_theme() changes the program's theme, and apply_theme() makes this window take it on.
        // Both directions are tried, so the colours must be set anew and not only once.
        set_theme(QStringLiteral("light"));
        w.apply_theme();
        QCOMPARE(w.styleSheet(), chart_style());
        QCOMPARE(color_of(w, ChartWindow::Open), color_rule(LIGHT.muted));
        set_theme(QStringLiteral("dark"));
        w.apply_theme();
        QCOMPARE(color_of(w, ChartWindow::Open), color_rule(DARK.muted));
    }

    void destroyed_while_fetching()
    {
        FakeMarket market;
        // The answer takes 4 s, so the fetch is certain to be running when the window goes.
        market.set_trends(PINGAN, trends_reply(session([](int) { return 10.0; }), 9.8, 4000));
        auto* w = new ChartWindow;
        w->show_holding(PINGAN);
        QTRY_COMPARE_WITH_TIMEOUT(market.trends_requests(), size_t(1), 5000);
        w->close();
        QVERIFY(w->isHidden());
        // Closing only hides the window; the worker is still there, and the destructor has to deal
        // with it.
        QCOMPARE(w->running_workers(), 1);
        delete w;  // interrupts the transfer and waits for the worker
        // Runs the event loop for a moment, so that anything still queued for the deleted window
        // would be delivered now, within this test.
        QTest::qWait(100);
    }

    void quit_while_fetching()
    {
        FakeMarket market;
        market.set_trends(PINGAN, trends_reply(session([](int) { return 10.0; }), 9.8, 4000));
        market.set_trends(MOUTAI, trends_reply(session([](int) { return 1500.0; }), 1490.0, 4000));
        ChartWindow w;
        w.show_holding(PINGAN);
        w.show_holding(MOUTAI);  // a superseded fetch and a current one
        QCOMPARE(w.running_workers(), 2);
        // aboutToQuit is a private signal of QCoreApplication and cannot be emitted from here, so
        // it is called by name. The direct connection runs the handlers within the call, without
        // the program actually quitting.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        // Checked without waiting: the handler must have ended both fetches, the superseded one
        // too, before it returned.
        QCOMPARE(w.running_workers(), 0);
        QVERIFY(!w.refresh_timer()->isActive());
        QTest::qWait(100);
        // After the events have been handled the figure is still the dash. An interrupted fetch is
        // not reported as a failure.
        QCOMPARE(text_of(w, ChartWindow::Percent), QStringLiteral("涨幅 —"));
    }
};

// Supplies main() with a QApplication; the fake server, the windows and the timers used above all
// depend on its event loop or its thread.
QTEST_MAIN(TestChart)
#include "tst_chart.moc"
