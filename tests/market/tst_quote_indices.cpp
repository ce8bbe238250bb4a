/*
 * Checks that market indices can share a request with stocks without being mixed up, although an
 * index and a stock may have the same six digits. The helpers write Sina and Tencent lines, which
 * go either straight to the readers that key by full symbol or through a FakeServer to the quote
 * service. The service hands back stocks keyed by bare code and indices keyed by symbol, in two
 * separate hashes. A new manual clock is made before each test, and afterwards it is dropped and
 * the shared endpoints go back to their defaults.
 */
#include "fake_server.h"
#include "quote_clock.h"
#include "test_env.h"

#include "market/eastmoney_quotes.h"
#include "market/quote.h"
#include "market/tencent_quotes.h"
#include "net/endpoints.h"

#include <QTest>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::Reply;

namespace {

// One Sina line: name, open, previous close, price, high, low, bid, ask, … 32 fields.
QString sina_line(const QString& symbol, const QString& name, double prev, double price)
{
    // Open and low are set to the previous close, and high, bid and ask to the price, so two
    // numbers describe the whole line.
    QStringList f{name,
                  QString::number(prev),
                  QString::number(prev),
                  QString::number(price),
                  QString::number(price),
                  QString::number(prev),
                  QString::number(price),
                  QString::number(price),
                  "1000",
                  "100000"};
    // Padding stops at 30 so that the date lands at index 30 and the time at index 31.
    while (f.size() < 30)
        f << "0";
    f << "2024-05-10"
      << "10:00:00"
      << "00";
    return QStringLiteral("var hq_str_%1=\"%2\";\n").arg(symbol, f.join(u','));
}

QString tencent_line(const QString& symbol, const QString& name, double prev, double price)
{
    // Field 2 holds the code without its market, so the lines for sh000001 and sz000001 have the
    // same code there. Only the variable name in front of the "=" tells them apart.
    QStringList f(88, QStringLiteral("0"));
    f[1] = name;
    f[2] = symbol.mid(2);
    f[3] = QString::number(price);
    f[4] = f[5] = QString::number(prev);
    f[6] = "10";
    f[33] = f[3];
    f[34] = f[4];
    return QStringLiteral("v_%1=\"%2\";\n").arg(symbol, f.join(u'~'));
}

// The order matters: the tests expect the symbols in the request in just this order, after the
// stocks.
const QStringList INDICES{"sh000001", "sz399001", "sz399006"};

}  // namespace

// The index line's symbols ride in the holdings' quote request; an index and a stock with
// the same code (上证指数 sh000001 and 平安银行 sz000001) stay apart at every source.
class TestQuoteIndices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_clock.emplace(); }
    void cleanup()
    {
        // cleanup also runs after a failed test, so a manual clock or a local server's address
        // does not leak into the next one.
        m_clock.reset();
        set_endpoints(Endpoints::defaults());
    }

    void readers_keep_an_index_apart_from_a_stock()
    {
        const QString sina =
            sina_line("sz000001", "平安银行", 10.0, 10.5) + sina_line("sh000001", "上证指数", 3000.0, 3030.0);
        QHash<QString, Quote> by_symbol = parse_sina_quotes_by_symbol(sina);
        // Keyed by bare code, both lines would land on 000001 and the later one would replace the
        // earlier, leaving one entry instead of two.
        QCOMPARE(by_symbol.size(), 2);
        QCOMPARE(by_symbol.value("sz000001").name, QStringLiteral("平安银行"));
        QCOMPARE(by_symbol.value("sh000001").price, 3030.0);

        const QString tencent =
            tencent_line("sz000001", "平安银行", 10.0, 10.5) + tencent_line("sh000001", "上证指数", 3000.0, 3030.0);
        by_symbol = parse_tencent_quotes_by_symbol(tencent);
        QCOMPARE(by_symbol.size(), 2);
        QCOMPARE(by_symbol.value("sh000001").name, QStringLiteral("上证指数"));
        QCOMPARE(by_symbol.value("sz000001").price, 10.5);

        // Here f12 carries the bare code and f13 the market: 1 becomes sh and 0 becomes sz. The
        // market number alone is not enough, though, since 899050 also has 0 and must come out as
        // bj899050.
        const QByteArray em = R"({"data":{"diff":[
            {"f2":10.5,"f5":10,"f6":1,"f12":"000001","f13":0,"f14":"平安银行","f15":10.6,"f16":10.0,"f17":10.0,"f18":10.0},
            {"f2":3030.0,"f5":10,"f6":1,"f12":"000001","f13":1,"f14":"上证指数","f15":3031.0,"f16":3000.0,"f17":3001.0,"f18":3000.0},
            {"f2":950.0,"f5":10,"f6":1,"f12":"899050","f13":0,"f14":"北证50","f15":951.0,"f16":940.0,"f17":941.0,"f18":945.0}]}})";
        by_symbol = parse_eastmoney_quotes_by_symbol(em);
        QCOMPARE(by_symbol.size(), 3);
        QCOMPARE(by_symbol.value("sh000001").name, QStringLiteral("上证指数"));
        QCOMPARE(by_symbol.value("sz000001").name, QStringLiteral("平安银行"));
        QCOMPARE(by_symbol.value("bj899050").name, QStringLiteral("北证50"));
    }

    void one_request_holds_stocks_then_indices()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        server.route("GET", "/list=*",
                     Reply::gbk(sina_line("sz000001", "平安银行", 10.0, 10.5) +
                                sina_line("sh000001", "上证指数", 3000.0, 3030.0) +
                                sina_line("sz399006", "创业板指", 2000.0, 1990.0)));
        QuoteService service;
        // sh000001 is passed twice, once inside INDICES, yet the request below names it once:
        // repeated indices are dropped and the first position is kept.
        const QuoteFetch fetch =
            service.fetch_quotes_with_source({Holding("000001", {}, 100, 10.0)}, INDICES + QStringList{"sh000001"});
        const auto sent = server.requests_to("/list=");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(QString::fromStdString(sent.front().path),
                 QStringLiteral("/list=sz000001,sh000001,sz399001,sz399006"));
        // The index 上证指数 has the code 000001 too, so it must not turn up among the stocks or
        // overwrite 平安银行.
        QCOMPARE(fetch.quotes.size(), 1);
        QCOMPARE(fetch.quotes.value("000001").name, QStringLiteral("平安银行"));
        // Three indices were asked and the server has no line for sz399001. A missing index is
        // just absent and does not fail the source.
        QCOMPARE(fetch.indices.size(), 2);
        QCOMPARE(fetch.indices.value("sh000001").name, QStringLiteral("上证指数"));
        QCOMPARE(fetch.indices.value("sz399006").price, 1990.0);
    }

    void indices_fall_back_with_the_stocks()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        // The refusal sends the whole request to Tencent, stocks and indices together, so both
        // parts of the result come from one source.
        server.route("GET", "/list=*", Reply::text("forbidden", 403));
        server.route("GET", "/q=*",
                     Reply::gbk(tencent_line("sh600519", "贵州茅台", 1500.0, 1510.0) +
                                tencent_line("sh000001", "上证指数", 3000.0, 3030.0)));
        QuoteService service;
        const QuoteFetch fetch = service.fetch_quotes_with_source({Holding("600519", {}, 100, 1500.0)}, INDICES);
        QCOMPARE(fetch.source, QuoteSource::Tencent);
        QCOMPARE(QString::fromStdString(server.requests_to("/q=").front().path),
                 QStringLiteral("/q=sh600519,sh000001,sz399001,sz399006"));
        QCOMPARE(fetch.quotes.value("600519").price, 1510.0);
        QCOMPARE(fetch.indices.value("sh000001").price, 3030.0);

        // Eastmoney asks the indices by their market: 1 for Shanghai, 0 for Shenzhen.
        QuoteRequest request = quote_request({Holding("000001", {}, 1, 1.0)}, INDICES);
        // The stock 000001 and the index sh000001 differ only in the number before the dot, 0
        // against 1.
        QCOMPARE(request.secids, (QStringList{"0.000001", "1.000001", "0.399001", "0.399006"}));
        QCOMPARE(request.index_symbols, INDICES);
    }

    void indices_alone_are_asked_too()
    {
        // No holdings yet: the index line still fills.
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        server.route("GET", "/list=*", Reply::gbk(sina_line("sh000001", "上证指数", 3000.0, 3030.0)));
        QuoteService service;
        const QuoteFetch fetch = service.fetch_quotes_with_source({}, {"sh000001"});
        QCOMPARE(fetch.indices.value("sh000001").name, QStringLiteral("上证指数"));
        QVERIFY(fetch.quotes.isEmpty());
        // With neither holdings nor indices there is nothing to ask, and the result is empty
        // instead of an error.
        QVERIFY(service.fetch_quotes_with_source({}, {}).indices.isEmpty());
    }

private:
    // Optional, so that each test can build its own clock in init and destroy it in cleanup, while
    // the test object itself lives on through all tests.
    std::optional<test::ManualQuoteClock> m_clock;
};

QTEST_GUILESS_MAIN(TestQuoteIndices)
#include "tst_quote_indices.moc"
