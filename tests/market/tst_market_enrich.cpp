/*
 * Drives MarketEnrichService over real HTTP requests to a local FakeServer and checks what it
 * stores, asks for and reports. A test routes canned replies, runs one fill step or the whole
 * fetch on a stock, then compares the resulting MarketEnrichment, the recorded requests and the
 * logged pauses. Before each test, init() starts a new server and points the shared endpoints at
 * it, so routes have to be set after that and before the service is called. Pauses go to an
 * injected function, which lets the retry timing be checked as a list of seconds. Failures are
 * expected as texts in out.errors from the fill steps and fetch, but as a thrown Error from
 * _get_json.
 */
#include "enrich_doubles.h"
#include "fake_server.h"
#include "test_env.h"

#include "net/endpoints.h"
#include "models/errors.h"
#include "market/market_enrich.h"

#include <QThread>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace zorvane;
using namespace zorvane::test;

namespace {

using OptDouble = std::optional<double>;
using Replies = std::vector<Reply>;
using Seconds = std::vector<double>;

// The delayed and the live Eastmoney host are asked for the same path, so one route on m_server
// answers both unless a test gives the live host its own server.
const char* const STOCK_GET = "/api/qt/stock/get";
const char* const ULIST = "/api/qt/ulist.np/get";

// The tolerance is needed because pauses such as 1.05 come from floating-point arithmetic and may
// differ in the last bits. The size check comes first and returns on a mismatch, which keeps
// expected[i] in range. A failed check returns from this helper only, so the calling test runs on
// to its next line, though it is still marked as failed.
void compare_seconds(const Seconds& actual, const Seconds& expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        QVERIFY2(std::fabs(actual[i] - expected[i]) < 1e-9, qPrintable(QString::number(actual[i])));
}

// Keeps the order in which the server recorded the requests, so comparing the result checks the
// sequence of steps as well as the set of paths. Query strings are left out; tests that care about
// them compare target or query.
QStringList paths_of(const std::vector<RecordedRequest>& requests)
{
    QStringList paths;
    for (const RecordedRequest& r : requests)
        paths.append(QString::fromStdString(r.path));
    return paths;
}

}  // namespace

// QFETCH and addColumn can only carry types known to Qt's meta-type system. The macro specialises
// a Qt template, so it has to stand at global scope, outside the unnamed namespace that holds the
// aliases.
Q_DECLARE_METATYPE(OptDouble)
Q_DECLARE_METATYPE(zorvane::test::Reply)
Q_DECLARE_METATYPE(Replies)
Q_DECLARE_METATYPE(Seconds)

class TestMarketEnrich : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row never
    // sees routes or recorded requests left by the one before. The new server exists before the
    // old one is destroyed, and the endpoints are then moved to its address.
    void init()
    {
        m_server = std::make_unique<FakeServer>();
        set_endpoints(endpoints_at(m_server->base_url()));
    }

    void safe_float_data();
    void safe_float();
    void get_json_retries_data();
    void get_json_retries();
    void get_json_sends_headers_and_query();

    void valuation_skips_host_without_data_data();
    void valuation_skips_host_without_data();
    void valuation_falls_back_to_tencent();
    void valuation_warnings_data();
    void valuation_warnings();
    void valuation_reads_dash_and_empty_as_absent();
    void fund_flow_data();
    void fund_flow();

    void fetch_runs_steps_in_order_with_pauses();
    void fetch_runs_indicators_again_data();
    void fetch_runs_indicators_again();
    void fetch_collects_every_warning_in_order();
    void fetch_survives_garbage_data();
    void fetch_survives_garbage();
    void real_sleep_stops_when_thread_is_interrupted();

private:
    // Replaced by init() for each row. The global endpoints refer to its address, so a test that
    // needs a second server has to call set_endpoints again.
    std::unique_ptr<FakeServer> m_server;
};

// The input is JSON source, not a C++ value, because the result depends on the JSON type: the text
// "12abc" and the bare number 12 take different paths. An empty OptDouble means the value is
// unreadable, which is kept apart from a real 0.
void TestMarketEnrich::safe_float_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<OptDouble>("expected");
    QTest::newRow("null") << QByteArray("null") << OptDouble();
    QTest::newRow("dash") << QByteArray(R"("-")") << OptDouble();
    QTest::newRow("empty text") << QByteArray(R"("")") << OptDouble();
    QTest::newRow("blank text") << QByteArray(R"("   ")") << OptDouble();
    QTest::newRow("padded text") << QByteArray(R"(" 12.5 ")") << OptDouble(12.5);
    // U+3000 is the full-width space used in Chinese text. Trimming has to cover it as well as
    // ASCII blanks, or -7.25 would be lost.
    QTest::newRow("ideographic space") << QByteArray("\"\u3000-7.25\u3000\"") << OptDouble(-7.25);
    QTest::newRow("exponent") << QByteArray(R"("1e3")") << OptDouble(1000.0);
    QTest::newRow("plus sign") << QByteArray(R"("+5")") << OptDouble(5.0);
    // Guards against dropping a leading plus and parsing the rest, which would turn "+-5" into -5.
    QTest::newRow("two signs") << QByteArray(R"("+-5")") << OptDouble();
    QTest::newRow("trailing junk") << QByteArray(R"("12abc")") << OptDouble();
    QTest::newRow("thousands separator") << QByteArray(R"("1,000")") << OptDouble();
    QTest::newRow("nan text") << QByteArray(R"("NaN")") << OptDouble();
    // Figures that are not finite are unreadable: they must not reach the prompt.
    QTest::newRow("infinity text") << QByteArray(R"("-Infinity")") << OptDouble();
    QTest::newRow("inf text") << QByteArray(R"("inf")") << OptDouble();
    // 1e999 is well-formed but beyond the range of double, so it counts as unreadable instead of
    // becoming infinity.
    QTest::newRow("overflowing text") << QByteArray(R"("1e999")") << OptDouble();
    // The finite check must not cut off the top of the range: this value is the largest finite
    // double and has to come back unchanged.
    QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << OptDouble(1.7976931348623157e308);
    QTest::newRow("integer") << QByteArray("12") << OptDouble(12.0);
    QTest::newRow("float") << QByteArray("-3.5") << OptDouble(-3.5);
    // 2^64 - 1 does not fit a signed 64-bit integer; read as one it would turn into -1. The
    // expected double is the nearest one, 2^64.
    QTest::newRow("big unsigned") << QByteArray("18446744073709551615") << OptDouble(18446744073709551615.0);
    // A JSON boolean is not a figure, so true must not turn into 1.0.
    QTest::newRow("true") << QByteArray("true") << OptDouble();
    QTest::newRow("list") << QByteArray("[1]") << OptDouble();
    QTest::newRow("object") << QByteArray(R"({"v":1})") << OptDouble();
}

void TestMarketEnrich::safe_float()
{
    QFETCH(QByteArray, json);
    QFETCH(OptDouble, expected);
    QCOMPARE(MarketEnrichService::_safe_float(nlohmann::json::parse(json.toStdString())), expected);
}

// After failed attempt n the pause is 0.35 * n seconds, giving 0.35, 0.7 and 1.05. The last
// failure is followed by a pause too: three failed attempts log three pauses, not two. Where a row
// lists fewer replies than requests, the server has to go on giving the last one, so
// Replies{broken} stands for a host that stays down.
void TestMarketEnrich::get_json_retries_data()
{
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<int>("retries");
    QTest::addColumn<Seconds>("sleeps");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("error");  // empty: the call returns {"ok":1}

    const Reply good = Reply::json(R"({"ok":1})");
    const Reply broken = Reply::text("busy", 500);
    // Sent with a success status, so only the JSON parser can notice it. It must count as a failed
    // attempt like a 500 does.
    const Reply html = Reply::text("<html>maintenance</html>");
    QTest::newRow("first answer") << Replies{good} << 3 << Seconds{} << 1 << QString();
    QTest::newRow("two failures, then data")
        << Replies{broken, broken, good} << 3 << Seconds{0.35, 0.7} << 3 << QString();
    QTest::newRow("not JSON is retried") << Replies{html, good} << 3 << Seconds{0.35} << 2 << QString();
    QTest::newRow("all attempts fail") << Replies{broken} << 3 << Seconds{0.35, 0.7, 1.05} << 3
                                       << QStringLiteral("服务器返回错误 500");
    QTest::newRow("two attempts") << Replies{broken} << 2 << Seconds{0.35, 0.7} << 2
                                  << QStringLiteral("服务器返回错误 500");
    // Two 500 answers come before the HTML page, yet the error raised is the parse error: each
    // failure replaces the one remembered before it.
    QTest::newRow("last error wins") << Replies{broken, broken, html} << 3 << Seconds{0.35, 0.7, 1.05} << 3
                                     << QStringLiteral("返回内容不是有效的JSON");
}

// An empty error column selects the success path. Otherwise the call has to throw, and QFAIL ends
// the test if it returns normally. The pauses and the number of requests are checked after either
// path, as both are part of the retry contract.
void TestMarketEnrich::get_json_retries()
{
    QFETCH(Replies, replies);
    QFETCH(int, retries);
    QFETCH(Seconds, sleeps);
    QFETCH(int, requests);
    QFETCH(QString, error);
    m_server->route_sequence("GET", "/x", replies);

    SleepLog log;
    MarketEnrichService service(6.0, log.function());
    const QString url = m_server->base_url() + QStringLiteral("/x");
    if (error.isEmpty()) {
        QCOMPARE(test::json_text(service._get_json(url, {}, {}, retries)), QStringLiteral(R"({"ok":1})"));
    } else {
        try {
            service._get_json(url, {}, {}, retries);
            QFAIL("no error raised");
        } catch (const Error& e) {
            QCOMPARE(e.message(), error);
        }
    }
    compare_seconds(log.seconds, sleeps);
    QCOMPARE(int(m_server->requests().size()), requests);
}

// The parameters go out in the order given, b before a, so they must not pass through a sorted
// map. The comma in "f1,f2" is percent-encoded as %2C. The first call names no referer and gets
// the quote page as default; the second passes one, which replaces the default while the browser
// user agent stays.
void TestMarketEnrich::get_json_sends_headers_and_query()
{
    m_server->route("GET", "/x", Reply::json("{}"));
    MarketEnrichService service(6.0, no_pauses());
    const QString url = m_server->base_url() + QStringLiteral("/x");
    service._get_json(url,
                      {{QStringLiteral("b"), QStringLiteral("f1,f2")}, {QStringLiteral("a"), QStringLiteral("2")}});
    service._get_json(url, {}, EASTMONEY_F10_REFERER);

    const std::vector<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QCOMPARE(requests[0].target, std::string("/x?b=f1%2Cf2&a=2"));
    QCOMPARE(requests[0].header("User-Agent"), std::string(BROWSER_USER_AGENT));
    QCOMPARE(requests[0].header("Referer"), std::string(EASTMONEY_QUOTE_REFERER));
    QCOMPARE(requests[0].header("Connection"), std::string("close"));
    QCOMPARE(requests[1].header("Referer"), std::string(EASTMONEY_F10_REFERER));
    QCOMPARE(requests[1].header("User-Agent"), std::string(BROWSER_USER_AGENT));
}

// An answer without data is valid JSON, so it is not retried and the next host is asked without a
// pause. A host that is down costs the full three attempts first, hence 0.35, 0.7 and 1.05.
void TestMarketEnrich::valuation_skips_host_without_data_data()
{
    QTest::addColumn<Reply>("delayed");
    QTest::addColumn<Seconds>("sleeps");
    QTest::addColumn<QString>("live_error");
    QTest::newRow("data null") << Reply::json(R"({"rc":0,"data":null})") << Seconds{} << QString();
    QTest::newRow("data empty") << Reply::json(read_fixture(QStringLiteral("em_stock_get_empty.json"))) << Seconds{}
                                << QString();
    QTest::newRow("delayed host down") << Reply::text("", 502) << Seconds{0.35, 0.7, 1.05} << QString();
}

void TestMarketEnrich::valuation_skips_host_without_data()
{
    QFETCH(Reply, delayed);
    QFETCH(Seconds, sleeps);
    // A second server makes the two Eastmoney hosts distinguishable: m_server plays the delayed
    // one and this one the live one. It is local to the test, and init() sets the endpoints anew
    // before the next row uses them.
    FakeServer live;
    Endpoints e = endpoints_at(m_server->base_url());
    e.eastmoney_live = live.base_url();
    set_endpoints(e);
    m_server->route("GET", STOCK_GET, delayed);
    live.route("GET", STOCK_GET, Reply::json(read_fixture(QStringLiteral("em_stock_get_scaled.json"))));

    SleepLog log;
    MarketEnrichService service(6.0, log.function());
    MarketEnrichment out;
    service._fill_valuation(moutai(), out);
    QCOMPARE(out.errors, QStringList());
    QCOMPARE(out.pe_ttm, OptDouble(1825));
    QCOMPARE(out.pb, OptDouble(647));
    QCOMPARE(out.total_mv, OptDouble(1624556045395.56));
    QCOMPARE(out.float_mv, OptDouble(1624556045395.56));
    // Two figures are absent from the accepted answer and yet no warning is raised. A partly
    // filled answer is good enough, which is also why no /q= request for Tencent may appear below.
    QCOMPARE(out.pe_static, OptDouble());
    QCOMPARE(out.turnover_pct, OptDouble());
    compare_seconds(log.seconds, sleeps);
    QCOMPARE(live.requests().size(), std::size_t(1));
    QVERIFY(m_server->requests_to("/q=").empty());

    // Compared as an ordered list, so a changed field or a changed order fails. moutai() has to
    // become secid 1.600519; fund_flow() covers the other prefix, where ping_an_bank() becomes
    // 0.000001.
    const RecordedRequest r = live.requests().front();
    QCOMPARE(r.query,
             (std::vector<std::pair<std::string, std::string>>{{"fltt", "2"},
                                                               {"invt", "2"},
                                                               {"secid", "1.600519"},
                                                               {"fields",
                                                                "f57,f58,f162,f163,f167,f116,f117,f168,f170"}}));
}

// Both Eastmoney hosts lead to m_server here and answer 503. Each gets three attempts, which
// explains the two identical runs of 0.35, 0.7, 1.05 before Tencent is asked once.
void TestMarketEnrich::valuation_falls_back_to_tencent()
{
    m_server->route("GET", STOCK_GET, Reply::text("", 503));
    m_server->route("GET", "/q=sh600519", tencent_quote_reply());

    SleepLog log;
    MarketEnrichService service(6.0, log.function());
    MarketEnrichment out;
    service._fill_valuation(moutai(), out);
    QCOMPARE(out.errors, QStringList());
    QCOMPARE(out.change_pct, OptDouble(-3.15));
    QCOMPARE(out.turnover_pct, OptDouble(0.46));
    QCOMPARE(out.pe_ttm, OptDouble(21.89));
    // Tencent gives market values in units of 100 million, so 17988.67 has to be stored as
    // 1,798,867,000,000 to match the unit of the Eastmoney figures.
    QCOMPARE(out.float_mv, OptDouble(17988.67 * 100000000));
    QCOMPARE(out.total_mv, OptDouble(17988.67 * 100000000));
    QCOMPARE(out.pb, OptDouble(6.63));
    QCOMPARE(out.pe_static, OptDouble());
    compare_seconds(log.seconds, {0.35, 0.7, 1.05, 0.35, 0.7, 1.05});

    const std::vector<RecordedRequest> tencent = m_server->requests_to("/q=");
    QCOMPARE(tencent.size(), std::size_t(1));
    QCOMPARE(tencent[0].target, std::string("/q=sh600519"));
    QCOMPARE(tencent[0].header("Referer"), std::string(TENCENT_REFERER));
}

// Covers which of several failures is reported. A thrown error replaces an earlier one, so 500
// followed by Tencent's 404 reports 404. A Tencent answer that arrives but holds nothing usable
// throws no error, so the earlier 500 or format error stays. Only when no source raised an error
// does the text say that no data was returned.
void TestMarketEnrich::valuation_warnings_data()
{
    QTest::addColumn<Reply>("eastmoney");
    QTest::addColumn<Reply>("tencent");
    QTest::addColumn<QString>("warning");

    const Reply empty = Reply::json(read_fixture(QStringLiteral("em_stock_get_empty.json")));
    const Reply no_fields = Reply::gbk(QStringLiteral("v_pv_none_match=\"1\";\n"));
    QTest::newRow("no data anywhere") << empty << no_fields << QStringLiteral("估值拉取失败：无返回数据");
    QTest::newRow("tencent fails last") << Reply::text("", 500) << Reply::text("", 404)
                                        << QStringLiteral("估值拉取失败：服务器返回错误 404");
    QTest::newRow("tencent too short") << Reply::text("", 500)
                                       << Reply::gbk(QStringLiteral("v_sh600519=\"1~贵州茅台~600519\";"))
                                       << QStringLiteral("估值拉取失败：服务器返回错误 500");
    QTest::newRow("data of wrong type") << Reply::json(R"({"data":[1,2]})") << no_fields
                                        << QStringLiteral("估值拉取失败：返回数据格式异常：data 不是对象");
    QTest::newRow("answer is a list") << Reply::json("[1,2]") << no_fields
                                      << QStringLiteral("估值拉取失败：返回数据格式异常：data 的上一层不是对象");
    // Has many fields, unlike the three-field row above, but each one is a dash or empty. Without
    // any readable figure the quote has to count as no data.
    QTest::newRow("tencent without pe and pb")
        << empty << Reply::gbk(QStringLiteral("v_sh600519=\"") + QStringLiteral("-~").repeated(50) + u'"')
        << QStringLiteral("估值拉取失败：无返回数据");
}

void TestMarketEnrich::valuation_warnings()
{
    QFETCH(Reply, eastmoney);
    QFETCH(Reply, tencent);
    QFETCH(QString, warning);
    m_server->route("GET", STOCK_GET, eastmoney);
    m_server->route("GET", "/q=sh600519", tencent);
    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment out;
    service._fill_valuation(moutai(), out);
    // One warning in total is expected, however many hosts and attempts failed, and no figure may
    // be left behind from a rejected answer.
    QCOMPARE(out.errors, QStringList{warning});
    QVERIFY(!out.pe_ttm && !out.pe_static && !out.pb && !out.total_mv && !out.float_mv);
    QVERIFY(!out.turnover_pct && !out.change_pct);
}

void TestMarketEnrich::valuation_reads_dash_and_empty_as_absent()
{
    // Mixes the ways a figure can be missing: a dash, empty text, null and letters. Only f167 and
    // f168 are readable, giving pb 8.1 from padded text and turnover 0.46 from a number. Those two
    // are enough to accept the answer, so there is no warning and Tencent is not asked.
    m_server->route("GET", STOCK_GET,
                    Reply::json(R"({"data":{"f57":"600519","f162":"-","f163":"","f167":" 8.1 ","f116":null,)"
                                R"("f117":"abc","f168":0.46,"f170":"-"}})"));
    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment out;
    service._fill_valuation(moutai(), out);
    QCOMPARE(out.errors, QStringList());
    QCOMPARE(out.pe_ttm, OptDouble());
    QCOMPARE(out.pe_static, OptDouble());
    QCOMPARE(out.pb, OptDouble(8.1));
    QCOMPARE(out.total_mv, OptDouble());
    QCOMPARE(out.float_mv, OptDouble());
    QCOMPARE(out.turnover_pct, OptDouble(0.46));
    QCOMPARE(out.change_pct, OptDouble());
    QVERIFY(m_server->requests_to("/q=").empty());
}

// Main and big net flow are read from the first row of data.diff. Missing data and an unexpected
// shape lead to different warnings: an empty list means no data, while an object in place of the
// list is a format error, even if it holds a usable row under "0".
void TestMarketEnrich::fund_flow_data()
{
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<OptDouble>("main_net");
    QTest::addColumn<OptDouble>("main_net_pct");
    QTest::addColumn<OptDouble>("big_net");
    QTest::addColumn<QString>("warning");
    const OptDouble none;
    // The recorded body is wrapped in a JSONP callback, which has to be stripped before it can be
    // served as plain JSON.
    QTest::newRow("recorded answer") << Reply::json(
                                            strip_jsonp(read_fixture(QStringLiteral("em_ulist_fundflow_2020.txt"))))
                                     << OptDouble(-9060049408.0) << OptDouble(-4.05) << none << QString();
    QTest::newRow("all members")
        << Reply::json(R"({"data":{"diff":[{"f62":1.5e8,"f184":"3.2","f66":1,"f72":2,"f78":"-","f84":""}]}})")
        << OptDouble(1.5e8) << OptDouble(3.2) << OptDouble(2) << QString();
    QTest::newRow("diff empty on both hosts") << Reply::json(R"({"data":{"total":0,"diff":[]}})") << none << none
                                              << none << QStringLiteral("资金流向拉取失败：无返回数据");
    // Only the first row counts. The second holds an f62 value, but using it could assign another
    // stock's figure to this one.
    QTest::newRow("first row empty") << Reply::json(R"({"data":{"diff":[{}, {"f62":1}]}})") << none << none << none
                                     << QStringLiteral("资金流向拉取失败：无返回数据");
    QTest::newRow("data null") << Reply::json(R"({"data":null})") << none << none << none
                               << QStringLiteral("资金流向拉取失败：无返回数据");
    QTest::newRow("diff keyed by index") << Reply::json(R"({"data":{"diff":{"0":{"f62":1}}}})") << none << none << none
                                         << QStringLiteral("资金流向拉取失败：返回数据格式异常：diff 不是列表");
    QTest::newRow("row not an object") << Reply::json(R"({"data":{"diff":[7]}})") << none << none << none
                                       << QStringLiteral("资金流向拉取失败：返回数据格式异常：列表元素不是对象");
    QTest::newRow("hosts down") << Reply::text("", 500) << none << none << none
                                << QStringLiteral("资金流向拉取失败：服务器返回错误 500");
}

void TestMarketEnrich::fund_flow()
{
    QFETCH(Reply, answer);
    QFETCH(OptDouble, main_net);
    QFETCH(OptDouble, main_net_pct);
    QFETCH(OptDouble, big_net);
    QFETCH(QString, warning);
    m_server->route("GET", ULIST, answer);
    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment out;
    service._fill_fund_flow(ping_an_bank(), out);
    QCOMPARE(out.errors, warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(out.main_net, main_net);
    QCOMPARE(out.main_net_pct, main_net_pct);
    QCOMPARE(out.big_net, big_net);
    QCOMPARE(out.mid_net, OptDouble());
    // Rows that fail make several requests, so the first one is taken. The query is checked for
    // those rows as well.
    const RecordedRequest r = m_server->requests_to(ULIST).front();
    QCOMPARE(r.query, (std::vector<std::pair<std::string, std::string>>{{"fltt", "2"},
                                                                        {"secids", "0.000001"},
                                                                        {"fields",
                                                                         "f62,f184,f66,f69,f72,f75,f78,f81,f84,f87"}}));
}

// With good replies each of the nine steps needs one request, so the path list shows the order of
// the steps directly. Only six pauses of 0.15 are expected, fewer than the gaps between nine
// requests, so a pause added between any further steps fails the test.
void TestMarketEnrich::fetch_runs_steps_in_order_with_pauses()
{
    route_all_good(*m_server);
    SleepLog log;
    MarketEnrichService service(6.0, log.function());
    const MarketEnrichment out = service.fetch(moutai());

    QCOMPARE(out.errors, QStringList());
    compare_seconds(log.seconds, Seconds(6, 0.15));
    QCOMPARE(paths_of(m_server->requests()),
             QStringList({"/api/qt/stock/get", "/api/qt/ulist.np/get", "/api/qt/stock/kline/get",
                          "/PC_HSF10/CompanySurvey/PageAjax", "/PC_HSF10/BusinessAnalysis/PageAjax",
                          "/PC_HSF10/CoreConception/PageAjax", "/PC_HSF10/NewFinanceAnalysis/ZYZBAjaxNew",
                          "/PC_HSF10/NewsBulletin/PageAjax", "/api/security/ann"}));
    QCOMPARE(out.pe_ttm, OptDouble(1825));
    QCOMPARE(out.main_net, OptDouble(-9060049408.0));
    QCOMPARE(out.ma_arrange, QStringLiteral("多头排列（短均线在上）"));
    QCOMPARE(out.org_name, QStringLiteral("贵州茅台酒股份有限公司"));
    QCOMPARE(out.products.size(), 1);
    QCOMPARE(out.boards.size(), 3);
    QCOMPARE(out.finance_rows.size(), 2);
    QCOMPARE(out.news.size(), 1);
    QCOMPARE(out.announcements.size(), 1);
}

// The first row works only if Sina is asked once per indicator run: a retry within the first run
// would already receive the good reply, and the second run would not happen. Success on the second
// run must leave no warning from the first, while two failed runs report the same warning twice.
void TestMarketEnrich::fetch_runs_indicators_again_data()
{
    QTest::addColumn<Replies>("sina");
    QTest::addColumn<QStringList>("errors");
    const Reply down = Reply::text("", 500);
    QTest::newRow("second run succeeds") << Replies{down, Reply::json(sina_kline_answer(rising_closes(60)))}
                                         << QStringList();
    const QString warning = QStringLiteral("均线/RSI/MACD拉取失败：服务器返回错误 500");
    QTest::newRow("second run fails too") << Replies{down} << QStringList{warning, warning};
}

void TestMarketEnrich::fetch_runs_indicators_again()
{
    QFETCH(Replies, sina);
    QFETCH(QStringList, errors);
    // The good routes come first and the lines below override the three indicator sources, tried
    // in the order Eastmoney, Sina, Tencent. Sina gets a sequence so that its answer can change
    // between the two runs.
    route_all_good(*m_server);
    m_server->route("GET", "/api/qt/stock/kline/get", Reply::text("", 500));
    m_server->route_sequence("GET", "/quotes_service/api/json_v2.php/CN_MarketData.getKLineData", sina);
    m_server->route("GET", "/appstock/app/fqkline/get", Reply::text("", 500));

    SleepLog log;
    MarketEnrichService service(6.0, log.function());
    const MarketEnrichment out = service.fetch(moutai());
    QCOMPARE(out.errors, errors);
    QCOMPARE(out.ma5.has_value(), errors.isEmpty());
    QVERIFY(!log.seconds.empty());
    // The extra pause comes after the last step, just before the second indicator run.
    const auto pause = std::find(log.seconds.begin(), log.seconds.end(), 0.3);
    QVERIFY(pause != log.seconds.end());
    QCOMPARE(std::count(log.seconds.begin(), log.seconds.end(), 0.15), 6);
    // Six short pauses in total and six before the 0.3 one together show that none follows it. The
    // last recorded path then confirms that the indicators ran last: it is Sina when the second
    // run succeeds and Tencent when that fails too.
    QCOMPARE(std::count(log.seconds.begin(), pause, 0.15), 6);
    QCOMPARE(m_server->requests().back().path,
             errors.isEmpty() ? std::string("/quotes_service/api/json_v2.php/CN_MarketData.getKLineData")
                              : std::string("/appstock/app/fqkline/get"));
}

void TestMarketEnrich::fetch_collects_every_warning_in_order()
{
    // Nothing is routed: every request gets 404.
    SleepLog log;
    MarketEnrichService service(6.0, log.function());
    // A failed step must not stop the ones after it. Nine steps give nine warnings in step order,
    // and the repeated indicator run adds a tenth at the end, so its text appears third and last.
    const MarketEnrichment out = service.fetch(moutai());
    const QString e404 = QStringLiteral("服务器返回错误 404");
    QCOMPARE(out.errors, QStringList({
                             QStringLiteral("估值拉取失败：") + e404,
                             QStringLiteral("资金流向拉取失败：") + e404,
                             QStringLiteral("均线/RSI/MACD拉取失败：") + e404,
                             QStringLiteral("公司概况拉取失败：") + e404,
                             QStringLiteral("主营构成拉取失败：") + e404,
                             QStringLiteral("核心题材拉取失败：") + e404,
                             QStringLiteral("财务指标拉取失败：") + e404,
                             QStringLiteral("新闻拉取失败：") + e404,
                             QStringLiteral("公告拉取失败：") + e404,
                             QStringLiteral("均线/RSI/MACD拉取失败：") + e404,
                         }));
    QVERIFY(!out.pe_ttm && !out.main_net && !out.ma5 && !out.rsi14);
    QVERIFY(out.org_name.isEmpty() && out.products.isEmpty() && out.finance_rows.isEmpty() && out.news.isEmpty());
}

// Each row is a single body that will be served for every request, so one body has to hold the
// members of several answers at once, such as data, jbzl and gszx. The rows range from unparsable
// text through wrong top-level types to wrong types deep inside otherwise expected members.
void TestMarketEnrich::fetch_survives_garbage_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("number") << QByteArray("42");
    QTest::newRow("text") << QByteArray(R"("data")");
    QTest::newRow("list") << QByteArray(R"([{"data":{}}])");
    QTest::newRow("members of wrong type")
        << QByteArray(R"({"data":[1,{"x":2}],"jbzl":{"ORG_NAME":1},"zygcfx":"x","hxtc":[null],"ssbk":[[]],)"
                      R"("gszx":{"data":{"items":[1]}},"jyps":[3]})");
    QTest::newRow("nested wrong types") << QByteArray(
        R"({"data":{"diff":[[1]],"klines":[1,2],"list":[{"title":{"a":1}}],"f162":{"x":[]}},)"
        R"("jbzl":[{"ORG_NAME":["a"],"EM2016":true}],"zygcfx":[{"MAINOP_TYPE":2,"MBI_RATIO":"x"}],)"
        R"("hxtc":[{"KEYWORD":"k","MAINPOINT_CONTENT":{}}],"gszx":{"data":{"items":[{"title":[]}]}}})");
    // 100,000 nested lists would exhaust the stack of code that recurses once per level. Such a
    // crash ends the process and cannot be caught by the catch block in the test.
    QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    QTest::newRow("deeply nested") << deep;
    // Builds lists of 30,000 entries whose first kline is a bare "x" and whose other klines share
    // one date. Size and repetition must neither raise an error nor yield indicators.
    QByteArray huge = "{\"data\":{\"klines\":[";
    for (int i = 0; i < 30000; ++i)
        huge += i == 0 ? "\"x\"" : ",\"2026-01-01,1,-1,1\"";
    huge += "],\"diff\":[],\"list\":[]},\"gszx\":{\"data\":{\"items\":[";
    for (int i = 0; i < 30000; ++i)
        huge += i == 0 ? "{}" : ",{}";
    huge += "]}}}";
    QTest::newRow("huge lists") << huge;
}

void TestMarketEnrich::fetch_survives_garbage()
{
    QFETCH(QByteArray, body);
    // The wildcard route gives each step the same body whatever path it asks for.
    m_server->route("GET", "/*", Reply::json(body));
    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment out;
    try {
        // fetch has to report bad input through out.errors and never by throwing. The result is
        // declared outside the try block so that it can be checked afterwards.
        out = service.fetch(moutai());
    } catch (...) {
        QFAIL("fetch raised");
    }
    QVERIFY(!out.errors.isEmpty());
    QVERIFY(!out.ma5 && !out.rsi14);
}

// Uses the real sleep function, not a logged one. The 50 ms wait gives the thread time to enter
// its 60 second sleep. The 10 second limit is far below that, so a sleep that ignores the
// interruption request fails the test instead of passing late.
void TestMarketEnrich::real_sleep_stops_when_thread_is_interrupted()
{
    std::unique_ptr<QThread> thread(QThread::create([] { interruptible_sleep(60.0); }));
    thread->start();
    QTest::qWait(50);
    thread->requestInterruption();
    QVERIFY(thread->wait(10000));
}

// Creates a QCoreApplication, so the tests run without a display. The .moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file, and it has to come after the class.
QTEST_GUILESS_MAIN(TestMarketEnrich)
#include "tst_market_enrich.moc"
