// Runs the offline simulator and reads every one of its services through the program's
// own clients and parsers, the way the demo uses it.

#include "ai/ai_client.h"
#include "ai/ai_system_prompts.h"
#include "net/endpoints.h"
#include "models/errors.h"
#include "net/http.h"
#include "market/market_enrich.h"
#include "market/market_enrich_text.h"
#include "market/quote.h"
#include "market/stock_lookup.h"
#include "sim_process.h"
#include "storage/display_prefs.h"
#include "test_env.h"

#include <QProcess>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QtTest>
#include <memory>
#include <nlohmann/json.hpp>

using namespace zorvane;
using Json = nlohmann::json;

namespace {

// The simulator with the AI writing as fast as it can, and the control routes.
class Sim : public test::SimProcess {
public:
    // The fixed pace arguments go in front of the caller's. ai_stream_is_uncompressed_and_paced
    // passes --ai-pace a second time with 45 and depends on that later value taking effect, so
    // keep this order.
    explicit Sim(const QStringList& args)
        : SimProcess(QStringList{QStringLiteral("--ai-pace"), QStringLiteral("0")} + args)
    {
    }

    // POSTs to a control route; returns the status.
    long post(const QString& path_and_query, const QByteArray& body = {}, QByteArray* answer = nullptr,
              const HeaderList& headers = {}) const
    {
        // Zero is not an HTTP status, so a call whose head handler did not run cannot pass for the
        // 200 or 400 that the tests compare with.
        long status = 0;
        QByteArray received;
        HttpClient::StreamHandlers handlers;
        handlers.on_head = [&status](const HttpResponse& head) { status = head.status; };
        // A read may end in the middle of a line or of a UTF-8 character, so the bytes are just
        // joined here and callers interpret them once the call is over.
        handlers.on_data = [&received](const QByteArray& data) {
            received += data;
            return true;
        };
        // The streaming call serves the plain control routes as well as the chat. It reports the
        // status through on_head, which is how the tests can compare refusals such as 400 and 401
        // as ordinary results. The handlers refer to locals of this method, which are read
        // straight after the call.
        HttpClient().post_stream(base() + path_and_query, body, headers, HttpTimeouts{2000, 5000}, handlers);
        // The body is handed over whatever the status was; ai_failures looks for the error object
        // in the body of a 401.
        if (answer)
            *answer = received;
        return status;
    }

    // Reads one of the simulated data services directly, without the program's parsers, so that a
    // test can check the raw shape. The status is not looked at: a body that is not JSON makes
    // Json::parse throw, which ends the test.
    Json get_json(const QString& path, const QueryList& query = {}) const
    {
        const HttpResponse r = HttpClient().get(base() + path, query, {}, HttpTimeouts{2000, 5000});
        return Json::parse(r.body.toStdString());
    }
};

// Only the code matters to these tests. The empty second argument, the 100 and the 10.0 just fill
// the constructor, and expected names come from the service's answer, not from here.
Holding holding(const char* code)
{
    return Holding(QString::fromLatin1(code), {}, 100, 10.0);
}

// Builds the request list in the order given, so one fetch can ask for several codes at once.
QList<Holding> holdings(std::initializer_list<const char*> codes)
{
    QList<Holding> out;
    for (const char* c : codes)
        out << holding(c);
    return out;
}

// The content pieces and the end marker of a streamed chat answer.
struct ChatStream {
    // Stays 0 until a response head has arrived.
    long status = 0;
    // One entry for each delta that carried text, so the size shows how finely the answer was cut
    // and joining the entries gives the full text.
    QStringList pieces;
    // One entry for each error event inside the stream. An event without a message adds an empty
    // string, so the count still shows that it came.
    QStringList errors;
    // Set by the [DONE] marker alone; a stream that merely stops leaves it false.
    bool done = false;
    // The whole body as received, kept because a refused request answers with plain JSON that has
    // no data: lines and so leaves pieces and errors empty.
    QByteArray raw;
};

// Sends one chat request and takes the answer apart after the whole body is in. It therefore says
// nothing about timing; ai_stream_is_uncompressed_and_paced measures that with handlers of its
// own. With with_key false the Authorization header is left out altogether.
ChatStream chat(const Sim& sim, const QString& system_prompt, const QString& user, bool with_key = true)
{
    // nlohmann turns a braced list into an object when every element is a pair that starts with a
    // string, which is how the outer braces become one. Json::array makes it explicit that the
    // messages are a list.
    const Json body{{"model", "sim-analyst"},
                    {"messages", Json::array({Json{{"role", "system"}, {"content", system_prompt.toStdString()}},
                                              Json{{"role", "user"}, {"content", user.toStdString()}}})},
                    {"stream", true},
                    {"temperature", 0.4}};
    HeaderList headers{{"Content-Type", "application/json"}};
    if (with_key)
        headers.push_back({"Authorization", "Bearer demo-key"});
    ChatStream out;
    out.status =
        sim.post(QStringLiteral("/v1/chat/completions"), QByteArray::fromStdString(body.dump()), &out.raw, headers);
    // Server-sent events are read line by line. Trimming drops a carriage return at the end, and
    // blank separator lines fail the data: test and are passed over.
    for (const QByteArray& line : out.raw.split('\n')) {
        const QByteArray l = line.trimmed();
        if (!l.startsWith("data:"))
            continue;
        // Five is the length of "data:". The second trim makes "data:[DONE]" and "data: [DONE]"
        // read the same.
        const QByteArray data = l.mid(5).trimmed();
        if (data == "[DONE]") {
            out.done = true;
            break;
        }
        // With exceptions switched off, a line that does not parse gives a discarded value and is
        // skipped, where the default would throw out of the test.
        const Json j = Json::parse(data.toStdString(), nullptr, false);
        if (j.is_discarded())
            continue;
        // The error test comes first, so an error event is never searched for choices. Deltas with
        // empty text are left out, which lets ai_failures expect no pieces at all from an answer
        // that still ends with [DONE].
        if (j.contains("error"))
            out.errors << QString::fromStdString(j["error"].value("message", std::string()));
        else if (const auto& c = j["choices"][0]["delta"];
                 c.contains("content") && !c["content"].get<std::string>().empty())
            out.pieces << QString::fromStdString(c["content"].get<std::string>());
    }
    return out;
}

// A fixed user message whose parts agree with each other: -6.63% lies between -20% and -5%, hence
// 浅套, and 1430.2 < 1441.5 < 1452.33 < 1470.1 puts the short averages below the long ones. The MA20
// and MA60 figures are looked up again in the report by ai_answers_stream_a_draft_then_a_report,
// so change both places together.
QString single_stock_message()
{
    return QStringLiteral(
        "【分析时刻】2026-11-23 10:35:00（本地时间，交易时段内（含竞价粗判））\n"
        "【财报时效参照】按分析日，当前应已可用的最新报告期约为：2026年三季报。\n"
        "请对 【贵州茅台 / 600519】 进行全面分析。\n"
        "请先输出 <analysis_draft>…</analysis_draft>，再输出正式报告各节。\n"
        "【本地行情/持仓快照（用户购买数据）】\n- 名称/代码：贵州茅台 / 600519\n"
        "  现价相对成本：-6.63%\n  持仓状态：浅套（深套≤-20% / 浅套-20%～-5% / 靠近成本-5%～+5% / 浮盈>+5%）\n"
        "  行情：现价 1419.22，昨收 1431.83，今开 1429.85，最高 1432.37，最低 1418.08，成交量 2166800，成交额 3088424700.25\n"
        "【联网补充·东方财富公开接口｜本次会话内存，未落盘】\n"
        "技术面指标（日K前复权收盘价本地计算，有数值则必须引用）：\n"
        "  最新收盘=1419.68，MA5=1430.2，MA10=1441.5，MA20=1452.33，MA60=1470.1\n"
        "  排列判断：空头排列（短均线在下）\n");
}

}  // namespace

// The program's clients find their services through the global endpoints, so a test points these
// at a simulator before it uses a client that relies on them. Tests that move the clock or switch
// failures on start a Sim of their own; the shared one is only asked questions, which keeps the
// tests independent of their order.
class TestSim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, so the others need not ask again
        // whether the simulator was built.
        if (zorvane::test::sim_path().isEmpty())
            QSKIP("the simulator is not part of this build (ZORVANE_BUILD_SIM=OFF)");
        // The clock is set inside the morning session, which gives the shared simulator the same
        // starting time whenever the tests run.
        m_shared = std::make_unique<Sim>(QStringList{QStringLiteral("--clock"), QStringLiteral("10:30")});
        QVERIFY(!m_shared->base().isEmpty());
    }

    // Qt calls this after a skipped initTestCase too; reset() on the still empty pointer does
    // nothing then.
    void cleanupTestCase() { m_shared.reset(); }

    // Runs after each test and each data row, also after a failed one. By then a test's local Sim
    // has been destroyed, and without this the global endpoints would keep pointing at it.
    void cleanup() { set_endpoints(Endpoints::defaults()); }

    void quotes_parse_into_sensible_values()
    {
        // A simulator of its own, because the test moves the clock further down.
        Sim sim({QStringLiteral("--clock"), QStringLiteral("10:30")});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());
        QuoteService service;
        // Five codes are asked for and four quotes expected: an unknown code must be missing from
        // the result, not present with zeros.
        const auto quotes = service.fetch_quotes(holdings({"600519", "000001", "300750", "600290", "999999"}));
        QCOMPARE(quotes.size(), 4);  // the unknown code comes back empty
        QCOMPARE(quotes.value("600519").name, QStringLiteral("贵州茅台"));
        QCOMPARE(quotes.value("600290").name, QStringLiteral("*ST华仪"));
        for (const Quote& q : quotes) {
            QVERIFY2(q.price > 0 && q.prev_close > 0 && q.open > 0, qPrintable(q.code));
            QVERIFY2(q.low <= q.price && q.price <= q.high, qPrintable(q.code));
            // The daily price limit depends on the stock: 5% with ST in the name, 20% for codes
            // starting with 3, otherwise 10%. The name is tested first, so 600290 gets 0.05. The
            // extra 0.001 allows for prices rounded to the cent: from 10.05 the 10% limit is
            // 11.055, and 11.06 is already 10.05% up.
            const double limit = q.name.contains(QStringLiteral("ST")) ? 0.05 : q.code.startsWith(u'3') ? 0.20 : 0.10;
            QVERIFY2(std::fabs(q.price / q.prev_close - 1.0) <= limit + 0.001, qPrintable(q.code));
            QVERIFY(q.volume > 0 && q.amount > 0);
        }

        // The simulated clock moves the market: half an hour later some price differs.
        QCOMPARE(sim.post(QStringLiteral("/sim/clock?time=11:00")), 200L);
        const auto later = service.fetch_quotes(holdings({"600519", "000001", "300750", "600290"}));
        // A single stock may well stand at the same price half an hour later, so one change among
        // the four is enough.
        bool moved = false;
        for (const Quote& q : later)
            moved = moved || q.price != quotes.value(q.code).price;
        QVERIFY(moved);
    }

    void call_auction_shows_an_indicative_price()
    {
        // 09:20 lies in the opening auction, when orders are collected but nothing has traded yet.
        Sim sim({QStringLiteral("--clock"), QStringLiteral("09:20")});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());

        const HttpResponse raw = HttpClient().get(sim.base() + QStringLiteral("/list=sh600519"));
        // Section 1 between quotation marks is the text from the first to the second one, so the
        // variable name in front and the semicolon behind fall away.
        const QString payload = raw.text_gbk().section(u'"', 1, 1);
        const QStringList f = payload.split(u',');
        // QList::at needs an existing index, so the length is settled before the fields are read.
        QVERIFY(f.size() >= 32);
        QCOMPARE(f.at(3), QStringLiteral("0.000"));  // no trade yet
        QCOMPARE(f.at(4), QStringLiteral("0.000"));
        QCOMPARE(f.at(5), QStringLiteral("0.000"));
        QCOMPARE(f.at(6), f.at(7));  // bid = ask = the indicative price
        QVERIFY(f.at(6).toDouble() > 0);

        QuoteService service;
        // The same stock again, this time through the program's parser. The raw last price is
        // 0.000, so the reader has to take the bid in field 6 as the price, and as high and low
        // too.
        const Quote q = service.fetch_quotes({holding("600519")}).value("600519");
        QCOMPARE(q.price, f.at(6).toDouble());
        QCOMPARE(q.high, q.price);
        QCOMPARE(q.low, q.price);

        const MinuteSeries series = service.fetch_minute_bars(holding("600519"));
        QVERIFY(!series.bars.isEmpty());
        QCOMPARE(series.bars.first().time, QStringLiteral("09:15"));
        // The bound is one minute past the clock's 09:20. Times written as zero-padded hours and
        // minutes sort as text in the same order as in time.
        QVERIFY(series.bars.last().time <= QStringLiteral("09:21"));
        // Without trades there is no turnover to average, so the average line must lie on the
        // price itself and the volume be zero.
        for (const MinuteBar& b : series.bars)
            QVERIFY(b.price > 0 && b.avg_price == b.price && b.volume == 0);
        QCOMPARE(series.prev_close, q.prev_close);
    }

    void minute_series_agrees_with_the_quote_data()
    {
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("last_time");  // the latest bar time the series may reach
        QTest::addColumn<int>("min_bars");
        // The minimum is a sum: 11 auction bars from 09:15 to 09:25, one for 09:30, and 60 up to
        // 10:30, which makes 72. The latest time allowed is two minutes past the clock, so the
        // series may run slightly ahead of it.
        QTest::newRow("morning") << "10:30"
                                 << "10:32" << 11 + 1 + 60;
        // Trading stops at 11:30, so at 12:10 the series must have ended there: 11 auction bars
        // and the 121 from 09:30 to 11:30, both ends counted, make 132.
        QTest::newRow("lunch break") << "12:10"
                                     << "11:30" << 11 + 121;
        // One hour into the afternoon adds 60 bars to the 132 of the morning, 192 in total.
        QTest::newRow("afternoon") << "14:00"
                                   << "14:02" << 11 + 121 + 60;
        // A complete day is 11 + 121 + 120 = 252 bars, which is also the upper bound the test sets
        // for every row.
        QTest::newRow("after the close") << "16:00"
                                         << "15:00" << 252;
        // At 08:30 today has no bars yet. The series must then be the last trading day in full,
        // ending at 15:00.
        QTest::newRow("before the open: the last day") << "08:30"
                                                       << "15:00" << 252;
    }
    void minute_series_agrees_with_the_quote()
    {
        QFETCH(QString, clock);
        QFETCH(QString, last_time);
        QFETCH(int, min_bars);
        Sim sim({QStringLiteral("--clock"), clock});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());
        QuoteService service;
        // Series and quote are two requests, one after the other, and the price may move in
        // between. That is why the last bar is compared with the quote to within 1% while the
        // previous close has to match exactly.
        const MinuteSeries series = service.fetch_minute_bars(holding("300750"));
        const Quote q = service.fetch_quotes({holding("300750")}).value("300750");

        QVERIFY2(series.bars.size() >= min_bars, qPrintable(QString::number(series.bars.size())));
        QVERIFY(series.bars.size() <= 252);
        QCOMPARE(series.bars.first().time, QStringLiteral("09:15"));
        QVERIFY(series.bars.last().time <= last_time);
        // Strictly rising times rule out both a repeated minute and one out of order.
        for (qsizetype i = 1; i < series.bars.size(); ++i)
            QVERIFY(series.bars.at(i - 1).time < series.bars.at(i).time);
        QCOMPARE(series.prev_close, q.prev_close);
        QVERIFY(std::fabs(series.bars.last().price / q.price - 1.0) < 0.01);
    }

    void failing_trends2_falls_back_to_tencent_data()
    {
        QTest::addColumn<QString>("mode");
        // The rows are different ways for a host to be of no use: an error status, an answer with
        // nothing in it, one that cannot be read, and none at all. The reader has to move on in
        // each case.
        QTest::newRow("HTTP 500") << "500";
        QTest::newRow("empty answers") << "empty";
        QTest::newRow("damaged answers") << "garbage";
        QTest::newRow("no answer") << "silence";
    }
    void failing_trends2_falls_back_to_tencent()
    {
        QFETCH(QString, mode);
        // The plain target name covers the service on its hosts together;
        // each_push_host_fails_on_its_own uses names with a suffix to fail a single one.
        Sim sim({QStringLiteral("--clock"), QStringLiteral("14:00"), QStringLiteral("--fail"),
                 QStringLiteral("trends2=") + mode});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());
        QuoteService service(1.0);  // one second per silent host
        const MinuteSeries series = service.fetch_minute_bars(holding("600519"));
        QVERIFY(!series.bars.isEmpty());
        // Tencent has no auction minutes; its running volume and amount give each
        // minute's volume and the average line.
        QCOMPARE(series.bars.first().time, QStringLiteral("09:30"));
        // Both flags are gathered over the whole series, because in a single minute the average
        // may equal the price or the volume may rise by chance.
        bool average_apart = false;
        bool volume_falls = false;
        for (qsizetype i = 0; i < series.bars.size(); ++i) {
            const MinuteBar& b = series.bars.at(i);
            // The 5% band catches a wrong unit: mixing up lots and shares would put the average
            // off by a factor of 100.
            QVERIFY2(b.avg_price > 0 && std::fabs(b.avg_price / b.price - 1.0) < 0.05,
                     qPrintable(QStringLiteral("%1: %2 against %3").arg(b.time).arg(b.avg_price).arg(b.price)));
            // Half a cent is more than rounding alone produces, so a difference above it shows an
            // average that was really computed and not copied from the price.
            average_apart = average_apart || std::fabs(b.avg_price - b.price) > 0.005;
            QVERIFY(b.volume >= 0);
            // Running totals cannot fall, single minutes can: totals of 100, 250 and 300 stand for
            // minutes of 100, 150 and 50, and the last step goes down.
            volume_falls = volume_falls || (i > 0 && b.volume < series.bars.at(i - 1).volume);
        }
        QVERIFY(average_apart);
        QVERIFY2(volume_falls, "the volumes only ever rise: running totals, not each minute's");
        QCOMPARE(series.prev_close, service.fetch_quotes({holding("600519")}).value("600519").prev_close);
        // No trends host delivered a series, so the service must not have remembered one as
        // preferred.
        QVERIFY(!service.preferred_trends_host());
    }

    void each_push_host_fails_on_its_own()
    {
        // The delay host is failing from the start and stays so, which leaves the history and live
        // hosts for the two steps below.
        Sim sim({QStringLiteral("--clock"), QStringLiteral("14:00"), QStringLiteral("--fail"),
                 QStringLiteral("trends2_delay=503")});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());
        QuoteService service;
        QCOMPARE(service.fetch_minute_bars(holding("600519")).bars.first().time, QStringLiteral("09:15"));
        // The service remembers the host that gave it a series. The same service object is used
        // for the second fetch, so that one starts out with this preference.
        QCOMPARE(service.preferred_trends_host(), std::optional<QString>(sim.base() + QStringLiteral("/em-history")));

        // The history host now answers without a series: the live host takes over.
        QCOMPARE(sim.post(QStringLiteral("/sim/fail?target=trends2_history&mode=empty")), 200L);
        QCOMPARE(service.fetch_minute_bars(holding("600519")).bars.first().time, QStringLiteral("09:15"));
        // With history empty and delay still at 503, the live host is the one left, and the
        // preference has to move there with it.
        QCOMPARE(service.preferred_trends_host(), std::optional<QString>(sim.base() + QStringLiteral("/em-live")));

        // The control route must refuse an unknown target as well as a mode that does not belong
        // to the target: "error" is accepted for ai in ai_failures but not for a quote source. A
        // misspelt switch thus shows up as 400 and does not leave the service working unnoticed.
        QCOMPARE(sim.post(QStringLiteral("/sim/fail?target=nonsense&mode=500")), 400L);
        QCOMPARE(sim.post(QStringLiteral("/sim/fail?target=sina_quote&mode=error")), 400L);
    }

    void quote_failures_reach_the_program_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("HTTP 502") << "502";
        QTest::newRow("empty payloads") << "empty";
        QTest::newRow("short lines") << "garbage";
    }

    // Each quote source fails on its own switch: Sina's failure hands over to Tencent,
    // Tencent's to Eastmoney, and only all three fail the fetch.
    void quote_failures_reach_the_program()
    {
        QFETCH(QString, mode);
        Sim sim({QStringLiteral("--clock"), QStringLiteral("10:30"), QStringLiteral("--fail"),
                 QStringLiteral("sina_quote=") + mode});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());
        const QList<Holding> asked = holdings({"600519", "000001"});
        // Each fetch uses a new QuoteService, so the source it reports comes from the switches set
        // now and not from anything an earlier fetch remembered.
        const QuoteFetch tencent = QuoteService().fetch_quotes_with_source(asked);
        QCOMPARE(tencent.source, QuoteSource::Tencent);
        QCOMPARE(tencent.quotes.size(), 2);

        // This adds to the Sina failure given at the start; switches stay on until they are
        // changed.
        QCOMPARE(sim.post(QStringLiteral("/sim/fail?target=tencent_quote&mode=") + mode), 200L);
        const QuoteFetch eastmoney = QuoteService().fetch_quotes_with_source(asked);
        QCOMPARE(eastmoney.source, QuoteSource::Eastmoney);
        QCOMPARE(eastmoney.quotes.size(), 2);
        // The two answers were fetched one after the other. Name, previous close and open are
        // fixed for the day and must be equal; the price may drift by up to 1%, and the volume, a
        // running total, may only have grown.
        for (const Quote& q : eastmoney.quotes) {
            const Quote t = tencent.quotes.value(q.code);
            QCOMPARE(q.name, t.name);
            QCOMPARE(q.prev_close, t.prev_close);
            QCOMPARE(q.open, t.open);
            QVERIFY2(std::fabs(q.price / t.price - 1.0) < 0.01, qPrintable(q.code));
            QVERIFY(q.volume >= t.volume && q.volume > 0);
        }

        QCOMPARE(sim.post(QStringLiteral("/sim/fail?target=em_quote&mode=") + mode), 200L);
        QVERIFY_THROWS_EXCEPTION(Error, QuoteService().fetch_quotes(asked));
    }

    void index_quotes_come_back_with_the_stocks_data()
    {
        QTest::addColumn<QString>("clock");
        QTest::addColumn<bool>("opened");
        // The second column says whether the indices have a level yet. During the auction their
        // price must read as 0 while the previous close is already there.
        QTest::newRow("morning session") << "10:30" << true;
        QTest::newRow("after the close") << "15:30" << true;
        QTest::newRow("call auction: no level yet") << "09:20" << false;
    }

    // The index line's symbols ride along with the stocks at every quote source and read,
    // through the program's own readers, as index levels: sh000001 is 上证指数, never the
    // stock 000001. Each source hands over to the next as the one before it fails, and
    // all three tell the same story.
    void index_quotes_come_back_with_the_stocks()
    {
        QFETCH(QString, clock);
        QFETCH(bool, opened);
        Sim sim({QStringLiteral("--clock"), clock});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());

        // The bounds are exclusive and wide enough to tell an index level from a share price,
        // which is what would come back if a symbol were taken for the stock with the same digits.
        struct Level {
            const char* symbol;
            QString name;
            double low;  // the range a previous close of the index lies in
            double high;
        };
        // sh000001 and sh000002 share their digits with two of the stocks asked for. sh000300 and
        // sz399300 are one index under two symbols, so they have the same name and range here.
        const Level levels[] = {
            {"sh000001", QStringLiteral("上证指数"), 2500, 6000}, {"sz399001", QStringLiteral("深证成指"), 8000, 20000},
            {"sz399006", QStringLiteral("创业板指"), 1500, 5000}, {"sh000300", QStringLiteral("沪深300"), 3000, 7000},
            {"sz399300", QStringLiteral("沪深300"), 3000, 7000},  {"sh000002", QStringLiteral("A股指数"), 2500, 6500},
            {"bj899050", QStringLiteral("北证50"), 500, 3000},
        };
        // Starts from the program's own default list and adds what is missing, so no symbol is
        // asked for twice.
        QStringList asked_indices = DEFAULT_INDICES;
        for (const Level& l : levels) {
            if (!asked_indices.contains(QLatin1String(l.symbol)))
                asked_indices << QLatin1String(l.symbol);
        }
        asked_indices << QStringLiteral("sh000999");  // no such index
        const QList<Holding> asked = holdings({"000001", "000002", "600519"});

        QList<QuoteFetch> fetches;
        // Two switches are enough for three sources: after the third fetch there is nothing left
        // to hand over to.
        const char* const switches[] = {"sina_quote", "tencent_quote"};
        // The loop relies on QUOTE_SOURCES listing the sources in the order they are tried. Round
        // one has no failure, round two fails Sina, round three fails Tencent as well, and each
        // must be answered by the source of its round.
        for (const QuoteSource source : QUOTE_SOURCES) {
            const QuoteFetch fetch = QuoteService().fetch_quotes_with_source(asked, asked_indices);
            QCOMPARE(fetch.source, source);
            QCOMPARE(fetch.quotes.value("000001").name, QStringLiteral("平安银行"));
            QCOMPARE(fetch.quotes.value("000002").name, QStringLiteral("万科Ａ"));
            // A previous close of 2500 or more would mean that the index sh000001 had landed in
            // the stock's place.
            QVERIFY(fetch.quotes.value("000001").prev_close < 100);
            QVERIFY(!fetch.indices.contains(QStringLiteral("sh000999")));
            for (const Level& l : levels) {
                const QString symbol = QLatin1String(l.symbol);
                const QString where = quote_source_key(source) + u' ' + symbol;
                QVERIFY2(fetch.indices.contains(symbol), qPrintable(where));
                const Quote q = fetch.indices.value(symbol);
                QCOMPARE(q.name, l.name);
                // The code drops the two-letter exchange prefix, so sh000001 becomes 000001, the
                // same as the stock's code. That is why indices are kept in a map of their own
                // under the full symbol.
                QCOMPARE(q.code, symbol.mid(2));
                QVERIFY2(q.prev_close > l.low && q.prev_close < l.high, qPrintable(where));
                // Before the opening there is no high, low or turnover to check, and the price
                // ratio would mean nothing, so the rest applies to opened rows alone.
                if (!opened) {
                    QCOMPARE(q.price, 0.0);
                    continue;
                }
                QVERIFY2(q.price > 0 && std::fabs(q.price / q.prev_close - 1.0) < 0.1, qPrintable(where));
                QVERIFY2(q.low <= q.price && q.price <= q.high && q.low > 0, qPrintable(where));
                QVERIFY2(q.volume > 0 && q.amount > 0, qPrintable(where));
                // The turnover is the constituents' at their share prices, not shares times
                // points. Sina counts Shanghai's index volume in lots.
                const double lots = source == QuoteSource::Sina && symbol.startsWith(u"sh") ? 100.0 : 1.0;
                // Amount divided by volume gives the average price paid per share. For example,
                // 1000 per lot becomes 10 per share once divided by 100; without that step the
                // value would fall outside the 3 to 100 accepted below.
                const double per_share = q.amount / double(q.volume) / lots;
                QVERIFY2(per_share > 3 && per_share < 100, qPrintable(where + u' ' + QString::number(per_share)));
            }
            // One index, disseminated by both exchanges.
            QCOMPARE(fetch.indices.value("sz399300").price, fetch.indices.value("sh000300").price);
            fetches << fetch;
            // The size is read after the append: 1 picks sina_quote and 2 picks tencent_quote for
            // the next round, while 3 would run past the array.
            if (fetches.size() <= 2)
                QCOMPARE(sim.post(QStringLiteral("/sim/fail?target=%1&mode=503")
                                      .arg(QLatin1String(switches[fetches.size() - 1]))),
                         200L);
        }
        // Every later source is held against the first one. The price ratio is left out before the
        // opening, when both prices are 0 and the division would give NaN.
        for (const QuoteFetch& fetch : fetches.mid(1)) {
            for (const Level& l : levels) {
                const Quote q = fetch.indices.value(l.symbol);
                const Quote first = fetches.first().indices.value(l.symbol);
                QCOMPARE(q.prev_close, first.prev_close);
                QCOMPARE(q.open, first.open);
                if (opened)
                    QVERIFY2(std::fabs(q.price / first.price - 1.0) < 0.01, l.symbol);
            }
        }
    }

    void lookup_resolves_codes_and_names_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        // A short number is filled up with zeros on the left to six digits, so "1" means 000001.
        QTest::newRow("short code") << "1"
                                    << "000001"
                                    << "平安银行";
        QTest::newRow("full code") << "600519"
                                   << "600519"
                                   << "贵州茅台";
        QTest::newRow("part of a name") << "茅台"
                                        << "600519"
                                        << "贵州茅台";
        QTest::newRow("pinyin initials") << "ndsd"
                                         << "300750"
                                         << "宁德时代";
        QTest::newRow("name without its risk mark") << "华仪"
                                                    << "600290"
                                                    << "*ST华仪";
        QTest::newRow("funds and Hong Kong shares skipped") << "平安"
                                                            << "000001"
                                                            << "平安银行";
        // Six digits are accepted as a code even if nobody knows them; the hit then simply has an
        // empty name.
        QTest::newRow("unknown code") << "123456"
                                      << "123456"
                                      << "";
    }
    void lookup_resolves_codes_and_names()
    {
        QFETCH(QString, query);
        QFETCH(QString, code);
        QFETCH(QString, name);
        set_endpoints(m_shared->endpoints());
        const StockHit hit = resolve_stock_query(query);
        QCOMPARE(hit.code, code);
        QCOMPARE(hit.name, name);
    }

    void lookup_failures()
    {
        Sim sim({QStringLiteral("--fail"), QStringLiteral("suggest=500")});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());
        // A full code still resolves when the lookup service is down, only without its name. A
        // name cannot be turned into a code without the service, so that case must raise.
        QCOMPARE(resolve_stock_query(QStringLiteral("600519")).name, QString());
        try {
            resolve_stock_query(QStringLiteral("茅台"));
            // QFAIL records the failure and returns from the test, so it is reached only when the
            // call above did not throw.
            QFAIL("a failed name lookup must raise");
        } catch (const InvalidInputError& e) {
            // Only the beginning is compared, because what follows the colon depends on the
            // underlying error.
            QVERIFY(e.message().startsWith(QStringLiteral("查询失败：")));
        }
        // Mode off lifts the failure again. The service then answers properly with no match, which
        // has to give a different message from a failed query.
        QCOMPARE(sim.post(QStringLiteral("/sim/fail?target=suggest&mode=off")), 200L);
        try {
            resolve_stock_query(QStringLiteral("不存在的股票"));
            QFAIL("an unknown name must raise");
        } catch (const InvalidInputError& e) {
            QCOMPARE(e.message(), QStringLiteral("未找到股票：不存在的股票"));
        }
    }

    void enrichment_answers_have_the_shapes_the_readers_need()
    {
        // After the close nothing moves, so every service can be compared with the quote.
        Sim sim({QStringLiteral("--clock"), QStringLiteral("16:00")});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());
        const Quote q = QuoteService().fetch_quotes({holding("600519")}).value("600519");
        QVERIFY(q.price > 0);

        const Json valuation = sim.get_json(QStringLiteral("/em-delay/api/qt/stock/get"),
                                            {{"fltt", "2"},
                                             {"invt", "2"},
                                             {"secid", "1.600519"},
                                             {"fields", "f57,f58,f162,f163,f167,f116,f117,f168,f170"}})["data"];
        for (const char* key : {"f162", "f163", "f167", "f116", "f117", "f168", "f170"})
            QVERIFY2(valuation[key].is_number(), key);
        // The expected text includes the quotation marks, so f57 has to be a JSON string. As a
        // number, a code such as 000001 would lose its zeros.
        QCOMPARE(test::json_text(valuation["f57"]), QStringLiteral("\"600519\""));
        QCOMPARE(valuation.size(), size_t(9));  // only what was asked for
        // For an unknown stock the data member is present but null, and readers have to cope with
        // that.
        QCOMPARE(test::json_text(
                     sim.get_json(QStringLiteral("/em-live/api/qt/stock/get"), {{"secid", "1.999999"}})["data"]),
                 QStringLiteral("null"));

        const Json flow = sim.get_json(QStringLiteral("/em-live/api/qt/ulist.np/get"),
                                       {{"fltt", "2"},
                                        {"secids", "1.600519"},
                                        {"fields", "f62,f184,f66,f69,f72,f75,f78,f81,f84,f87"}})["data"]["diff"][0];
        // The main flow f62 is the sum of its two parts f66 and f72.
        QCOMPARE(flow["f66"].get<double>() + flow["f72"].get<double>(), flow["f62"].get<double>());
        // Flows between the groups must cancel out. QCOMPARE's tolerance is relative and vanishes
        // against 0.0, so the sum has to be exactly zero.
        QCOMPARE(flow["f62"].get<double>() + flow["f78"].get<double>() + flow["f84"].get<double>(), 0.0);
        QVERIFY(flow["f184"].is_number());

        const Json klines = sim.get_json(QStringLiteral("/em-history/api/qt/stock/kline/get"),
                                         {{"secid", "1.600519"},
                                          {"fields1", "f1,f2,f3,f4,f5,f6"},
                                          {"fields2", "f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61"},
                                          {"klt", "101"},
                                          {"fqt", "1"},
                                          {"end", "20500101"},
                                          {"lmt", "120"},
                                          {"ut", EASTMONEY_UT}})["data"]["klines"];
        QCOMPARE(klines.size(), size_t(120));
        // A row is one comma-separated string in the order date, open, close, so the close is
        // field 2 and not the last price field.
        const auto close_of = [](const Json& row) {
            return QString::fromStdString(row.get<std::string>()).split(u',').at(2).toDouble();
        };
        // Rows run from old to new. After the close, the last of the 120 is today and must match
        // the quote; the one before gives the previous close.
        QCOMPARE(close_of(klines[119]), q.price);
        QCOMPARE(close_of(klines[118]), q.prev_close);

        const Json sina = sim.get_json(QStringLiteral("/quotes_service/api/json_v2.php/CN_MarketData.getKLineData"),
                                       {{"symbol", "sh600519"}, {"scale", "240"}, {"ma", "5"}, {"datalen", "120"}});
        QCOMPARE(sina.size(), size_t(120));
        QCOMPARE(QString::fromStdString(sina[119]["close"].get<std::string>()).toDouble(), q.price);

        // The answer looks like a variable assignment: everything after the equals sign is kept,
        // semicolon and quotation marks are removed, and the rest is split at the tildes.
        const QStringList tencent = HttpClient()
                                        .get(sim.base() + QStringLiteral("/q=sh600519"))
                                        .text_gbk()
                                        .section(u'=', 1)
                                        .trimmed()
                                        .remove(u';')
                                        .remove(u'"')
                                        .split(u'~');
        // The highest index read below is 46, which needs at least 47 fields.
        QVERIFY(tencent.size() >= 47);
        QCOMPARE(tencent.at(3).toDouble(), q.price);
        for (const int i : {32, 38, 39, 44, 45, 46})
            QVERIFY2(!tencent.at(i).isEmpty(), qPrintable(QString::number(i)));

        const Json fq =
            sim.get_json(QStringLiteral("/appstock/app/fqkline/get"), {{"param", "sh600519,day,,,120,qfq"}});
        QCOMPARE(fq["data"]["sh600519"]["qfqday"].size(), size_t(120));
        // Here a row is an array of strings, again with the close at index 2.
        QCOMPARE(QString::fromStdString(fq["data"]["sh600519"]["qfqday"][119][2].get<std::string>()).toDouble(),
                 q.price);

        // These routes take the exchange prefix in capitals, unlike the sh600519 of the quote
        // routes.
        const QueryList f10{{"code", "SH600519"}};
        QVERIFY(!sim.get_json(QStringLiteral("/PC_HSF10/CompanySurvey/PageAjax"), f10)["jbzl"][0]["ORG_NAME"]
                     .get<std::string>()
                     .empty());
        const Json business = sim.get_json(QStringLiteral("/PC_HSF10/BusinessAnalysis/PageAjax"), f10);
        // A set keeps each report date once, however many product rows share it. Two dates give
        // the reader something to drop.
        QSet<std::string> dates;
        for (const Json& row : business["zygcfx"]) {
            if (row["MAINOP_TYPE"] == "2")
                dates.insert(row["REPORT_DATE"].get<std::string>());
        }
        QCOMPARE(dates.size(), 2);  // the reader keeps only the latest
        QVERIFY(!business["jyps"][0]["BUSINESS_REVIEW"].get<std::string>().empty());
        const Json concepts = sim.get_json(QStringLiteral("/PC_HSF10/CoreConception/PageAjax"), f10);
        QCOMPARE(QString::fromStdString(concepts["hxtc"][0]["KEYWORD"].get<std::string>()), QStringLiteral("经营范围"));
        QVERIFY(concepts["ssbk"].size() >= 3);
        const Json finance = sim.get_json(QStringLiteral("/PC_HSF10/NewFinanceAnalysis/ZYZBAjaxNew"),
                                          {{"code", "SH600519"}, {"type", "0"}});
        QVERIFY(finance["data"].size() >= 4);
        // The newest report comes first, so row 0 has to be the latest quarter.
        QCOMPARE(QString::fromStdString(finance["data"][0]["REPORT_DATE_NAME"].get<std::string>()),
                 QStringLiteral("2026三季报"));
        QVERIFY(finance["data"][0]["TOTALOPERATEREVE"].is_number());
        QVERIFY(sim.get_json(QStringLiteral("/PC_HSF10/NewsBulletin/PageAjax"), f10)["gszx"]["data"]["items"].size() >=
                8);
        const Json ann = sim.get_json(QStringLiteral("/api/security/ann"), {{"sr", "-1"},
                                                                            {"page_size", "5"},
                                                                            {"page_index", "1"},
                                                                            {"ann_type", "A"},
                                                                            {"client_source", "web"},
                                                                            {"stock_list", "600519"},
                                                                            {"f_node", "0"},
                                                                            {"s_node", "0"}});
        QCOMPARE(ann["data"]["list"].size(), size_t(5));
        // Nineteen characters are a full date and time: 10 for the date, a space, and 8 for the
        // time.
        QCOMPARE(ann["data"]["list"][0]["notice_date"].get<std::string>().size(), size_t(19));
    }

    void ai_answers_stream_a_draft_then_a_report_data()
    {
        QTest::addColumn<QString>("system_prompt");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("headings");
        // The rows send the same user message and differ in the system prompt, so the draft tag
        // named there must decide which kind of report comes back.
        QTest::newRow("single stock")
            << "请先写 <analysis_draft> 草稿"
            << "analysis_draft"
            << QStringList{"### 技术面",  "### 基本面", "### 情绪面", "### 宏观与行业", "### 风险管理（结合用户持仓）",
                           "### 综合评分"};
        QTest::newRow("pick") << "请先写 <selection_draft> 草稿"
                              << "selection_draft"
                              << QStringList{"### 一句话结论", "### 技术面", "### 仓位与资金（结合总仓与现有持仓）",
                                             "### 综合评分与选股建议"};
        QTest::newRow("portfolio") << "请先写 <portfolio_draft> 草稿"
                                   << "portfolio_draft"
                                   << QStringList{"### 组合概况", "### 集中度与相关性",     "### 盈亏结构与回本压力",
                                                  "### 风险暴露", "### 仓位均衡与调仓空间", "### 综合风控评级"};
    }
    void ai_answers_stream_a_draft_then_a_report()
    {
        QFETCH(QString, system_prompt);
        QFETCH(QString, tag);
        QFETCH(QStringList, headings);
        const ChatStream s = chat(*m_shared, system_prompt, single_stock_message());
        QCOMPARE(s.status, 200L);
        QVERIFY(s.done);
        QVERIFY(s.errors.isEmpty());
        QVERIFY(s.pieces.size() > 100);
        // QString::size counts UTF-16 units, so a piece holds at most four ordinary Chinese
        // characters.
        for (const QString& piece : s.pieces)
            QVERIFY(piece.size() <= 4);
        const QString text = s.pieces.join(QString());
        QVERIFY(text.startsWith(u'<' + tag + u'>'));
        const qsizetype report = text.indexOf(QStringLiteral("</") + tag + u'>');
        QVERIFY(report > 0);
        // The search position moves along with the headings, which checks their order as well as
        // their presence, and it starts behind the draft so that a heading inside the draft does
        // not count. A missing one gives -1 and ends the test before that is used as a start.
        qsizetype at = report;
        for (const QString& heading : headings) {
            at = text.indexOf(heading, at);
            QVERIFY2(at > 0, qPrintable(heading));
        }
        QVERIFY(text.contains(QStringLiteral("| --- |")));
        QVERIFY(text.trimmed().endsWith(QStringLiteral("**以上内容由 AI 生成，仅供参考，不构成投资建议。**")));
        if (tag == u"analysis_draft")
            QVERIFY(text.contains(QStringLiteral("MA20 / MA60 | 1452.33 / 1470.1")));  // figures of the message
    }

    void ai_failures()
    {
        // Without the Authorization header the simulator refuses, although no failure is switched
        // on.
        QCOMPARE(chat(*m_shared, QString(), single_stock_message(), false).status, 401L);

        Sim sim({QStringLiteral("--fail"), QStringLiteral("ai=error")});
        QVERIFY(!sim.base().isEmpty());
        ChatStream s = chat(sim, QString(), single_stock_message());
        // The failure comes in mid-stream: the status is already 200 and some text has gone out
        // before the error event, and no end marker follows. A client cannot judge such an answer
        // by its status.
        QCOMPARE(s.status, 200L);
        QVERIFY(!s.pieces.isEmpty());
        QCOMPARE(s.errors.size(), 1);
        QVERIFY(!s.done);

        QCOMPARE(sim.post(QStringLiteral("/sim/fail?target=ai&mode=empty")), 200L);
        s = chat(sim, QString(), single_stock_message());
        // An empty answer is a proper one: no text and no error, but the end marker arrives.
        QVERIFY(s.pieces.isEmpty() && s.done);

        QCOMPARE(sim.post(QStringLiteral("/sim/fail?target=ai&mode=401")), 200L);
        s = chat(sim, QString(), single_stock_message());
        QCOMPARE(s.status, 401L);
        QVERIFY(s.raw.contains("\"error\""));
    }

    // The program's own readers against the simulator: every kind of data arrives.
    void enrichment_service_reads_every_answer()
    {
        Sim sim({QStringLiteral("--clock"), QStringLiteral("16:00")});
        QVERIFY(!sim.base().isEmpty());
        set_endpoints(sim.endpoints());
        MarketEnrichService service(6.0, [](double) {});
        const MarketEnrichment e = service.fetch(holding("600519"));
        // The service collects its problems in a list, so the list is checked first and printed,
        // which names the source that failed before the single fields are looked at.
        QVERIFY2(e.errors.isEmpty(), qPrintable(e.errors.join(u'\n')));
        QVERIFY(e.pe_ttm && e.total_mv && e.main_net && e.ma60 && e.rsi14 && e.macd_dif);
        QVERIFY(!e.org_name.isEmpty() && !e.products.isEmpty() && !e.boards.isEmpty());
        QCOMPARE(e.finance_rows.size(), 4);
        QVERIFY(!e.news.isEmpty() && !e.announcements.isEmpty());
        QVERIFY(format_enrichment_block(e).contains(QStringLiteral("MA60=")));
    }

    // The demo must show an answer growing: the stream goes out uncompressed although the
    // client accepts compression, and the pieces come spread over time, not in one burst.
    void ai_stream_is_uncompressed_and_paced()
    {
        const Json body{{"model", "sim-analyst"},
                        {"messages",
                         Json::array({Json{{"role", "user"}, {"content", "你好，请简单介绍一下今天的行情"}}})},
                        {"stream", true}};
        QByteArray encoding;
        // When each piece of text arrived; a busy machine may hand several over in one read.
        QList<qint64> arrivals;
        QElapsedTimer clock;
        clock.start();
        HttpClient::StreamHandlers handlers;
        handlers.on_head = [&encoding](const HttpResponse& head) { encoding = head.header("Content-Encoding"); };
        handlers.on_data = [&](const QByteArray& data) {
            const qint64 now = clock.elapsed();
            // Counts text deltas without parsing: the marks that open a content string, less those
            // where the closing quotation mark follows at once. Three deltas of which one is empty
            // give 3 - 1 = 2.
            const int pieces = int(data.count("\"content\":\"") - data.count("\"content\":\"\""));
            for (int i = 0; i < pieces; ++i)
                arrivals << now;
            return true;
        };
        HttpTimeouts timeouts;
        timeouts.read_ms = 10000;
        // The value comes after the 0 that Sim puts in front and has to override it; at pace 0 the
        // spread measured below would mean nothing.
        const Sim paced({QStringLiteral("--ai-pace"), QStringLiteral("45")});  // the demo's pace
        HttpClient().post_stream(paced.base() + QStringLiteral("/v1/chat/completions"),
                                 QByteArray::fromStdString(body.dump()),
                                 {{"Authorization", "Bearer demo-key"}, {"Content-Type", "application/json"}}, timeouts,
                                 handlers);
        // A missing header reads as an empty array. The same would hold if no answer came at all,
        // which the count of arrivals rules out.
        QCOMPARE(encoding, QByteArray());
        QVERIFY2(arrivals.size() > 10, qPrintable(QString::number(arrivals.size())));
        // Text sent in one burst would arrive with hardly any time between the first and the last
        // piece.
        QVERIFY2(arrivals.last() - arrivals.first() > 200, qPrintable(QStringLiteral("%1 pieces within %2 ms")
                                                                          .arg(arrivals.size())
                                                                          .arg(arrivals.last() - arrivals.first())));
    }

    void chat_client_streams_the_report()
    {
        QStringList pieces;
        // The address ends in /v1/ here and is the bare base for the failing simulator below, so
        // the client has to build a working chat address from either form.
        const QString answer =
            stream_chat(m_shared->base() + QStringLiteral("/v1/"), QStringLiteral("demo-key"),
                        QStringLiteral("sim-analyst"), single_stock_message(), SINGLE_STOCK_SYSTEM_PROMPT, 10.0,
                        [&pieces](const QString& piece) { pieces << piece; });
        QVERIFY(pieces.size() > 100);
        // The returned answer still contains the draft. After stripping, neither of its tags may
        // be left, while the report itself must survive.
        const QString visible = strip_analysis_draft(answer);
        QVERIFY(!visible.contains(QStringLiteral("analysis_draft")));
        QVERIFY(visible.contains(QStringLiteral("### 综合评分")));

        Sim failing({QStringLiteral("--fail"), QStringLiteral("ai=401")});
        try {
            // The optional arguments are left at their defaults; the refusal has to arrive as an
            // exception carrying the status, not as an empty answer.
            stream_chat(failing.base(), QStringLiteral("demo-key"), QStringLiteral("sim-analyst"), QStringLiteral("x"));
            QFAIL("no error");
        } catch (const AiClientError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("接口错误 HTTP 401：")), qPrintable(e.message()));
        }
    }

private:
    // Created in initTestCase and released in cleanupTestCase; it stays null when the simulator
    // was not built, in which case no test gets to use it.
    std::unique_ptr<Sim> m_shared;
};

// The guiless main creates a QCoreApplication, so unlike the shell test this one needs no display.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
