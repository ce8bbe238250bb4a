/*
 * Follows one Beijing stock from a search by name, through a holding, to its quote and minute
 * bars, with a local server answering for Sina, Eastmoney and Tencent. Each step builds on the one
 * before: the code that was found makes the Holding, and the Holding decides the symbol of the
 * later requests. Both the values read and the symbols the server was asked for are checked, once
 * for each code in the table.
 */
#include "fake_server.h"
#include "test_env.h"

#include "market/quote.h"
#include "market/stock_lookup.h"
#include "net/endpoints.h"

#include <QTest>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::Reply;

// Stocks of the Beijing exchange are asked by their own market prefix ("bj") at Sina and
// Tencent and with Eastmoney's market 0, from the lookup to the quote and the minute bars.
class TestBeijingMarket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The endpoints outlive the test and would otherwise go on pointing at a server that no longer
    // exists.
    void cleanup() { set_endpoints(Endpoints::defaults()); }

    void requests_data()
    {
        // Codes beginning with 8, 4 and 92. For the last one a leading 9 does not settle the
        // market, as Shanghai B shares such as 900901 begin with it too.
        QTest::addColumn<QString>("code");
        QTest::newRow("8") << "830799";
        QTest::newRow("4") << "430047";
        QTest::newRow("92") << "920002";
    }

    void requests()
    {
        QFETCH(QString, code);
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        const QString symbol = QStringLiteral("bj") + code;
        server.route("GET", "/suggest/*",
                     Reply::gbk(QStringLiteral("var suggestvalue=\"艾融软件,12,%1,%2,艾融软件,,艾融软件,99,1,ESG,,\";")
                                    .arg(code, symbol)));
        server.route("GET", "/list=*",
                     Reply::gbk(QStringLiteral("var hq_str_%1=\"艾融软件,30.00,29.50,30.20,30.80,29.80,30.19,30.20,"
                                               "120000,3600000,100,30.19,0,0,0,0,0,0,0,0,100,30.20,0,0,0,0,0,0,0,0,"
                                               "2024-05-10,14:30:00,00\";\n")
                                    .arg(symbol)));
        // A valid answer without any bars, which sends the service on to Tencent for the minutes.
        server.route("GET", "/api/qt/stock/trends2/get",
                     Reply::json(R"({"rc":0,"data":{"trends":[],"preClose":29.5}})"));
        server.route("GET", "/appstock/app/minute/query",
                     Reply::json(
                         QStringLiteral(R"({"code":0,"data":{"%1":{"data":{"data":["0930 30.00 100 300000.00"]}}}})")
                             .arg(symbol)
                             .toUtf8()));

        // The lookup finds the stock by its name; the holding made from it asks for it
        // with the Beijing prefix everywhere.
        const StockHit hit = resolve_stock_query(QStringLiteral("艾融软件"));
        QCOMPARE(hit.code, code);
        const Holding holding(hit.code, hit.name, 100, 25.0);
        QCOMPARE(holding.sina_symbol(), symbol);

        QuoteService service;
        const QHash<QString, Quote> quotes = service.fetch_quotes({holding});
        QCOMPARE(quotes.value(code).price, 30.2);
        QCOMPARE(quotes.value(code).prev_close, 29.5);
        // The path contains the symbol, so a request with another prefix would not be counted
        // here.
        const auto quote_requests = server.requests_to("/list=" + symbol.toStdString());
        QCOMPARE(quote_requests.size(), size_t(1));

        const MinuteSeries series = service.fetch_minute_bars(holding);
        // The single bar can only come from Tencent's answer, as Eastmoney's list is empty.
        QCOMPARE(series.bars.size(), 1);
        const auto trends = server.requests_to("/api/qt/stock/trends2/get");
        QVERIFY(!trends.empty());
        QCOMPARE(QString::fromStdString(trends.front().param("secid")), QStringLiteral("0.") + code);
        const auto tencent = server.requests_to("/appstock/app/minute/query");
        QCOMPARE(tencent.size(), size_t(1));
        QCOMPARE(QString::fromStdString(tencent.front().param("code")), symbol);
    }
};

QTEST_GUILESS_MAIN(TestBeijingMarket)
#include "tst_beijing_market.moc"
