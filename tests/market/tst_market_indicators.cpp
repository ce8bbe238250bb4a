/*
 * Checks the indicators made from daily closes, from the arithmetic up to the network. The first
 * tests call the calculations directly: rounding, RSI, EMA, MACD and the wording for the order of
 * the averages, then _apply_closes, which puts the results into a MarketEnrichment. The later ones
 * run MarketEnrichService against fake HTTP servers: each loader turns one provider's answer into
 * a list of closes, and _fill_ma tries Eastmoney, Sina and Tencent in that order. The endpoints
 * outlast a single test, so init() sets them afresh each time.
 */
#include "enrich_doubles.h"
#include "fake_server.h"
#include "test_env.h"

#include "net/endpoints.h"
#include "market/market_enrich.h"
#include "market/market_indicators.h"

#include <QtTest>
#include <limits>
#include <cmath>

using namespace zorvane;
using namespace zorvane::test;

namespace {

using OptDouble = std::optional<double>;

// A textbook RSI series (Wilder) continued to 40 days; the expected figures below were
// worked out independently from the same closes.
const CloseSeries WILDER = {44.34, 44.09, 44.15, 43.61, 44.33, 44.83, 45.10, 45.42, 45.84, 46.08,
                            45.89, 46.03, 45.61, 46.28, 46.28, 46.00, 46.03, 46.41, 46.22, 45.64,
                            46.21, 46.25, 45.71, 46.45, 45.78, 45.35, 44.03, 44.18, 44.22, 44.57,
                            43.42, 42.66, 43.13, 43.80, 44.11, 44.52, 44.01, 43.67, 44.38, 44.95};

// n must not exceed closes.size(): the end of the range is not checked.
CloseSeries head(const CloseSeries& closes, std::size_t n)
{
    return CloseSeries(closes.begin(), closes.begin() + qsizetype(n));
}

// 60 closes whose averages go up and down: MA5 20, MA10 15, MA20 22.5, MA60 14.17.
CloseSeries zigzag_60()
{
    // The last ten closes add up to 150, the last twenty to 450 and all sixty to 850, hence 15,
    // 22.5 and 14.17. MA5 is above MA10 but MA10 is below MA20, so the averages are in no order.
    CloseSeries closes(40, 10.0);
    closes.insert(closes.end(), 10, 30.0);
    closes.insert(closes.end(), 5, 10.0);
    closes.insert(closes.end(), 5, 20.0);
    return closes;
}

}  // namespace

// Makes these types usable as QTest columns and in QFETCH. The macro has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(OptDouble)
Q_DECLARE_METATYPE(CloseSeries)
Q_DECLARE_METATYPE(zorvane::test::Reply)

class TestMarketIndicators : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row too. eastmoney_loader_asks_every_host_twice() aims the endpoints
    // at servers that are destroyed when it returns, so they have to be set back before the next
    // test.
    void init() { set_endpoints(endpoints_at(m_server.base_url())); }
    // The server outlives the single tests, so without this the requests of one would be counted
    // in another.
    void cleanup() { m_server.clear_requests(); }

    void rounds_like_decimal_text_data();
    void rounds_like_decimal_text();
    void describes_ma_arrange_data();
    void describes_ma_arrange();
    void rsi_data();
    void rsi();
    void rsi_zone_data();
    void rsi_zone();
    void ema_and_macd();
    void applies_closes_data();
    void applies_closes();
    void apply_closes_clears_only_indicator_warnings();

    void eastmoney_loader_asks_every_host_twice();
    void eastmoney_loader_skips_unusable_rows();
    void sina_and_tencent_loaders_read_samples();
    void fill_ma_falls_back_in_order_data();
    void fill_ma_falls_back_in_order();
    void second_fill_ma_removes_earlier_warning();

private:
    FakeServer m_server;
};

void TestMarketIndicators::rounds_like_decimal_text_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");
    // Exact binary ties go to the even digit; the rest follow the stored value.
    QTest::newRow("0.125 tie to even") << 0.125 << 2 << 0.12;
    // Halfway between 0.37 and 0.38. The tie goes up here but down for 0.125, since the last digit
    // kept has to be even.
    QTest::newRow("0.375 tie to even") << 0.375 << 2 << 0.38;
    QTest::newRow("2.675 stored below") << 2.675 << 2 << 2.67;
    QTest::newRow("1.005 stored below") << 1.005 << 2 << 1.0;
    // Scaling by 1000 first would lose the tiny excess: the product rounds to exactly 0.5, a tie,
    // and ties-to-even would then give 0.
    QTest::newRow("0.0005 stored above") << 0.0005 << 3 << 0.001;
    QTest::newRow("2.5 to 0 places") << 2.5 << 0 << 2.0;
    QTest::newRow("3.5 to 0 places") << 3.5 << 0 << 4.0;
    QTest::newRow("negative") << -2.675 << 2 << -2.67;
    QTest::newRow("three places") << 1234.5678 << 3 << 1234.568;
    QTest::newRow("huge") << 1e300 << 2 << 1e300;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 2
                              << std::numeric_limits<double>::infinity();
}

void TestMarketIndicators::rounds_like_decimal_text()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    QCOMPARE(round_decimals(value, decimals), expected);
}

void TestMarketIndicators::describes_ma_arrange_data()
{
    QTest::addColumn<OptDouble>("ma5");
    QTest::addColumn<OptDouble>("ma10");
    QTest::addColumn<OptDouble>("ma20");
    QTest::addColumn<OptDouble>("ma60");
    QTest::addColumn<QString>("expected");
    const OptDouble none;
    QTest::newRow("bullish") << OptDouble(4) << OptDouble(3) << OptDouble(2) << OptDouble(1)
                             << "多头排列（短均线在上）";
    QTest::newRow("bearish") << OptDouble(1) << OptDouble(2) << OptDouble(3) << OptDouble(4)
                             << "空头排列（短均线在下）";
    QTest::newRow("mixed") << OptDouble(20) << OptDouble(15) << OptDouble(22.5) << OptDouble(14.17) << "均线交织";
    // The order must be strict: 3 = 3 breaks it, though no value is out of place.
    QTest::newRow("equal is not ordered") << OptDouble(3) << OptDouble(3) << OptDouble(2) << OptDouble(1) << "均线交织";
    QTest::newRow("three, bullish") << OptDouble(3) << OptDouble(2) << OptDouble(1) << none << "多头排列（短均线在上）";
    // Missing averages are left out before comparing: 3, 2, 1 remain and are in order. At least
    // three must remain, as the next row shows with two.
    QTest::newRow("gap skipped") << OptDouble(3) << none << OptDouble(2) << OptDouble(1) << "多头排列（短均线在上）";
    QTest::newRow("two values") << OptDouble(3) << OptDouble(2) << none << none << "数据不足";
    QTest::newRow("none") << none << none << none << none << "数据不足";
}

void TestMarketIndicators::describes_ma_arrange()
{
    QFETCH(OptDouble, ma5);
    QFETCH(OptDouble, ma10);
    QFETCH(OptDouble, ma20);
    QFETCH(OptDouble, ma60);
    QFETCH(QString, expected);
    QCOMPARE(_describe_ma_arrange(ma5, ma10, ma20, ma60), expected);
}

void TestMarketIndicators::rsi_data()
{
    QTest::addColumn<CloseSeries>("closes");
    QTest::addColumn<OptDouble>("expected");
    QTest::newRow("40 closes") << WILDER << OptDouble(53.66);
    QTest::newRow("20 closes") << head(WILDER, 20) << OptDouble(57.92);
    // 15 closes give 14 changes, just enough for the period. Here the gains add up to 3.34 and the
    // losses to 1.40, so RSI = 100 × 3.34 / 4.74 = 70.46. One close fewer leaves 13 changes and no
    // result.
    QTest::newRow("15 closes is enough") << head(WILDER, 15) << OptDouble(70.46);
    QTest::newRow("14 closes") << head(WILDER, 14) << OptDouble();
    QTest::newRow("rising: exactly 100") << rising_closes(120) << OptDouble(100.0);
    // The average loss, the divisor in the gain/loss ratio, is zero. 100 is expected although
    // there are no gains either.
    QTest::newRow("flat: no losses") << CloseSeries(30, 5.0) << OptDouble(100.0);
    QTest::newRow("falling") << rising_closes(30, 50.0, -0.5) << OptDouble(0.0);
}

void TestMarketIndicators::rsi()
{
    QFETCH(CloseSeries, closes);
    QFETCH(OptDouble, expected);
    const OptDouble value = _calc_rsi(closes, 14);
    // Both must be filled or both empty. QCOMPARE leaves the function when it fails, so value is
    // safe to dereference once expected is known to hold a figure.
    QCOMPARE(value.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*value, *expected);
}

void TestMarketIndicators::rsi_zone_data()
{
    QTest::addColumn<OptDouble>("rsi");
    QTest::addColumn<QString>("zone");
    QTest::newRow("absent") << OptDouble() << "—";
    QTest::newRow("70") << OptDouble(70.0) << "偏超买区";
    QTest::newRow("100") << OptDouble(100.0) << "偏超买区";
    QTest::newRow("69.99") << OptDouble(69.99) << "中性区";
    QTest::newRow("30.01") << OptDouble(30.01) << "中性区";
    QTest::newRow("30") << OptDouble(30.0) << "偏超卖区";
    QTest::newRow("0") << OptDouble(0.0) << "偏超卖区";
}

void TestMarketIndicators::rsi_zone()
{
    QFETCH(OptDouble, rsi);
    QFETCH(QString, zone);
    QCOMPARE(_rsi_zone(rsi), zone);
}

void TestMarketIndicators::ema_and_macd()
{
    QVERIFY(_ema({}, 12).empty());
    // Period 3 gives the weight 2 / (3 + 1) = 0.5, and the first value starts the average: 1, then
    // 0.5 × 2 + 0.5 × 1 = 1.5, then 0.5 × 3 + 0.5 × 1.5 = 2.25.
    QCOMPARE(_ema({1, 2, 3}, 3), (std::vector<double>{1, 1.5, 2.25}));
    // The largest period weighs new values by next to nothing (and must not overflow).
    const std::vector<double> slow = _ema({1, 2}, std::numeric_limits<int>::max());
    QCOMPARE(slow.size(), std::size_t(2));
    QVERIFY(slow[1] > 1.0 && slow[1] < 1.000001);

    // 34 closes are too few for MACD, and then all three figures stay empty, not just the signal
    // line.
    const MacdValues short_series = _calc_macd(head(WILDER, 34));
    QVERIFY(!short_series.dif && !short_series.dea && !short_series.hist);

    const MacdValues macd = _calc_macd(WILDER);
    // Optionals are compared with plain ==, without the tolerance QCOMPARE has for doubles, so
    // _calc_macd has to return the very double that the three-decimal literal stands for.
    QCOMPARE(macd.dif, OptDouble(-0.276));
    QCOMPARE(macd.dea, OptDouble(-0.329));
    // From the unrounded DIF and DEA: 2 × (−0.276 − −0.329) would give 0.106.
    QCOMPARE(macd.hist, OptDouble(0.107));
}

void TestMarketIndicators::applies_closes_data()
{
    QTest::addColumn<CloseSeries>("closes");
    QTest::addColumn<OptDouble>("ma5");
    QTest::addColumn<OptDouble>("ma20");
    QTest::addColumn<OptDouble>("ma60");
    QTest::addColumn<QString>("arrange");
    QTest::addColumn<bool>("has_macd");
    QTest::addColumn<double>("rsi14");
    // The RSI figures are Wilder's smoothing worked out by hand from the same closes.
    QTest::newRow("120 rising") << rising_closes(120) << OptDouble(21.7) << OptDouble(20.95) << OptDouble(18.95)
                                << "多头排列（短均线在上）" << true << 100.0;
    // The closes run from 50.0 down to 50 - 0.1 × 119 = 38.1. The last five average 38.3, the last
    // twenty 39.05 and the last sixty 41.05, so the short averages lie below the long ones.
    QTest::newRow("120 falling") << rising_closes(120, 50.0, -0.1) << OptDouble(38.3) << OptDouble(39.05)
                                 << OptDouble(41.05) << "空头排列（短均线在下）" << true << 0.0;
    // 20 closes fill MA20 but neither MA60 nor MACD. The order is then judged on three averages:
    // 46.06 > 46.04 > 45.41.
    QTest::newRow("20 closes") << head(WILDER, 20) << OptDouble(46.06) << OptDouble(45.41) << OptDouble()
                               << "多头排列（短均线在上）" << false << 57.92;
    QTest::newRow("40 closes, three averages mixed")
        << WILDER << OptDouble(44.31) << OptDouble(44.57) << OptDouble() << "均线交织" << true << 53.66;
    // For the RSI, each day keeps 13/14 of the old average. In units of 10/14, gains reach 2 ×
    // (13/14)^15 + 1 = 1.658 and losses 2 × (13/14)^5 = 1.381, and 1.658 / 3.039 gives 54.56%. The
    // four flat days at the end shrink both alike and change nothing.
    QTest::newRow("60 closes, four averages mixed")
        << zigzag_60() << OptDouble(20.0) << OptDouble(22.5) << OptDouble(14.17) << "均线交织" << true << 54.56;
}

void TestMarketIndicators::applies_closes()
{
    QFETCH(CloseSeries, closes);
    QFETCH(OptDouble, ma5);
    QFETCH(OptDouble, ma20);
    QFETCH(OptDouble, ma60);
    QFETCH(QString, arrange);
    QFETCH(bool, has_macd);

    MarketEnrichment out;
    _apply_closes(out, closes);
    QCOMPARE(out.last_close, OptDouble(closes.back()));
    QCOMPARE(out.ma5, ma5);
    QVERIFY(out.ma10.has_value());
    QCOMPARE(out.ma20, ma20);
    QCOMPARE(out.ma60, ma60);
    QCOMPARE(out.ma_arrange, arrange);
    QFETCH(double, rsi14);
    QCOMPARE(out.rsi14, OptDouble(rsi14));
    QCOMPARE(out.macd_dif.has_value(), has_macd);
    QCOMPARE(out.macd_dea.has_value(), has_macd);
    QCOMPARE(out.macd_hist.has_value(), has_macd);
    // Tied to the row's name: renaming the row would silently drop the check. In a steady rise the
    // fast average stays above the slow one, so DIF is positive.
    if (QByteArray(QTest::currentDataTag()) == "120 rising") {
        QVERIFY(*out.macd_dif > 0);
    }
}

void TestMarketIndicators::apply_closes_clears_only_indicator_warnings()
{
    MarketEnrichment out;
    // The two in the middle concern the indicators and must go once closes have been applied. The
    // others come from different fetches and must stay, in their order.
    out.errors = {QStringLiteral("估值拉取失败：无返回数据"), QStringLiteral("均线/RSI/MACD拉取失败：超时"),
                  QStringLiteral("日K样本不足"), QStringLiteral("新闻拉取失败：x")};
    _apply_closes(out, rising_closes(30));
    QCOMPARE(out.errors, QStringList({QStringLiteral("估值拉取失败：无返回数据"), QStringLiteral("新闻拉取失败：x")}));
}

void TestMarketIndicators::eastmoney_loader_asks_every_host_twice()
{
    FakeServer history;
    FakeServer delay;
    FakeServer live;
    // The three Eastmoney hosts get servers of their own so that requests can be counted per host;
    // the other endpoints stay on m_server.
    Endpoints e = endpoints_at(m_server.base_url());
    e.eastmoney_history = history.base_url();
    e.eastmoney_delay = delay.base_url();
    e.eastmoney_live = live.base_url();
    set_endpoints(e);
    history.route("GET", "/api/qt/stock/kline/get", Reply::text("busy", 503));
    delay.route("GET", "/api/qt/stock/kline/get", Reply::json(R"({"rc":0,"data":null})"));
    live.route("GET", "/api/qt/stock/kline/get", Reply::json(em_kline_answer(rising_closes(25))));

    SleepLog sleeps;
    MarketEnrichService service(6.0, sleeps.function());
    QCOMPARE(service._closes_from_eastmoney(moutai()), rising_closes(25));
    // The host answering 503 is asked a second time, while a valid reply without data leads
    // straight on to the next host. That makes four requests but only two pauses.
    QCOMPARE(history.requests().size(), std::size_t(2));
    QCOMPARE(delay.requests().size(), std::size_t(1));
    QCOMPARE(live.requests().size(), std::size_t(1));
    QCOMPARE(sleeps.seconds, (std::vector<double>{0.35, 0.7}));

    const RecordedRequest r = live.requests().front();
    const std::vector<std::pair<std::string, std::string>> query{{"secid", "1.600519"},
                                                                 {"fields1", "f1,f2,f3,f4,f5,f6"},
                                                                 {"fields2",
                                                                  "f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61"},
                                                                 {"klt", "101"},
                                                                 {"fqt", "1"},
                                                                 {"end", "20500101"},
                                                                 {"lmt", "120"},
                                                                 {"ut", "9b2e7c05d4a1f638e0c9a7b15d2f4e86"}};
    // Compares names, values and their order in decoded form. The raw target is checked below for
    // commas sent as %2C.
    QCOMPARE(r.query, query);
    QCOMPARE(r.header("Referer"), std::string(EASTMONEY_QUOTE_REFERER));
    QCOMPARE(r.header("Connection"), std::string("close"));
    QVERIFY(r.target.find("f1%2Cf2") != std::string::npos);
}

void TestMarketIndicators::eastmoney_loader_skips_unusable_rows()
{
    // The recorded answer has a single usable row.
    m_server.route("GET", "/api/qt/stock/kline/get", Reply::json(read_fixture(QStringLiteral("em_kline_600519.json"))));
    MarketEnrichService service(6.0, no_pauses());
    QCOMPARE(service._closes_from_eastmoney(moutai()), CloseSeries({1828.29}));

    // Closes of "-" and "0" and short rows are skipped; a URL left without closes counts
    // as no answer, so all three URLs are asked.
    m_server.clear_requests();
    m_server.route("GET", "/api/qt/stock/kline/get",
                   Reply::json(R"({"data":{"klines":["2026-01-02,1,-,1,1","2026-01-03,1,0,1,1","2026-01-04,1"]}})"));
    QVERIFY(service._closes_from_eastmoney(moutai()).empty());
    QCOMPARE(m_server.requests_to("/api/qt/stock/kline/get").size(), std::size_t(3));

    // Blanks around the number are trimmed, so the second row counts.
    m_server.route("GET", "/api/qt/stock/kline/get",
                   Reply::json(R"({"data":{"klines":["2026-01-02,1,-,1,1","2026-01-03,1, 12.5 ,1,1"]}})"));
    QCOMPARE(service._closes_from_eastmoney(moutai()), CloseSeries({12.5}));
}

void TestMarketIndicators::sina_and_tencent_loaders_read_samples()
{
    MarketEnrichService service(6.0, no_pauses());
    const QString sina_path = QStringLiteral("/quotes_service/api/json_v2.php/CN_MarketData.getKLineData");
    m_server.route("GET", sina_path.toStdString(),
                   Reply::json(read_fixture(QStringLiteral("sina_kline_money_finance.json"))));
    QCOMPARE(service._closes_from_sina(moutai()), CloseSeries({1241.41}));
    const RecordedRequest sina = m_server.requests_to(sina_path.toStdString()).back();
    QCOMPARE(sina.query, (std::vector<std::pair<std::string, std::string>>{{"symbol", "sh600519"},
                                                                           {"scale", "240"},
                                                                           {"ma", "5"},
                                                                           {"datalen", "120"}}));
    QCOMPARE(sina.header("Referer"), std::string(SINA_REFERER));

    // Another host's wrapped form is not a list: no closes, no failure.
    m_server.route("GET", sina_path.toStdString(),
                   Reply::json(read_fixture(QStringLiteral("sina_kline_quotes_sina_cn.json"))));
    QVERIFY(service._closes_from_sina(moutai()).empty());
    // A list whose items are not objects throws, unlike the wrapped answer before it. The
    // difference matters in _fill_ma(), which reports a failure as such but a mere lack of closes
    // as 日K样本不足.
    m_server.route("GET", sina_path.toStdString(), Reply::json("[1, 2]"));
    QVERIFY_THROWS_EXCEPTION(std::exception, service._closes_from_sina(moutai()));

    m_server.route("GET", "/appstock/app/fqkline/get",
                   Reply::json(read_fixture(QStringLiteral("tencent_fqkline.json"))));
    QCOMPARE(service._closes_from_tencent(moutai()), CloseSeries({1439.1, 1451.01}));
    const RecordedRequest tencent = m_server.requests_to("/appstock/app/fqkline/get").back();
    // Everything travels in one comma-separated parameter, with two fields left empty after day.
    // The 120 matches lmt and datalen in the other two loaders.
    QCOMPARE(tencent.param("param"), std::string("sh600519,day,,,120,qfq"));
    QCOMPARE(tencent.header("Referer"), std::string(TENCENT_REFERER));

    // Without forward-adjusted rows (an index) the plain day rows serve.
    QByteArray index_day = read_fixture(QStringLiteral("tencent_fqkline_index_day.json"));
    // The answer is keyed by symbol, and the loader looks for the one it asked for. Renaming the
    // key lets the recorded index answer serve for ping_an_bank().
    index_day.replace("sh000001", "sz000001");
    m_server.route("GET", "/appstock/app/fqkline/get", Reply::json(index_day));
    QCOMPARE(service._closes_from_tencent(ping_an_bank()), CloseSeries({3638.03}));
}

void TestMarketIndicators::fill_ma_falls_back_in_order_data()
{
    QTest::addColumn<Reply>("eastmoney");
    QTest::addColumn<Reply>("sina");
    QTest::addColumn<Reply>("tencent");
    QTest::addColumn<QString>("warning");  // empty: indicators filled
    // Looked at only when no warning is expected; the 0.0 in the failing rows is a filler.
    QTest::addColumn<double>("last_close");

    const Reply down = Reply::text("down", 502);
    QTest::newRow("eastmoney serves") << Reply::json(em_kline_answer(rising_closes(120))) << down << down << QString()
                                      << 10.0 + 0.1 * 119;
    // 19 closes are not enough, so the next source is asked: the result is 5.0 + 0.1 × 39 = 8.9,
    // not Eastmoney's 11.8.
    QTest::newRow("eastmoney short, sina serves")
        << Reply::json(em_kline_answer(rising_closes(19))) << Reply::json(sina_kline_answer(rising_closes(40, 5.0)))
        << down << QString() << 5.0 + 0.1 * 39;
    // 20 closes are just enough to be accepted. The two failures before them leave no warning once
    // a source has served.
    QTest::newRow("only tencent serves") << down << down
                                         << Reply::json(tencent_kline_answer(QStringLiteral("sh600519"),
                                                                             rising_closes(20, 7.0)))
                                         << QString() << 7.0 + 0.1 * 19;
    // The 502s come first, but the last error raised is the one reported.
    QTest::newRow("all fail: latest error") << down << down << Reply::text("gone", 404)
                                            << QStringLiteral("均线/RSI/MACD拉取失败：服务器返回错误 404") << 0.0;
    // A short answer is not an error and does not replace the one before it, so the 502 is
    // reported rather than 日K样本不足.
    QTest::newRow("sina fails, tencent short")
        << down << down << Reply::json(tencent_kline_answer(QStringLiteral("sh600519"), rising_closes(5)))
        << QStringLiteral("均线/RSI/MACD拉取失败：服务器返回错误 502") << 0.0;
    QTest::newRow("nobody failed, all short")
        << Reply::json(em_kline_answer(rising_closes(3))) << Reply::json("[]")
        << Reply::json(tencent_kline_answer(QStringLiteral("sh600519"), rising_closes(19)))
        << QStringLiteral("日K样本不足") << 0.0;
    // Each answer is valid JSON of the wrong shape. This too must end as a warning and not escape
    // from _fill_ma() as an exception.
    QTest::newRow("garbage everywhere") << Reply::json(R"({"data":{"klines":{"a":1}}})")
                                        << Reply::json(R"([{"close":"1"}, "x"])")
                                        << Reply::json(R"({"data":{"sh600519":{"qfqday":"bad"}}})")
                                        << QStringLiteral("均线/RSI/MACD拉取失败：返回数据格式异常：qfqday 不是列表")
                                        << 0.0;
}

void TestMarketIndicators::fill_ma_falls_back_in_order()
{
    QFETCH(Reply, eastmoney);
    QFETCH(Reply, sina);
    QFETCH(Reply, tencent);
    QFETCH(QString, warning);
    QFETCH(double, last_close);
    // m_server stands in for all three Eastmoney hosts, so each of them gives this same reply.
    m_server.route("GET", "/api/qt/stock/kline/get", eastmoney);
    m_server.route("GET", "/quotes_service/api/json_v2.php/CN_MarketData.getKLineData", sina);
    m_server.route("GET", "/appstock/app/fqkline/get", tencent);

    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment out;
    service._fill_ma(moutai(), out);
    if (warning.isEmpty()) {
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(u'\n')));
        QVERIFY(out.last_close.has_value());
        QCOMPARE(*out.last_close, last_close);
        // MA60 and MACD are left out because the row with 20 closes cannot fill them.
        QVERIFY(out.ma5 && out.ma10 && out.ma20 && out.rsi14);
    } else {
        QCOMPARE(out.errors, QStringList{warning});
        QVERIFY(!out.last_close && !out.ma5 && !out.rsi14 && !out.macd_dif);
        QVERIFY(out.ma_arrange.isEmpty());
    }
}

void TestMarketIndicators::second_fill_ma_removes_earlier_warning()
{
    m_server.route("GET", "/api/qt/stock/kline/get", Reply::text("down", 500));
    // One answer for each _fill_ma() call: the empty list for the first, 120 closes for the
    // second. This works only while an empty list does not make the service ask Sina again within
    // the same call.
    m_server.route_sequence("GET", "/quotes_service/api/json_v2.php/CN_MarketData.getKLineData",
                            {Reply::json("[]"), Reply::json(sina_kline_answer(rising_closes(120)))});
    m_server.route("GET", "/appstock/app/fqkline/get", Reply::text("down", 500));

    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment out;
    out.errors.append(QStringLiteral("估值拉取失败：无返回数据"));
    service._fill_ma(moutai(), out);
    QCOMPARE(out.errors.size(), 2);
    QVERIFY(out.errors.at(1).startsWith(QStringLiteral("均线/RSI/MACD拉取失败：")));
    QVERIFY(!out.ma5);

    // Works on the same record as before: success has to take back the indicator warning of the
    // first run and leave the valuation warning alone.
    service._fill_ma(moutai(), out);
    QCOMPARE(out.errors, QStringList{QStringLiteral("估值拉取失败：无返回数据")});
    QCOMPARE(out.ma_arrange, QStringLiteral("多头排列（短均线在上）"));
    QCOMPARE(out.rsi14, OptDouble(100.0));
}

QTEST_GUILESS_MAIN(TestMarketIndicators)
#include "tst_market_indicators.moc"
