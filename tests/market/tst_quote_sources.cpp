// The three real-time quote sources: their readers agree on one market state, and the
// quote service falls back from Sina to Tencent to Eastmoney, rests failed sources and
// paces every host.

#include "fake_server.h"
#include "market/eastmoney_quotes.h"
#include "market/quote.h"
#include "market/quote_sources.h"
#include "market/tencent_quotes.h"
#include "models/errors.h"
#include "quote_clock.h"
#include "test_env.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimeZone>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

using namespace zorvane;
using test::FakeServer;
using test::RawTcpServer;
using test::RecordedRequest;
using test::Reply;

namespace {

// What the market shows for one stock at one moment, from which each source's answer is
// written by that source's rules.
struct StockState {
    // Six digits without a market. symbol() and secid() derive the market from the first digit.
    QString code;
    QString name;
    double prev_close = 0.0;
    double open = 0.0;   // 0 before the auction has matched
    double price = 0.0;  // 0 before the first trade
    double high = 0.0;
    double low = 0.0;
    double bid = 0.0;  // during the auction: the indicative match, as is the ask
    double ask = 0.0;
    qint64 volume = 0;  // shares, whole lots
    double amount = 0.0;

    // A code that starts with 6 is Shanghai and any other counts as Shenzhen, which is enough for
    // the stocks used here: 600519 gives sh600519 and 1.600519, 000001 gives sz000001 and
    // 0.000001.
    QString symbol() const { return (code.startsWith(u'6') ? QStringLiteral("sh") : QStringLiteral("sz")) + code; }
    QString secid() const { return (code.startsWith(u'6') ? QStringLiteral("1.") : QStringLiteral("0.")) + code; }
};

}  // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed before it
// and opened again after it. The type is passed through a test data column further down.
Q_DECLARE_METATYPE(StockState)

namespace {

QString n2(double v)
{
    return QString::number(v, 'f', 2);
}

QString n3(double v)
{
    return QString::number(v, 'f', 3);
}

// Sina: name, open, previous close, price, high, low, bid, ask, volume (shares), amount,
// the book, date, time; 33 fields.
QString sina_answer(const QList<StockState>& stocks, const QStringList& unknown = {})
{
    QString text;
    for (const StockState& s : stocks) {
        QStringList f{s.name,    n3(s.open), n3(s.prev_close),          n3(s.price), n3(s.high), n3(s.low),
                      n3(s.bid), n3(s.ask),  QString::number(s.volume), n3(s.amount)};
        // The book has ten pairs of quantity and price, five at the bid and then five at the ask.
        // With the ten fields before and the three after, that makes 10 + 20 + 3 = 33.
        for (int i = 0; i < 10; ++i)
            f << QStringLiteral("100") << n3(i < 5 ? s.bid : s.ask);
        f << QStringLiteral("2026-11-23") << QStringLiteral("10:00:05") << QStringLiteral("00");
        text += QStringLiteral("var hq_str_%1=\"%2\";\n").arg(s.symbol(), f.join(u','));
    }
    // Sina still names a stock it does not know, but with nothing between the quotes.
    for (const QString& symbol : unknown)
        text += QStringLiteral("var hq_str_%1=\"\";\n").arg(symbol);
    return text;
}

// Tencent: 88 "~" fields, volume in lots, the turnover as "price/lots/yuan" in field 35;
// a stock it does not know gets a `v_pv_none_match` line.
QString tencent_answer(const QList<StockState>& stocks, const QStringList& unknown = {})
{
    QString text;
    for (const StockState& s : stocks) {
        QStringList f(88);
        f[0] = s.code.startsWith(u'6') ? QStringLiteral("1") : QStringLiteral("51");
        f[1] = s.name;
        f[2] = s.code;
        f[3] = n2(s.price);
        f[4] = n2(s.prev_close);
        f[5] = n2(s.open);
        // The division gives lots of 100 shares: 5697600 shares are written as 56976. A volume
        // that is not in whole lots would lose its remainder here, and the readers could no longer
        // agree.
        f[6] = QString::number(s.volume / 100);
        for (int i = 0; i < 5; ++i) {
            // Bid prices land on fields 9, 11 and so on to 17, ask prices on 19 to 27, with each
            // quantity in the field after its price.
            f[9 + 2 * i] = n2(s.bid);
            f[10 + 2 * i] = QStringLiteral("3");
            f[19 + 2 * i] = n2(s.ask);
            f[20 + 2 * i] = QStringLiteral("4");
        }
        f[30] = QStringLiteral("20261123100005");
        f[33] = n2(s.high);
        f[34] = n2(s.low);
        // The turnover appears twice, here in whole yuan and in field 37 in units of ten thousand.
        // For the trading stock that is 8223838967 against 822383, so a reader that took field 37
        // would lose digits.
        f[35] = QStringLiteral("%1/%2/%3").arg(n2(s.price)).arg(s.volume / 100).arg(qint64(s.amount));
        f[36] = QString::number(s.volume / 100);
        f[37] = QString::number(qint64(s.amount / 10000));
        text += QStringLiteral("v_%1=\"%2\";\n").arg(s.symbol(), f.join(u'~'));
    }
    // The line does not say which stock was unknown, so only the number of unknown symbols matters
    // here.
    for (int i = 0; i < unknown.size(); ++i)
        text += QStringLiteral("v_pv_none_match=\"1\";\n");
    return text;
}

// Eastmoney's list (fltt=2): numbers as they are, "-" for a figure not there yet, the
// indicative match as the price during the auction; unknown stocks are left out.
QByteArray eastmoney_answer(const QList<StockState>& stocks)
{
    using Json = nlohmann::ordered_json;
    // A zero in StockState means "not there yet", which this source writes as a dash and not as 0.
    const auto figure = [](double v) { return v > 0 ? Json(v) : Json("-"); };
    Json diff = Json::array();
    for (const StockState& s : stocks) {
        // Without a trade, f2 carries the bid. f124 is the same moment that the other two writers
        // give, 10:00:05 at UTC+8, but in seconds since the epoch, so date and time can be
        // compared across all three.
        diff.push_back(
            Json{{"f2", figure(s.price > 0 ? s.price : s.bid)},
                 {"f5", s.volume / 100},
                 {"f6", s.amount},
                 {"f12", s.code.toStdString()},
                 {"f14", s.name.toStdString()},
                 {"f15", figure(s.high)},
                 {"f16", figure(s.low)},
                 {"f17", figure(s.open)},
                 {"f18", s.prev_close},
                 {"f124", QDateTime(QDate(2026, 11, 23), QTime(10, 0, 5), QTimeZone(8 * 3600)).toSecsSinceEpoch()}});
    }
    const Json answer{{"rc", 0}, {"rt", 11}, {"data", {{"total", diff.size()}, {"diff", diff}}}};
    return QByteArray::fromStdString(answer.dump());
}

StockState trading()
{
    return {"600519", "贵州茅台", 1485.75, 1475.35, 1439.0, 1478.0, 1428.0, 1438.99, 1439.0, 5697600, 8223838967.0};
}

StockState auction()
{
    // 09:20: nothing traded, no open yet; both sides show the indicative match.
    return {"000001", "平安银行", 12.22, 0.0, 0.0, 0.0, 0.0, 12.30, 12.30, 0, 0.0};
}

void compare_quotes(const Quote& a, const Quote& b)
{
    // A failed QCOMPARE leaves only this helper and not the test that called it. The test is still
    // marked as failed, but its loop goes on.
    QCOMPARE(a.code, b.code);
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.price, b.price);
    QCOMPARE(a.prev_close, b.prev_close);
    QCOMPARE(a.open, b.open);
    QCOMPARE(a.high, b.high);
    QCOMPARE(a.low, b.low);
    QCOMPARE(a.volume, b.volume);
    QCOMPARE(a.amount, b.amount);
    QCOMPARE(a.date, b.date);
    QCOMPARE(a.time, b.time);
}

QList<Holding> holdings_of(const QStringList& codes)
{
    // Quantity and cost are fillers, since these tests look only at the codes.
    QList<Holding> out;
    for (const QString& code : codes)
        out.append(Holding(code, {}, 100, 10.0));
    return out;
}

using ManualClock = test::ManualQuoteClock;

}  // namespace

// Reader tests come first, then fall-back over local servers, then rests and pacing. The endpoints
// are shared by the whole process and are not reset here, so each test that fetches sets its own
// first. Tests with a ManualClock move time by hand, and the others run in real time.
class TestQuoteSources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Takes away any clock a test has set, also after a failure, so the next test starts on the
    // default one.
    void cleanup() { set_quote_clock({}); }

    // The two real captures are of the same moment: Tencent and Eastmoney must give the
    // same quotes, with the volume in shares.
    void real_samples_agree()
    {
        const QHash<QString, Quote> tencent =
            parse_tencent_quotes(QString::fromUtf8(test::read_fixture("tencent_qt.txt")));
        const QHash<QString, Quote> eastmoney =
            parse_eastmoney_quotes(test::read_fixture("em_ulist_quotes_fltt2.json"));
        QCOMPARE(tencent.size(), 2);
        QCOMPARE(eastmoney.size(), 2);

        const Quote moutai = tencent.value("600519");
        QCOMPARE(moutai.name, QStringLiteral("贵州茅台"));
        QCOMPARE(moutai.price, 1439.0);
        QCOMPARE(moutai.prev_close, 1485.75);
        QCOMPARE(moutai.open, 1475.35);
        QCOMPARE(moutai.high, 1478.0);
        QCOMPARE(moutai.low, 1428.0);
        QCOMPARE(moutai.volume, qint64(5697600));
        QCOMPARE(moutai.amount, 8223838967.0);
        QCOMPARE(moutai.date, QStringLiteral("2026-11-23"));
        QCOMPARE(moutai.time, QStringLiteral("16:14:41"));
        // Eastmoney stamps the last change, Tencent the moment of the answer.
        QCOMPARE(eastmoney.value("600519").date, QStringLiteral("2026-11-23"));
        // The two stamps differ by three minutes, which is why the loop below compares the figures
        // but leaves out date and time.
        QCOMPARE(eastmoney.value("600519").time, QStringLiteral("16:11:41"));
        QCOMPARE(eastmoney.value("600519").amount, moutai.amount);

        for (const char* code : {"600519", "000001"}) {
            const Quote t = tencent.value(code);
            const Quote e = eastmoney.value(code);
            QCOMPARE(e.name, t.name);
            QCOMPARE(e.price, t.price);
            QCOMPARE(e.prev_close, t.prev_close);
            QCOMPARE(e.open, t.open);
            QCOMPARE(e.high, t.high);
            QCOMPARE(e.low, t.low);
            QCOMPARE(e.volume, t.volume);
        }
        // The loop only shows that the sources agree. This fixed number shows that the volume they
        // agree on is in shares.
        QCOMPARE(tencent.value("000001").volume, qint64(244403600));
    }

    void readers_agree_on_one_market_data()
    {
        QTest::addColumn<QList<StockState>>("stocks");
        QTest::newRow("trading") << QList<StockState>{trading()};
        QTest::newRow("call auction") << QList<StockState>{auction()};
        // With no ask, the Sina and Tencent readers must take the price from the one side left,
        // 12.30, because the Eastmoney answer gives that bid directly as its price.
        StockState bid_only = auction();
        bid_only.ask = 0.0;
        QTest::newRow("auction, bid only") << QList<StockState>{bid_only};
        QTest::newRow("both") << QList<StockState>{trading(), auction()};
    }

    // Each source writes the same market by its own rules; the readers must give equal
    // quotes, and a stock the source does not know is absent everywhere.
    void readers_agree_on_one_market()
    {
        QFETCH(QList<StockState>, stocks);
        const QStringList unknown{QStringLiteral("sz399999")};
        const QHash<QString, Quote> sina = parse_sina_quotes(sina_answer(stocks, unknown));
        const QHash<QString, Quote> tencent = parse_tencent_quotes(tencent_answer(stocks, unknown));
        const QHash<QString, Quote> eastmoney = parse_eastmoney_quotes(eastmoney_answer(stocks));
        // The counts show that the unknown sz399999 adds no entry at any source, not even one
        // filled with zeros.
        QCOMPARE(sina.size(), stocks.size());
        QCOMPARE(tencent.size(), stocks.size());
        QCOMPARE(eastmoney.size(), stocks.size());
        for (const StockState& s : stocks) {
            QVERIFY(sina.contains(s.code));
            // Sina's quote is the yardstick for both others, so the two comparisons together prove
            // all three equal.
            compare_quotes(tencent.value(s.code), sina.value(s.code));
            compare_quotes(eastmoney.value(s.code), sina.value(s.code));
        }
        QVERIFY(!tencent.contains("399999"));
        // Three quotes could also agree on a wrong price such as 0. For the single-stock auction
        // rows this pins the value that must come out.
        if (stocks.size() == 1 && stocks.front().price == 0)
            QCOMPARE(sina.value(stocks.front().code).price, 12.30);
    }

    void tencent_reader_skips_damaged_lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QString line = tencent_answer({trading()});
        QTest::newRow("whole") << line << 1;
        QTest::newRow("unknown stock") << QStringLiteral("v_pv_none_match=\"1\";\n") << 0;
        // Cuts out the text between the quotes: everything after the first one, less the last
        // three characters, which are the closing quote, the semicolon and the newline.
        QStringList fields = line.mid(line.indexOf(u'"') + 1).chopped(3).split(u'~');
        // The low sits at index 34, so a line needs at least 35 fields. With 34 it is dropped, and
        // with 35 it gives a quote even though the turnover field is missing.
        QTest::newRow("34 fields") << QStringLiteral("v_sh600519=\"%1\";").arg(fields.mid(0, 34).join(u'~')) << 0;
        QTest::newRow("35 fields") << QStringLiteral("v_sh600519=\"%1\";").arg(fields.mid(0, 35).join(u'~')) << 1;
        QStringList no_code = fields;
        no_code[2].clear();
        QTest::newRow("no code") << QStringLiteral("v_sh600519=\"%1\";").arg(no_code.join(u'~')) << 0;
        QStringList huge = fields;
        // This many lots fit no integer share count, so the reader must drop the line rather than
        // convert the number.
        huge[6] = QStringLiteral("1e300");
        QTest::newRow("volume beyond a share count") << QStringLiteral("v_sh600519=\"%1\";").arg(huge.join(u'~')) << 0;
        QTest::newRow("unclosed") << QStringLiteral("v_sh600519=\"1~x~600519") << 0;
        QTest::newRow("empty") << QString() << 0;
    }

    void tencent_reader_skips_damaged_lines()
    {
        QFETCH(QString, text);
        // The count column is an int, so the size is cast to int: QTEST needs the same type on
        // both sides.
        QTEST(int(parse_tencent_quotes(text).size()), "count");
    }

    void eastmoney_reader_takes_no_garbage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("not json") << QByteArray("<html>busy</html>") << 0;
        QTest::newRow("no data") << QByteArray(R"({"rc":0,"data":null})") << 0;
        QTest::newRow("diff not a list") << QByteArray(R"({"data":{"diff":7}})") << 0;
        QTest::newRow("entry not an object") << QByteArray(R"({"data":{"diff":[1,"x",null]}})") << 0;
        QTest::newRow("no code") << QByteArray(R"({"data":{"diff":[{"f2":1.0}]}})") << 0;
        // The list may also arrive as an object with the positions as keys, and its values are
        // then read like list entries.
        QTest::newRow("keyed object") << QByteArray(R"({"data":{"diff":{"0":{"f12":"600519","f2":9.5}}}})") << 1;
        // The code alone makes an entry count. Dashes read as zero figures, so the quote is kept.
        QTest::newRow("dashes everywhere")
            << QByteArray(R"({"data":{"diff":[{"f12":"600519","f2":"-","f5":"-","f15":"-","f17":"-","f18":"-"}]}})")
            << 1;
        // A figure of the wrong JSON type must not throw or drop the entry, because the code is
        // still readable.
        QTest::newRow("wrong types") << QByteArray(R"({"data":{"diff":[{"f12":"600519","f2":[1],"f5":{},"f14":3}]}})")
                                     << 1;
        QTest::newRow("volume beyond a share count")
            << QByteArray(R"({"data":{"diff":[{"f12":"600519","f5":1e300}]}})") << 0;
        // A hundred thousand open brackets must end in an empty result and not in a stack overflow
        // from nested parsing.
        QTest::newRow("deep") << QByteArray(100000, '[') << 0;
    }

    void eastmoney_reader_takes_no_garbage()
    {
        QFETCH(QByteArray, body);
        const QHash<QString, Quote> quotes = parse_eastmoney_quotes(body);
        QTEST(int(quotes.size()), "count");
        for (const Quote& q : quotes) {
            // A NaN price would fail here as well, since each comparison with it is false.
            QVERIFY(q.price >= 0 && q.prev_close >= 0);
            QVERIFY(q.volume >= 0);
        }
    }

    void rests_grow_to_ten_minutes()
    {
        // The rest starts at 30 s and doubles with each failure in a row. The sixth would be 960 s
        // and is held at 600 s. The last line, with 60 failures, makes sure that the doubling does
        // not overflow on the way to the cap.
        QCOMPARE(QuoteSourceState::rest_ms(1), qint64(30'000));
        QCOMPARE(QuoteSourceState::rest_ms(2), qint64(60'000));
        QCOMPARE(QuoteSourceState::rest_ms(3), qint64(120'000));
        QCOMPARE(QuoteSourceState::rest_ms(4), qint64(240'000));
        QCOMPARE(QuoteSourceState::rest_ms(5), qint64(480'000));
        QCOMPARE(QuoteSourceState::rest_ms(6), qint64(600'000));
        QCOMPARE(QuoteSourceState::rest_ms(60), qint64(600'000));
    }

    void sina_refused_tencent_serves_in_the_same_call()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        server.route("GET", "/list=*", Reply::text("forbidden", 403));
        server.route("GET", "/q=*", Reply::gbk(tencent_answer({trading(), auction()})));
        // No clock moves between the two requests: the refusal and the answer from Tencent belong
        // to one call, so the caller sees a good result and not an error.
        const QuoteFetch fetch = QuoteService().fetch_quotes_with_source(holdings_of({"600519", "000001"}));

        QCOMPARE(fetch.source, QuoteSource::Tencent);
        QCOMPARE(fetch.quotes.size(), 2);
        QCOMPARE(fetch.quotes.value("600519").price, 1439.0);
        QCOMPARE(fetch.quotes.value("600519").name, QStringLiteral("贵州茅台"));
        // The note names the source in use and the reason of each source passed over. An Eastmoney
        // entry would be wrong here, because it was not asked.
        QCOMPARE(quote_source_note(fetch), QStringLiteral("行情源：腾讯（新浪不可用：服务器返回错误 403）"));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(QString::fromStdString(requests.at(0).target), QStringLiteral("/list=sh600519,sz000001"));
        QCOMPARE(QString::fromStdString(requests.at(1).target), QStringLiteral("/q=sh600519,sz000001"));
        QCOMPARE(QString::fromStdString(requests.at(1).header("Referer")), QStringLiteral("https://gu.qq.com/"));

        AccountSnapshot snapshot;
        set_snapshot_source(snapshot, fetch);
        // The snapshot stores a short plain name for the source, not the display text of the note.
        QCOMPARE(snapshot.quote_source, QStringLiteral("tencent"));
    }

    void answers_without_an_asked_stock_fail_the_source_data()
    {
        QTest::addColumn<QByteArray>("sina");
        QTest::addColumn<QByteArray>("tencent");
        QTest::newRow("empty pages") << QByteArray() << QByteArray();
        QTest::newRow("garbage") << QByteArray("<html>502 Bad Gateway</html>") << QByteArray("\xff\xfe garbage");
        QTest::newRow("unknown stock only")
            << QByteArray("var hq_str_sh600519=\"\";\n") << QByteArray("v_pv_none_match=\"1\";\n");
        // Both bodies are well formed but hold 000001 while 600519 is asked, so a reader that
        // finds some quote is not enough for success.
        QTest::newRow("another stock") << sina_answer({auction()}).toUtf8() << tencent_answer({auction()}).toUtf8();
    }

    // A 200 answer that holds no quote of an asked stock is that source's failure, never
    // a refresh of zeros; when every source answers so, the fetch fails.
    void answers_without_an_asked_stock_fail_the_source()
    {
        QFETCH(QByteArray, sina);
        QFETCH(QByteArray, tencent);
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        server.route("GET", "/list=*", Reply::text(sina));
        server.route("GET", "/q=*", Reply::text(tencent));
        server.route("GET", "/api/qt/ulist.np/get", Reply::json(eastmoney_answer({trading()})));
        QuoteService service;
        // Sina and Tencent answer with status 200 and still count as failed, so the call moves on
        // to the third source.
        const QuoteFetch fetch = service.fetch_quotes_with_source(holdings_of({"600519"}));
        QCOMPARE(fetch.source, QuoteSource::Eastmoney);
        QCOMPARE(fetch.quotes.value("600519").price, 1439.0);
        QCOMPARE(quote_source_note(fetch),
                 QStringLiteral(
                     "行情源：东方财富（新浪不可用：没有返回所问股票的行情；腾讯不可用：没有返回所问股票的行情）"));

        // From here on the last source answers without data too, so no source is left. The new
        // service below starts without the failures that the first one has counted.
        server.route("GET", "/api/qt/ulist.np/get", Reply::json(R"({"rc":0,"data":null})"));
        try {
            QuoteService().fetch_quotes({Holding("600519", {}, 1, 1)});
            QFAIL("no error");
        } catch (const Error& e) {
            // Each source appears once, in the order asked, joined by a full-width semicolon. The
            // whole text is compared, so a change to the wording or the order must be made here as
            // well.
            QCOMPARE(e.message(), QStringLiteral("新浪：没有返回所问股票的行情；腾讯：没有返回所问股票的行情；"
                                                 "东方财富：没有返回所问股票的行情"));
        }
    }

    void eastmoney_request_delayed_host_then_live()
    {
        FakeServer main;
        FakeServer delay;
        FakeServer live;
        // All addresses first point at the main server. The two Eastmoney hosts then get servers
        // of their own, so the requests to each can be counted apart.
        Endpoints e = test::endpoints_at(main.base_url());
        e.eastmoney_delay = delay.base_url();
        e.eastmoney_live = live.base_url();
        set_endpoints(e);
        main.route("GET", "/list=*", Reply::text("", 502));
        main.route("GET", "/q=*", Reply::text("", 502));
        delay.route("GET", "/api/qt/ulist.np/get", Reply::text("", 503));
        live.route("GET", "/api/qt/ulist.np/get", Reply::json(eastmoney_answer({trading(), auction()})));
        const QuoteFetch fetch = QuoteService().fetch_quotes_with_source(holdings_of({"600519", "000001"}));
        QCOMPARE(fetch.source, QuoteSource::Eastmoney);
        QCOMPARE(fetch.quotes.size(), 2);
        // The delayed host is asked once and not tried again after its 503. The live host then
        // serves the same call.
        QCOMPARE(delay.requests().size(), size_t(1));
        QCOMPARE(live.requests().size(), size_t(1));
        const RecordedRequest r = live.requests().front();
        QCOMPARE(r.path, std::string("/api/qt/ulist.np/get"));
        // With this setting the figures come as plain decimals, the form the reader's test data
        // uses.
        QCOMPARE(r.param("fltt"), std::string("2"));
        QCOMPARE(r.param("secids"), std::string("1.600519,0.000001"));
        const QStringList fields = QString::fromStdString(r.param("fields")).split(u',');
        // Each of these fields must be asked for, and the request may name others too, so only
        // presence is checked and not the exact list.
        for (const char* f : {"f2", "f5", "f12", "f14", "f15", "f16", "f17", "f18"})
            QVERIFY2(fields.contains(QString::fromLatin1(f)), f);
        QCOMPARE(QString::fromStdString(r.header("Referer")), QStringLiteral("https://quote.eastmoney.com/"));
    }

    void every_source_failing_names_each_reason()
    {
        FakeServer main;
        FakeServer delay;
        FakeServer live;
        Endpoints e = test::endpoints_at(main.base_url());
        e.eastmoney_delay = delay.base_url();
        e.eastmoney_live = live.base_url();
        set_endpoints(e);
        main.route("GET", "/list=*", Reply::text("", 403));
        main.route("GET", "/q=*", Reply::text("", 500));
        delay.route("GET", "/api/qt/ulist.np/get", Reply::text("", 502));
        live.route("GET", "/api/qt/ulist.np/get", Reply::text("", 503));
        try {
            QuoteService().fetch_quotes({Holding("600519", {}, 1, 1)});
            QFAIL("no error");
        } catch (const Error& e) {
            // Eastmoney's two hosts count as one source, and the message carries the reason of the
            // last one asked: 503 from the live host, not 502 from the delayed one.
            QCOMPARE(e.message(),
                     QStringLiteral(
                         "新浪：服务器返回错误 403；腾讯：服务器返回错误 500；东方财富：服务器返回错误 503"));
        }
    }

    // Sina and Tencent accept and never answer: Eastmoney still serves within the sum of
    // the read limits (1 s each for a service time-out of 1 s).
    void silent_sources_cost_their_time_outs_only()
    {
        RawTcpServer sina(RawTcpServer::Mode::Silent);
        RawTcpServer tencent(RawTcpServer::Mode::Silent);
        FakeServer server;
        Endpoints e = test::endpoints_at(server.base_url());
        // A silent server accepts the connection, so nothing fails quickly and only the read limit
        // can end the wait.
        e.sina_quote = QStringLiteral("http://127.0.0.1:%1").arg(sina.port());
        e.tencent_quote = QStringLiteral("http://127.0.0.1:%1").arg(tencent.port());
        set_endpoints(e);
        server.route("GET", "/api/qt/ulist.np/get", Reply::json(eastmoney_answer({trading()})));
        QElapsedTimer timer;
        timer.start();
        const QuoteFetch fetch = QuoteService(1.0).fetch_quotes_with_source(holdings_of({"600519"}));
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(fetch.source, QuoteSource::Eastmoney);
        QCOMPARE(fetch.passed_over.size(), 2);
        // Two read limits of 1 s, one after the other, take about 2000 ms. The lower limit allows
        // 100 ms of timer slack and the upper one 800 ms for the real answer.
        QVERIFY2(elapsed >= 1900 && elapsed < 2000 + 800, qPrintable(QString::number(elapsed)));
    }

    // Sina refuses: it rests 30 s while Tencent serves, is probed once then, rests 60 s
    // after the failed probe, and is back at the first probe that succeeds.
    void failed_source_rests_then_is_probed()
    {
        ManualClock clock;
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        // Atomic because the handler may read it on another thread than the one that sets it.
        std::atomic_bool sina_up{false};
        server.route("GET", "/list=*", [&](const RecordedRequest&) {
            return sina_up ? Reply::gbk(sina_answer({trading()})) : Reply::text("", 403);
        });
        server.route("GET", "/q=*", Reply::gbk(tencent_answer({trading()})));
        const QuoteService service;
        const QList<Holding> holdings = holdings_of({"600519"});
        // Counts the requests that really reached the Sina path, which tells a resting source from
        // one that was asked and failed again.
        const auto sina_asked = [&] { return server.requests_to("/list=").size(); };
        const auto fetch = [&] { return service.fetch_quotes_with_source(holdings).source; };

        QCOMPARE(fetch(), QuoteSource::Tencent);
        QCOMPARE(sina_asked(), size_t(1));
        // The steps add up to 28 s, still inside the first rest of 30 s, so Sina's count must stay
        // at 1. No step in this test is under 2 s, so the pacing of the hosts does not disturb the
        // times.
        for (const qint64 step : {3000, 3000, 22'000}) {  // 28 s after the failure
            clock.advance(step);
            QCOMPARE(fetch(), QuoteSource::Tencent);
            QCOMPARE(sina_asked(), size_t(1));
        }
        clock.advance(2000);  // 30 s: one probe, refused again
        QCOMPARE(fetch(), QuoteSource::Tencent);
        QCOMPARE(sina_asked(), size_t(2));
        // The failed probe counts as the second failure in a row, and rest_ms(2) makes the new
        // rest 60 s, counted from the probe.
        QCOMPARE(service.quote_sources().failures(QuoteSource::Sina), 2);
        // 58 s after the probe the longer rest still holds. After a rest of 30 s Sina would have
        // been asked here.
        clock.advance(58'000);
        QCOMPARE(fetch(), QuoteSource::Tencent);
        QCOMPARE(sina_asked(), size_t(2));

        sina_up = true;
        clock.advance(2000);  // 60 s after the probe: Sina is back
        QCOMPARE(fetch(), QuoteSource::Sina);
        QCOMPARE(sina_asked(), size_t(3));
        // One success clears the count, so the source is asked normally again and a later failure
        // starts over with the shortest rest.
        QCOMPARE(service.quote_sources().failures(QuoteSource::Sina), 0);
        clock.advance(3000);
        QCOMPARE(fetch(), QuoteSource::Sina);
        QCOMPARE(sina_asked(), size_t(4));
        // Tencent served the first fetch, the three during the rest, the one with the failed probe
        // and the one at 58 s: 1 + 3 + 1 + 1 = 6. It was not asked once Sina was back.
        QCOMPARE(server.requests_to("/q=").size(), size_t(6));
    }

    // Every service object keeps its own rests: the chart's failure does not send the
    // controller's service elsewhere.
    void rests_belong_to_one_service()
    {
        ManualClock clock;
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        // The replies are used in turn: the first service gets the refusal and the second gets a
        // quote. The clock does not move, so a rest shared between services would still hold and
        // send the second one to Tencent.
        server.route_sequence("GET", "/list=*", {Reply::text("", 403), Reply::gbk(sina_answer({trading()}))});
        server.route("GET", "/q=*", Reply::gbk(tencent_answer({trading()})));
        const QuoteService first;
        QCOMPARE(first.fetch_quotes_with_source(holdings_of({"600519"})).source, QuoteSource::Tencent);
        const QuoteService second;
        QCOMPARE(second.fetch_quotes_with_source(holdings_of({"600519"})).source, QuoteSource::Sina);
    }

    // Two threads on one service when Sina's rest ends: one probe, not two.
    void one_probe_for_concurrent_callers()
    {
        ManualClock clock;
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        std::atomic_int sina_calls{0};
        server.route("GET", "/list=*", [&](const RecordedRequest&) {
            if (sina_calls++ == 0)
                return Reply::text("", 403);
            Reply slow = Reply::text("", 403);
            // The delay keeps the probe in flight long enough for the other thread to arrive. The
            // probe is refused and not answered, because after a success the second thread could
            // rightly ask Sina too, and the count would no longer prove anything.
            slow.delay_ms = 300;
            return slow;
        });
        server.route("GET", "/q=*", Reply::gbk(tencent_answer({trading()})));
        const QuoteService service;
        const QList<Holding> holdings = holdings_of({"600519"});
        service.fetch_quotes_with_source(holdings);
        // Moves exactly to the end of the rest that the fetch above has started, so a probe is due
        // when both threads begin.
        clock.advance(QuoteSourceState::FIRST_REST_MS);
        std::thread a([&] { service.fetch_quotes_with_source(holdings); });
        std::thread b([&] { service.fetch_quotes_with_source(holdings); });
        // Both threads use the locals by reference and must end before the count is read and
        // before the function returns.
        a.join();
        b.join();
        // The first refusal and one probe make 2. If both threads had probed, it would be 3.
        QCOMPARE(sina_calls.load(), 2);
    }

    // When the last fetch found no source at all, the next one asks every source again
    // rather than waiting out their rests.
    void total_outage_asks_everyone_again()
    {
        ManualClock clock;
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        // Tencent and Eastmoney have no route on this server, so the first fetch finds no source
        // at all.
        server.route_sequence("GET", "/list=*", {Reply::text("", 500), Reply::gbk(sina_answer({trading()}))});
        const QuoteService service;
        QVERIFY_THROWS_EXCEPTION(Error, service.fetch_quotes(holdings_of({"600519"})));
        // Three seconds lie far inside the 30 s rest but beyond the 2 s between requests to one
        // host, so only the rule for a total outage can bring Sina back here.
        clock.advance(3000);
        QCOMPARE(service.fetch_quotes_with_source(holdings_of({"600519"})).source, QuoteSource::Sina);
    }

    // A refresh every 500 ms: each host is still asked at most once in 2 s.
    void hosts_are_asked_at_most_every_two_seconds()
    {
        ManualClock clock;
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        std::mutex mutex;
        std::vector<qint64> asked_at;
        server.route("GET", "/list=*", [&](const RecordedRequest&) {
            // The handler may run on another thread than the test, so the list is filled under a
            // lock.
            std::lock_guard lock(mutex);
            // Takes the manual time at which the request arrives, so the gaps are exact and do not
            // depend on the speed of the machine.
            asked_at.push_back(clock.now());
            return Reply::gbk(sina_answer({trading()}));
        });
        const QuoteService service;
        for (int i = 0; i < 6; ++i) {
            service.fetch_quotes(holdings_of({"600519"}));
            clock.advance(500);
        }
        // All six refreshes reached the host: a request that comes too early is held back, not
        // skipped or sent to another source.
        QCOMPARE(asked_at.size(), size_t(6));
        for (size_t i = 1; i < asked_at.size(); ++i)
            QVERIFY2(asked_at[i] - asked_at[i - 1] >= QuoteSourceState::HOST_FLOOR_MS,
                     qPrintable(QString::number(asked_at[i] - asked_at[i - 1])));
        // The second fetch comes 500 ms after the first request, so it has to wait the remaining
        // 2000 - 500 = 1500 ms, and it does so on the manual clock.
        QCOMPARE(clock.waits().front(), qint64(1500));
    }
};

QTEST_GUILESS_MAIN(TestQuoteSources)
#include "tst_quote_sources.moc"
