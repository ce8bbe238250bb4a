/*
 * Checks how minute bars are parsed and how QuoteService chooses where to fetch them. Table-driven
 * tests pass single rows and whole answer bodies straight to the parsers. The others run a real
 * QuoteService against local fake servers, one for each Eastmoney host role and one for Tencent,
 * and read back who was asked. A fetch starts at the host that answered last, moves on when a host
 * fails or has no series, and turns to Tencent at the end. The endpoints are shared state: Hosts
 * points them at the fake servers and cleanup() restores the defaults.
 */
#include "fake_server.h"
#include "test_env.h"

#include "net/endpoints.h"
#include "models/errors.h"
#include "market/minute_bars.h"
#include "market/quote.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::read_fixture;
using zorvane::test::RecordedRequest;
using zorvane::test::Reply;

// Lets QTest::addColumn and QFETCH carry a Reply as a table column. The macro has to stand at
// global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(zorvane::test::Reply)

namespace {

const std::string TRENDS_PATH = "/api/qt/stock/trends2/get";
const std::string TENCENT_PATH = "/appstock/app/minute/query";

// The requests built from this holding carry its code in two forms, secid "1.600519" for Eastmoney
// and "sh600519" for Tencent; the tests below compare both.
const Holding MOUTAI(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 100, 1500.0);

QString describe(const MinuteBar& bar)
{
    // arg() prints a double with six significant digits, so an average of 1444.5236 reads
    // "1444.52". Expected strings in the tables have to be written with that precision.
    return QStringLiteral("%1 %2 %3 %4").arg(bar.time).arg(bar.price).arg(bar.avg_price).arg(bar.volume);
}

QStringList describe(const QList<MinuteBar>& bars)
{
    QStringList out;
    for (const MinuteBar& bar : bars)
        out.append(describe(bar));
    return out;
}

// Valid JSON with an empty list: the host did answer, but the service must treat it as having no
// series and ask the next one.
Reply no_series()
{
    return Reply::json(R"({"rc":0,"data":{"trends":[],"preClose":21.72}})");
}

// One fake server per host role, so the order in which the Eastmoney hosts are asked
// can be read from one log.
class Hosts {
public:
    Hosts()
    {
        // The set is built on the Tencent server's address, then the three Eastmoney entries are
        // replaced, so that each role reaches a server of its own.
        Endpoints e = zorvane::test::endpoints_at(tencent.base_url());
        e.eastmoney_delay = delay.base_url();
        e.eastmoney_history = history.base_url();
        e.eastmoney_live = live.base_url();
        set_endpoints(e);
        add("delay", delay);
        add("history", history);
        add("live", live);
        // Gives every Eastmoney host a good answer before the first request can arrive; the
        // handlers look their reply up with at(), which throws when there is none.
        set_all(Reply::json(read_fixture("em_trends2.json")));
        tencent.route("GET", TENCENT_PATH, Reply::json(read_fixture("tencent_minute.json")));
    }

    void set(const std::string& host, const Reply& reply)
    {
        // Requests are answered while a test may be changing replies, so this lock pairs with the
        // one in the route handler.
        std::lock_guard lock(m_mutex);
        m_replies[host] = reply;
    }
    void set_all(const Reply& reply)
    {
        for (const char* host : {"delay", "history", "live"})
            set(host, reply);
    }
    QStringList take_log()
    {
        std::lock_guard lock(m_mutex);
        QStringList out;
        // Swapping empties the log, so each call returns just the hosts asked since the previous
        // call. Tests that fetch several times rely on this.
        out.swap(m_log);
        return out;
    }
    QString base_of(const QString& host) const
    {
        // Any name other than "delay" and "history" yields the live host's address, so a misspelt
        // name does not show up here.
        return host == u"delay" ? delay.base_url() : host == u"history" ? history.base_url() : live.base_url();
    }

private:
    void add(const std::string& name, FakeServer& server)
    {
        // The handler looks the reply up on each request instead of capturing it, so set() takes
        // effect without registering the route again. It also captures this, which ties it to the
        // lifetime of the Hosts object.
        server.route("GET", TRENDS_PATH, [this, name](const RecordedRequest&) {
            std::lock_guard lock(m_mutex);
            m_log.append(QString::fromStdString(name));
            return m_replies.at(name);
        });
    }

    std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    QStringList m_log;

public:
    // Declared after the mutex, the replies and the log on purpose: members are destroyed in
    // reverse order, so the servers go first, while the state their handlers use still exists.
    FakeServer delay, history, live, tencent;
};

}  // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table for
// the slot of the same name and is not a test itself.
class TestMinuteBars : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test and after every table row, also when one failed, so no
    // later test inherits the address of a fake server that is gone.
    void cleanup() { set_endpoints(Endpoints::defaults()); }

    void trends_entry_data();
    void trends_entry();
    void tencent_row_data();
    void tencent_row();
    void garbage_trends_answer_data();
    void garbage_trends_answer();
    void garbage_tencent_answer_data();
    void garbage_tencent_answer();
    void host_order_data();
    void host_order();

    void first_call_asks_delayed_host();
    void preferred_host_follows_the_last_answer();
    void eastmoney_without_series_falls_back_to_tencent_data();
    void eastmoney_without_series_falls_back_to_tencent();
    void tencent_failure_is_the_one_reported_data();
    void tencent_failure_is_the_one_reported();
    void two_workers_share_one_service();
    void trickling_hosts_end_within_their_bound();
};

void TestMinuteBars::trends_entry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("bar");  // empty: skipped

    // Fields go by position: the second is the opening price, the third the price, the sixth the
    // volume and the eighth the average.
    QTest::newRow("real minute") << "2026-10-21 09:31,1330.88,1323.36,1331.98,1323.33,721,95668150.00,1328.633"
                                 << "09:31 1323.36 1328.63 721";
    // A price of 0.00 gives way to the opening price 10.10, and an average of 0.00 gives way to
    // the price chosen that way.
    QTest::newRow("auction minute: opening price, no average") << "2024-01-05 09:15,10.10,0.00,10.10,10.10,0,0.00,0.00"
                                                               << "09:15 10.1 10.1 0";
    // Last step of the fall-back: with neither price nor opening price, the average 10.20 serves
    // as the price too.
    QTest::newRow("only the average") << "2024-01-05 09:20,0,0,0,0,5,0,10.20"
                                      << "09:20 10.2 10.2 5";
    QTest::newRow("no price at all") << "2024-01-05 09:20,0,0,0,0,5,0,0"
                                     << "";
    QTest::newRow("negative price") << "2024-01-05 09:31,-1,-2,0,0,5,0,0"
                                    << "";
    QTest::newRow("two fields") << "2024-01-05 09:31,10.5"
                                << "";
    // Three fields are the minimum. The date may be missing, the volume then counts as 0 and the
    // average is taken from the price.
    QTest::newRow("three fields, no volume or average") << "09:31,10.0,10.5"
                                                        << "09:31 10.5 10.5 0";
    QTest::newRow("time with seconds") << "2024-01-05 09:31:00,10,10.5,0,0,3,0,10.4"
                                       << "09:31 10.5 10.4 3";
    QTest::newRow("fractional volume is cut") << "2024-01-05 09:31,10,10.5,0,0,12.9,0,10.4"
                                              << "09:31 10.5 10.4 12";
    QTest::newRow("unreadable prices count as 0") << "2024-01-05 09:31,10.1,abc,0,0,3,0,x"
                                                  << "09:31 10.1 10.1 3";
    // Qt's text-to-number conversion accepts "inf" and "nan" as valid, so a check for successful
    // conversion alone would let them through.
    QTest::newRow("inf and nan count as 0") << "2024-01-05 09:31,10.1,inf,0,0,3,0,nan"
                                            << "09:31 10.1 10.1 3";
    // Magnitudes no price has would break the chart's range arithmetic.
    QTest::newRow("price 1.7e308 is no price") << "2024-01-05 09:31,1.7e308,1.7e308,0,0,3,0,1.7e308"
                                               << "";
    // The limit applies to each field on its own: the price is dropped in favour of the opening
    // price 10.1, while the average 10.4 stays.
    QTest::newRow("ten million is no price") << "2024-01-05 09:31,10.1,10000000,0,0,3,0,10.4"
                                             << "09:31 10.1 10.4 3";
    QTest::newRow("negative average gives way to the price") << "2024-01-05 09:31,10,10.5,0,0,3,0,-4"
                                                             << "09:31 10.5 10.5 3";
    // Volume is stricter than the prices: an unreadable price counts as 0 and has fall-backs, but
    // an unreadable volume drops the whole bar.
    QTest::newRow("volume not a number") << "2024-01-05 09:31,10,10.5,0,0,abc,0,10.4"
                                         << "";
    QTest::newRow("volume empty") << "2024-01-05 09:31,10,10.5,0,0,,0,10.4"
                                  << "";
    // 1e30 does not fit any integer type, so it must be refused before the conversion, whose
    // result would be undefined.
    QTest::newRow("volume beyond any count") << "2024-01-05 09:31,10,10.5,0,0,1e30,0,10.4"
                                             << "";
    QTest::newRow("empty text") << ""
                                << "";
}

void TestMinuteBars::trends_entry()
{
    QFETCH(QString, entry);
    QFETCH(QString, bar);
    const std::optional<MinuteBar> parsed = parse_trends_entry(entry);
    if (bar.isEmpty()) {
        // When a bar comes back although none was expected, the failure text shows its contents.
        QVERIFY2(!parsed, qPrintable(parsed ? describe(*parsed) : QString()));
        return;
    }
    QVERIFY(parsed);
    // Two decimals are enough to tell the fall-backs apart.
    const QString got = QStringLiteral("%1 %2 %3 %4")
                            .arg(parsed->time)
                            .arg(std::round(parsed->price * 100) / 100)
                            .arg(std::round(parsed->avg_price * 100) / 100)
                            .arg(parsed->volume);
    QCOMPARE(got, bar);
}

void TestMinuteBars::tencent_row_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("bar");  // empty: skipped

    // The average is the running amount over the running volume (lots of 100 shares);
    // without an amount there is none.
    QTest::newRow("four-digit time, no amount") << "0930 10.50 1200"
                                                << "09:30 10.5 0 1200";
    // 239250000 / (1650 * 100) = 1450, the average expected here.
    QTest::newRow("real row with amount") << "0930 1450.00 1650 239250000.00"
                                          << "09:30 1450 1450 1650";
    // 472359222.29 / (3270 * 100) is about 1444.52. The volume is still the running total 3270;
    // turning totals into steps is left to parse_tencent_minute, which sees all rows.
    QTest::newRow("real later row") << "0931 1436.00 3270 472359222.29"
                                    << "09:31 1436 1444.52 3270";
    // An unreadable amount costs the bar its average and nothing else, because price and volume
    // stand without it.
    QTest::newRow("amount unreadable") << "0931 10.5 10 abc"
                                       << "09:31 10.5 0 10";
    // With a volume of 0 there is nothing to divide by, so the average stays 0 even though an
    // amount is given.
    QTest::newRow("amount without volume") << "0931 10.5 0 5000"
                                           << "09:31 10.5 0 0";
    // 1e300 / 100 is finite but far beyond any price, so the quotient has to pass a range check as
    // well.
    QTest::newRow("absurd amount") << "0931 10.5 1 1e300"
                                   << "09:31 10.5 0 1";
    QTest::newRow("after the close") << "1501 10.50 1200"
                                     << "";
    // 15:00 is the last minute kept, and 1501 above is the first one dropped. 7350 / (7 * 100) =
    // 10.5.
    QTest::newRow("the close itself") << "1500 10.50 7 7350"
                                      << "15:00 10.5 10.5 7";
    // A missing volume counts as 0, while one that is present but unreadable, as in a row further
    // down, drops the bar.
    QTest::newRow("time with a colon, no volume") << "09:31 10.5"
                                                  << "09:31 10.5 0 0";
    QTest::newRow("odd white space") << "  0931\t10.5   7  "
                                     << "09:31 10.5 0 7";
    QTest::newRow("time only") << "0931"
                               << "";
    QTest::newRow("price 0") << "0931 0 100"
                             << "";
    QTest::newRow("price unreadable") << "0931 abc 100"
                                      << "";
    QTest::newRow("volume unreadable") << "0931 10.5 x"
                                       << "";
    QTest::newRow("blank") << "   "
                           << "";
}

void TestMinuteBars::tencent_row()
{
    QFETCH(QString, row);
    QFETCH(QString, bar);
    const std::optional<MinuteBar> parsed = parse_tencent_minute_row(row);
    if (bar.isEmpty()) {
        QVERIFY2(!parsed, qPrintable(parsed ? describe(*parsed) : QString()));
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(describe(*parsed), bar);
}

void TestMinuteBars::garbage_trends_answer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("has_series");
    QTest::addColumn<int>("bars");
    // has_value() must be false where this is -1. A missing or null close is a different case: it
    // is present and 0.
    QTest::addColumn<double>("prev_close");  // -1: not a number

    QTest::newRow("real answer") << read_fixture("em_trends2.json") << false << true << 2 << 21.72;
    QTest::newRow("real rows without preClose")
        << read_fixture("em_trends2_rows_600519.json") << false << true << 3 << 0.0;
    // A body that is not JSON, or whose top level is a list or null, raises an Error. A JSON
    // object with unusable contents does not; it comes back without a series.
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << true << false << 0 << 0.0;
    QTest::newRow("empty body") << QByteArray() << true << false << 0 << 0.0;
    QTest::newRow("JSON list") << QByteArray("[1,2]") << true << false << 0 << 0.0;
    QTest::newRow("null") << QByteArray("null") << true << false << 0 << 0.0;
    QTest::newRow("data null") << QByteArray(R"({"data":null})") << false << false << 0 << 0.0;
    QTest::newRow("data a string") << QByteArray(R"({"data":"x"})") << false << false << 0 << 0.0;
    QTest::newRow("trends a string") << QByteArray(R"({"data":{"trends":"2024-01-05 09:31,1,1"}})") << false << false
                                     << 0 << 0.0;
    // Of the six entries just the last is a string with a price, hence one bar. Entries of other
    // types are passed over without failing the answer.
    QTest::newRow("trends of wrong types")
        << QByteArray(R"({"data":{"preClose":10,"trends":[1,null,{},[],true,"09:31,10,10.5"]}})") << false << true << 1
        << 10.0;
    QTest::newRow("preClose a string") << QByteArray(R"({"data":{"preClose":"10.1","trends":["09:31,10,10.5"]}})")
                                       << false << true << 1 << -1.0;
    QTest::newRow("preClose null") << QByteArray(R"({"data":{"preClose":null,"trends":["09:31,10,10.5"]}})") << false
                                   << true << 1 << 0.0;
    // 1e400 is larger than a double can hold, which makes the whole body unreadable, not just this
    // member.
    QTest::newRow("number out of range") << QByteArray(R"({"data":{"preClose":1e400,"trends":["x"]}})") << true << false
                                         << 0 << 0.0;
    // A close beyond any price is no close: it reads as 0, "unknown".
    QTest::newRow("huge integers")
        << QByteArray(
               R"({"data":{"preClose":123456789012345678901234567890,"trends":["09:31,1e308,1e308,0,0,99999999999999999999,0,1"]}})")
        << false << true << 0 << 0.0;
    // 200000 opening brackets would exhaust the stack of a parser that recurses without a depth
    // limit; an ordinary Error is expected instead.
    QTest::newRow("deep nesting") << QByteArray(200000, '[') << true << false << 0 << 0.0;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"data\":{\"trends\":[\"\xff\xfe\"]}}") << true << false << 0 << 0.0;
}

void TestMinuteBars::garbage_trends_answer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, fails);
    QFETCH(bool, has_series);
    QFETCH(int, bars);
    QFETCH(double, prev_close);
    Trends2Answer answer;
    try {
        answer = parse_trends2_answer(body);
    } catch (const Error& e) {
        // An Error passes just where the row expects one, and the remaining columns are then not
        // looked at.
        QVERIFY2(fails, qPrintable(e.message()));
        return;
    }
    QVERIFY(!fails);
    QCOMPARE(answer.has_series, has_series);
    QCOMPARE(answer.bars.size(), bars);
    // Without a series the previous close means nothing, so it is compared only when there is one.
    if (has_series) {
        QCOMPARE(answer.prev_close.has_value(), prev_close >= 0);
        if (answer.prev_close)
            QCOMPARE(*answer.prev_close, prev_close);
    }
}

// In the "running totals" row the totals 100, 150, 120 and 200 become the steps 100, 50, 0 and 50.
// The last is 200 - 150, measured from the highest total so far and not from 120. The averages
// still use the totals, such as 251000 / (200 * 100) = 12.55. The row with price "x" and the one
// at 1501 give no bar.
void TestMinuteBars::garbage_tencent_answer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");  // empty: parses
    QTest::addColumn<QStringList>("bars");
    QTest::addColumn<double>("prev_close");

    QTest::newRow("real answer") << read_fixture("tencent_minute.json") << QString()
                                 << QStringList{"09:30 1450 1450 1650", "09:31 1436 1444.52 1620"} << 0.0;
    // Volumes are running totals: each bar gets its step; a total that goes back (a
    // broken answer) is a minute without trades, and the next step starts from the top.
    QTest::newRow("running totals")
        << QByteArray(
               R"({"data":{"sh600519":{"data":{"data":["0930 10 100 100000","0931 11 150 157500","0932 x 9 9","0933 11 120 0","0934 12 200 251000","1501 12 300 1"]}}}})")
        << QString() << QStringList{"09:30 10 10 100", "09:31 11 10.5 50", "09:33 11 0 0", "09:34 12 12.55 50"} << 0.0;
    // The previous close is the fifth element of the qt list, 10.4, which here arrives as a
    // string.
    QTest::newRow("previous close from qt")
        << QByteArray(
               R"({"data":{"sh600519":{"data":{"data":["0930 10.5 1"]},"qt":{"sh600519":["1","n","600519","10.6","10.4"]}}}})")
        << QString() << QStringList{"09:30 10.5 0 1"} << 10.4;
    // With four elements there is no fifth to read; the close stays 0 and the answer still parses.
    QTest::newRow("qt too short") << QByteArray(R"({"data":{"sh600519":{"qt":{"sh600519":[1,2,3,4]}}}})") << QString()
                                  << QStringList() << 0.0;
    QTest::newRow("qt entry not a number")
        << QByteArray(R"({"data":{"sh600519":{"qt":{"sh600519":[1,2,3,4,{"a":1}]}}}})") << QString() << QStringList()
        << 0.0;
    // Rows are looked up under the requested symbol, so another stock's rows must never be shown
    // in their place.
    QTest::newRow("other symbol only") << QByteArray(R"({"data":{"sz000001":{"data":{"data":["0930 10.5 1"]}}}})")
                                       << QString() << QStringList() << 0.0;
    QTest::newRow("levels of wrong types")
        << QByteArray(R"({"data":{"sh600519":{"data":[1,2]}}})") << QString() << QStringList() << 0.0;
    QTest::newRow("rows of wrong types")
        << QByteArray(R"({"data":{"sh600519":{"data":{"data":[null,7,["0930 1 1"],"0931 10 2"]}}}})") << QString()
        << QStringList{"09:31 10 0 2"} << 0.0;
    QTest::newRow("data null") << QByteArray(R"({"data":null})") << QString() << QStringList() << 0.0;
    // Unlike the trends parser, this one raises an Error only for text that is not JSON; any valid
    // JSON without the expected levels gives an empty series.
    QTest::newRow("top level a number") << QByteArray("42") << QString() << QStringList() << 0.0;
    QTest::newRow("not JSON") << QByteArray("<html>\n<body>")
                              << QStringLiteral("腾讯分时数据格式错误（第 1 行第 1 列）") << QStringList() << 0.0;
    // The second line holds 11 characters, so column 12 is the place just after the end, where the
    // parser ran out of text.
    QTest::newRow("cut off") << QByteArray("{\"data\":\n{\"sh600519\"")
                             << QStringLiteral("腾讯分时数据格式错误（第 2 行第 12 列）") << QStringList() << 0.0;
}

void TestMinuteBars::garbage_tencent_answer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QStringList, bars);
    QFETCH(double, prev_close);
    try {
        const MinuteSeries series = parse_tencent_minute(body, QStringLiteral("sh600519"));
        QVERIFY2(error.isEmpty(), "no error raised");
        QCOMPARE(describe(series.bars), bars);
        QCOMPARE(series.prev_close, prev_close);
    } catch (const Error& e) {
        // A row that should parse has an empty error text, so an unexpected Error fails here and
        // shows its message.
        QCOMPARE(e.message(), error);
    }
}

void TestMinuteBars::host_order_data()
{
    QTest::addColumn<QString>("preferred");  // empty: none
    QTest::addColumn<QStringList>("order");

    QTest::newRow("none") << QString() << QStringList{"d", "h", "l"};
    QTest::newRow("delayed") << QStringLiteral("d") << QStringList{"d", "h", "l"};
    // The preferred host moves to the front and the others keep their order: d, h, l with h
    // preferred gives h, d, l.
    QTest::newRow("history") << QStringLiteral("h") << QStringList{"h", "d", "l"};
    QTest::newRow("live") << QStringLiteral("l") << QStringList{"l", "d", "h"};
    // A remembered address that is not among the configured ones must not be asked; the default
    // order applies.
    QTest::newRow("a host no longer configured") << QStringLiteral("x") << QStringList{"d", "h", "l"};
}

void TestMinuteBars::host_order()
{
    QFETCH(QString, preferred);
    QFETCH(QStringList, order);
    Endpoints e;
    e.eastmoney_delay = QStringLiteral("d");
    e.eastmoney_history = QStringLiteral("h");
    e.eastmoney_live = QStringLiteral("l");
    QCOMPARE(trends_host_order(e, preferred.isEmpty() ? std::nullopt : std::optional(preferred)), order);
}

void TestMinuteBars::first_call_asks_delayed_host()
{
    Hosts hosts;
    QuoteService service;
    const MinuteSeries series = service.fetch_minute_bars(MOUTAI);
    QCOMPARE(hosts.take_log(), QStringList{"delay"});
    QCOMPARE(describe(series.bars), (QStringList{"09:30 21.9 21.9 99778", "15:00 21.45 21.622 52079"}));
    QCOMPARE(series.prev_close, 21.72);
    QCOMPARE(service.preferred_trends_host(), std::optional(hosts.delay.base_url()));

    const std::vector<RecordedRequest> sent = hosts.delay.requests_to(TRENDS_PATH);
    QCOMPARE(sent.size(), size_t(1));
    const RecordedRequest& r = sent.front();
    // Compared as an ordered list of decoded pairs, so a changed order of parameters fails just
    // like a changed value.
    const std::vector<std::pair<std::string, std::string>> query{
        {"fields1", "f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13"},
        {"fields2", "f51,f52,f53,f54,f55,f56,f57,f58"},
        {"ut", "9b2e7c05d4a1f638e0c9a7b15d2f4e86"},
        {"ndays", "1"},
        {"iscr", "1"},
        {"secid", "1.600519"},
    };
    QVERIFY(r.query == query);
    // The query above is already decoded; the raw target shows that the commas are sent
    // percent-encoded as %2C.
    QVERIFY2(r.target.find("fields2=f51%2Cf52%2C") != std::string::npos, r.target.c_str());
    QCOMPARE(r.header("Referer"), std::string(EASTMONEY_QUOTE_REFERER));
    QCOMPARE(r.header("User-Agent"), std::string(BROWSER_USER_AGENT));
    QCOMPARE(r.header("Connection"), std::string("close"));

    // The second fetch uses the remembered host directly, so the log again holds a single entry.
    service.fetch_minute_bars(MOUTAI);
    QCOMPARE(hosts.take_log(), QStringList{"delay"});
    QVERIFY(hosts.tencent.requests().empty());
}

void TestMinuteBars::preferred_host_follows_the_last_answer()
{
    Hosts hosts;
    QuoteService service;
    const Reply data = Reply::json(read_fixture("em_trends2.json"));
    struct Step {
        const char* what;
        Reply delay, history, live;
        QStringList asked;
        const char* preferred;
    };
    // The steps build on each other. After the first one "history" is preferred, so the second
    // asks it first, gets 502 and ends at "delay"; the third starts there and moves on to "live".
    // Reordering or removing a step changes what the next one expects.
    const std::vector<Step> steps{
        {"delayed host down, history answers", Reply::text("busy", 503), data, data, {"delay", "history"}, "history"},
        {"failing preferred host is still asked first",
         data,
         Reply::text("busy", 502),
         data,
         {"history", "delay"},
         "delay"},
        {"empty answers pass the turn on",
         no_series(),
         Reply::json(R"({"data":null})"),
         data,
         {"delay", "history", "live"},
         "live"},
        {"the new preferred host leads", data, data, data, {"live"}, "live"},
    };
    // One service lives through all the steps, because the preferred host it carries from one
    // fetch to the next is what is being tested.
    for (const Step& step : steps) {
        hosts.set("delay", step.delay);
        hosts.set("history", step.history);
        hosts.set("live", step.live);
        const MinuteSeries series = service.fetch_minute_bars(MOUTAI);
        QVERIFY2(series.bars.size() == 2, step.what);
        QVERIFY2(hosts.take_log() == step.asked, step.what);
        QVERIFY2(service.preferred_trends_host() == hosts.base_of(QString::fromLatin1(step.preferred)), step.what);
    }
    QVERIFY(hosts.tencent.requests().empty());
}

void TestMinuteBars::eastmoney_without_series_falls_back_to_tencent_data()
{
    QTest::addColumn<Reply>("eastmoney");
    QTest::addColumn<QStringList>("asked");

    // Errors, unreadable bodies and answers without a series all pass the turn on, so every host
    // is asked before Tencent.
    const QStringList all{"delay", "history", "live"};
    QTest::newRow("empty trends") << no_series() << all;
    QTest::newRow("no data member") << Reply::json(R"({"rc":102})") << all;
    QTest::newRow("server errors") << Reply::text("oops", 500) << all;
    QTest::newRow("not JSON") << Reply::text("<html>") << all;
    // Here the host does deliver a series, but no entry is usable. That ends the round after one
    // host and goes straight to Tencent.
    QTest::newRow("every entry unreadable")
        << Reply::json(R"({"data":{"preClose":1,"trends":["x,y"]}})") << QStringList{"delay"};
    // A series whose previous close is not a number also ends the round at the first host, even
    // though its one entry would parse.
    QTest::newRow("previous close not a number")
        << Reply::json(R"({"data":{"preClose":"1","trends":["09:31,1,1"]}})") << QStringList{"delay"};
}

void TestMinuteBars::eastmoney_without_series_falls_back_to_tencent()
{
    QFETCH(Reply, eastmoney);
    QFETCH(QStringList, asked);
    Hosts hosts;
    hosts.set_all(eastmoney);
    QuoteService service;
    const MinuteSeries series = service.fetch_minute_bars(MOUTAI);
    QCOMPARE(hosts.take_log(), asked);
    // The second volume is the step 3270 - 1650 = 1620, not the running total.
    QCOMPARE(describe(series.bars), (QStringList{"09:30 1450 1450 1650", "09:31 1436 1444.52 1620"}));
    QCOMPARE(series.prev_close, 0.0);

    const std::vector<RecordedRequest> sent = hosts.tencent.requests_to(TENCENT_PATH);
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent.front().target, TENCENT_PATH + "?code=sh600519");
    QCOMPARE(sent.front().header("Referer"), std::string(TENCENT_REFERER));
    QCOMPARE(sent.front().header("Connection"), std::string("close"));
}

void TestMinuteBars::tencent_failure_is_the_one_reported_data()
{
    QTest::addColumn<Reply>("eastmoney");
    QTest::addColumn<Reply>("tencent");
    QTest::addColumn<QString>("error");

    // Eastmoney fails with 500 and Tencent with 503; the text must name 503, the failure of the
    // last source tried.
    QTest::newRow("Tencent down") << Reply::text("oops", 500) << Reply::text("busy", 503) << "服务器返回错误 503";
    QTest::newRow("no rows") << no_series() << Reply::json(R"({"code":0,"data":{}})") << "腾讯分时无数据";
    // Rows did arrive, but none has a price above 0. Zero usable bars is reported as no data and
    // not returned as an empty series.
    QTest::newRow("rows all priced 0") << Reply::text("oops", 500)
                                       << Reply::json(
                                              R"({"data":{"sh600519":{"data":{"data":["0930 0.00 10","0931 0 0"]}}}})")
                                       << "腾讯分时无数据";
    QTest::newRow("rows all after the close")
        << no_series() << Reply::json(R"({"data":{"sh600519":{"data":{"data":["1501 10 1","1530 10 1"]}}}})")
        << "腾讯分时无数据";
}

void TestMinuteBars::tencent_failure_is_the_one_reported()
{
    QFETCH(Reply, eastmoney);
    QFETCH(Reply, tencent);
    QFETCH(QString, error);
    Hosts hosts;
    hosts.set_all(eastmoney);
    // Takes the place of the good fixture answer that the Hosts constructor registered for this
    // path.
    hosts.tencent.route("GET", TENCENT_PATH, tencent);
    QuoteService service;
    try {
        service.fetch_minute_bars(MOUTAI);
        QFAIL("no error raised");
    } catch (const Error& e) {
        QCOMPARE(e.message(), error);
    }
    QCOMPARE(hosts.take_log().size(), 3);
    // A host becomes preferred by delivering, so after a round in which none did there is still
    // nothing to remember.
    QCOMPARE(service.preferred_trends_host(), std::nullopt);
}

// Servers that send the head and then a byte a second never fall silent long enough for
// the read limit; each host's exchange ends at its own bound and the chart gets the
// time-out text, not an endless wait.
void TestMinuteBars::trickling_hosts_end_within_their_bound()
{
    Hosts hosts;
    const Reply trickle = Reply::stream(QList<QByteArray>(60, QByteArray()), 1000);
    hosts.set_all(trickle);
    hosts.tencent.route("GET", TENCENT_PATH, trickle);
    QuoteService service(3.0);
    // The second number is the bound for one whole exchange in milliseconds; 1200 appears as 1.2
    // seconds in the message below.
    service.set_exchange_limits({10000, 1200});
    QElapsedTimer timer;
    timer.start();
    try {
        service.fetch_minute_bars(MOUTAI);
        QFAIL("no error raised");
    } catch (const HttpError& e) {
        QCOMPARE(e.message(), QStringLiteral("网络请求超时（1.2 秒内没有完成）"));
        // The kind tells this time-out, the bound on a whole exchange, from other HTTP failures.
        QCOMPARE(e.kind(), HttpError::Kind::TotalTimeout);
    }
    const qint64 elapsed = timer.elapsed();
    // Three Eastmoney hosts and Tencent are tried one after another, four exchanges of 1.2 s or
    // about 4.8 s. The range from 4.6 s to 7.8 s leaves room for timer inaccuracy and a busy
    // machine.
    QVERIFY2(elapsed >= 4 * 1150 && elapsed < 4 * 1200 + 3000, qPrintable(QString::number(elapsed)));
    QCOMPARE(hosts.take_log().size(), 3);
    QCOMPARE(hosts.tencent.requests().size(), size_t(1));
}

// The chart window's forced reload runs a second fetch while the first is still going.
void TestMinuteBars::two_workers_share_one_service()
{
    Hosts hosts;
    const Reply data = Reply::json(read_fixture("em_trends2.json"));
    // The delayed host fails every other request and answers slowly, so the two calls
    // overlap and keep moving the preferred host between it and the history host.
    auto counter = std::make_shared<std::atomic_int>(0);
    // Replaces the logging handler from Hosts, so take_log() would show nothing for these hosts.
    // The counter is held by a shared pointer, which keeps it alive as long as the handler.
    hosts.delay.route("GET", TRENDS_PATH, [counter, data](const RecordedRequest&) {
        // fetch_add returns the value before the increment, so the first request gets data, the
        // second 503, the third data again.
        Reply r = counter->fetch_add(1) % 2 ? Reply::text("busy", 503) : data;
        r.delay_ms = 3;
        return r;
    });
    // The history host always delivers, so every fetch can succeed however the two threads
    // interleave. The live host always fails and therefore can never become preferred.
    hosts.history.route("GET", TRENDS_PATH, data);
    hosts.live.route("GET", TRENDS_PATH, Reply::text("down", 500));

    QuoteService service(3.0);
    std::atomic_int good{0};
    std::atomic_int bad{0};
    const auto worker = [&] {
        for (int i = 0; i < 30; ++i) {
            // An exception that leaves a thread's function ends the whole process, so each one is
            // caught here and counted.
            try {
                const MinuteSeries s = service.fetch_minute_bars(MOUTAI);
                (s.bars.size() == 2 && s.prev_close == 21.72 ? good : bad)++;
            } catch (...) {
                bad++;
            }
        }
    };
    std::unique_ptr<QThread> first(QThread::create(worker));
    std::unique_ptr<QThread> second(QThread::create(worker));
    first->start();
    second->start();
    // Both threads must have finished before the counters and the preferred host are read, and
    // before the locals the worker refers to go away.
    QVERIFY(first->wait(60000));
    QVERIFY(second->wait(60000));
    // Two workers with 30 fetches each make 60.
    QCOMPARE(good.load(), 60);
    QCOMPARE(bad.load(), 0);
    const std::optional<QString> preferred = service.preferred_trends_host();
    // Which of the two is left as preferred depends on timing, so either is accepted.
    QVERIFY(preferred == hosts.delay.base_url() || preferred == hosts.history.base_url());
    QVERIFY(hosts.tencent.requests().empty());
}

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMinuteBars)
#include "tst_minute_bars.moc"
