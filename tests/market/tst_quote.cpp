/*
 * Checks how Sina's answer text becomes quotes keyed by bare stock code, and how the quote service
 * asks for that text. The parser tests hand built or recorded text straight to parse_sina_quotes
 * and use no server. The fetch tests start a local FakeServer and point the shared endpoints at
 * it, which must happen before the fetch. The failure tests route only the Sina path, so the
 * fall-back sources fail too and the error opens with Sina's reason.
 */
#include "fake_server.h"
#include "models/errors.h"
#include "market/quote.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QStringEncoder>
#include "platform/gbk.h"

#include <QtTest>

using namespace zorvane;
using test::FakeServer;
using test::Reply;

namespace {

// One Sina quote line with `fields` comma-separated fields; the first ten are given.
QString sina_line(const QString& symbol, const QStringList& head, int fields = 33)
{
    // The head is padded with "0" up to the wanted count, so a field a row does not give reads as
    // zero rather than as missing.
    QStringList f = head;
    while (f.size() < fields)
        f << QStringLiteral("0");
    while (f.size() > fields)
        f.removeLast();
    return QStringLiteral("var hq_str_%1=\"%2\";\n").arg(symbol, f.join(u','));
}

}  // namespace

class TestQuote : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        QTest::addColumn<qint64>("volume");
        const QStringList normal{"平安银行", "10.30", "10.20", "10.50",    "10.60",
                                 "10.10",    "10.49", "10.50", "123456.7", "1294000.5"};
        // The volume has a fraction in the text, and the quote keeps whole shares: 123456.7
        // becomes 123456.
        QTest::newRow("trading") << sina_line("sz000001", normal) << true << 10.5 << 10.6 << 10.1 << qint64(123456);
        // During the auction the trade price is 0.000, so the price comes from bid and ask, here
        // 10.50 on both sides. High and low are zero too and take that same price.
        QTest::newRow("auction, bid equals ask")
            << sina_line("sz000001",
                         {"平安银行", "0.000", "10.20", "0.000", "0.000", "0.000", "10.50", "10.50", "0", "0"})
            << true << 10.5 << 10.5 << 10.5 << qint64(0);
        // With two different sides the price is their middle: (10.50 + 10.52) / 2 = 10.51.
        QTest::newRow("auction, bid and ask differ")
            << sina_line("sz000001", {"平安银行", "0", "10.20", "0", "0", "0", "10.50", "10.52", "0", "0"}) << true
            << 10.51 << 10.51 << 10.51 << qint64(0);
        QTest::newRow("auction, ask only")
            << sina_line("sz000001", {"平安银行", "0", "10.20", "0", "0", "0", "0", "10.52", "0", "0"}) << true << 10.52
            << 10.52 << 10.52 << qint64(0);
        QTest::newRow("nothing but the open")
            << sina_line("sz000001", {"平安银行", "10.25", "10.20", "0", "0", "0", "0", "0", "0", "0"}) << true << 10.25
            << 10.25 << 10.25 << qint64(0);
        // "abc", the empty field and "x" read as zero, so high and low fall back to the price
        // 10.5. The volume 12.9 is cut to 12. A bad field costs only itself, not the whole quote.
        QTest::newRow("bad numbers count as zero")
            << sina_line("sz000001", {"平安银行", "abc", "10.20", "10.5", "", "x", "0", "0", "12.9", ""}) << true
            << 10.5 << 10.5 << 10.5 << qint64(12);
        // This row and the next mark the shortest accepted line: 31 fields give no quote, 32 give
        // a full one.
        QTest::newRow("31 fields") << sina_line("sz000001", normal, 31) << false << 0.0 << 0.0 << 0.0 << qint64(0);
        QTest::newRow("32 fields") << sina_line("sz000001", normal, 32) << true << 10.5 << 10.6 << 10.1
                                   << qint64(123456);
        QTest::newRow("empty payload") << QStringLiteral("var hq_str_sz000001=\"\";\n") << false << 0.0 << 0.0 << 0.0
                                       << qint64(0);
        // Unlike a price, a volume that reads as infinite drops the whole line, since no share
        // count can stand for it.
        QTest::newRow("volume not finite")
            << sina_line("sz000001", {"平安银行", "1", "1", "1", "1", "1", "1", "1", "inf", "1"}) << false << 0.0 << 0.0
            << 0.0 << qint64(0);
        // A price that is no finite number below ten million counts as unreadable (0), so
        // the trade price falls back to the bid and ask, then the open.
        for (const char* bad : {"inf", "nan", "1e999", "-inf", "1.7e308", "10000000", "-10.5"}) {
            // The bad text goes into price, high, low and amount while bid and ask are zero, so
            // only the open of 10.30 is left to supply the price, and high and low follow it.
            QTest::newRow(qPrintable(QStringLiteral("price %1").arg(QLatin1String(bad))))
                << sina_line("sz000001", {"平安银行", "10.30", "10.20", bad, bad, bad, "0", "0", "100", bad}) << true
                << 10.3 << 10.3 << 10.3 << qint64(100);
        }
        // A leading plus and surrounding blanks are part of a readable number, so "+10.5" and "
        // 10.20 " must not count as zero.
        QTest::newRow("leading plus, white space")
            << sina_line("sz000001", {"平安银行", "+10.30", " 10.20 ", "+10.5", "10.6", "10.1", "0", "0", "+7", "1"})
            << true << 10.5 << 10.6 << 10.1 << qint64(7);
        QTest::newRow("garbage") << QStringLiteral("<html>502 Bad Gateway</html>") << false << 0.0 << 0.0 << 0.0
                                 << qint64(0);
    }

    void parse_lines()
    {
        QFETCH(QString, text);
        QFETCH(bool, present);
        const QHash<QString, Quote> quotes = parse_sina_quotes(text);
        // The text says sz000001 but the key is 000001: the market prefix is stripped from the
        // hash key.
        QCOMPARE(quotes.contains("000001"), present);
        if (!present)
            return;
        const Quote q = quotes.value("000001");
        QCOMPARE(q.name, QStringLiteral("平安银行"));
        // Name and previous close are not columns, so a new row that yields a quote must keep
        // "平安银行" and 10.20 in its head.
        QCOMPARE(q.prev_close, 10.2);
        QTEST(q.price, "price");
        QTEST(q.high, "high");
        QTEST(q.low, "low");
        QTEST(q.volume, "volume");
    }

    void parse_real_answer()
    {
        const QHash<QString, Quote> quotes = parse_sina_quotes(QString::fromUtf8(test::read_fixture("sina_hq.txt")));
        QVERIFY(!quotes.isEmpty());
        for (const Quote& q : quotes) {
            QVERIFY(!q.name.isEmpty());
            QVERIFY(q.prev_close > 0);
            QVERIFY(q.price > 0);
        }
    }

    void fetch_sends_one_request()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        const QString body =
            sina_line("sh600519", {"贵州茅台", "1500", "1490", "1510", "1520", "1495", "1509", "1510", "100", "1"}) +
            QStringLiteral("var hq_str_sz000001=\"\";\n");
        server.route("GET", "/list=*", Reply::gbk(body));
        QuoteService service;
        // The code "1" must go out as sz000001, so short codes are filled up with zeros. The same
        // stock held twice is asked twice, which the target below pins.
        const QList<Holding> holdings{Holding("600519", {}, 1, 1), Holding("1", {}, 1, 1), Holding("600519", {}, 2, 1)};
        const QHash<QString, Quote> quotes = service.fetch_quotes(holdings);

        // The empty payload for 000001 yields no entry and does not fail the fetch, because
        // another asked stock was answered. The doubled 600519 is one key.
        QCOMPARE(quotes.size(), 1);
        QCOMPARE(quotes.value("600519").name, QStringLiteral("贵州茅台"));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(QString::fromStdString(requests.at(0).target), QStringLiteral("/list=sh600519,sz000001,sh600519"));
        QCOMPARE(QString::fromStdString(requests.at(0).header("Referer")),
                 QStringLiteral("https://finance.sina.com.cn/"));
        QCOMPARE(QString::fromStdString(requests.at(0).header("User-Agent")),
                 QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                "Chrome/122.0.0.0 Safari/537.36"));
        QCOMPARE(QString::fromStdString(requests.at(0).header("Connection")), QStringLiteral("close"));
    }

    void fetch_tolerates_undecodable_bytes()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        QByteArray body = encode_gbk_text(
            sina_line("sh600519", {"贵州茅台", "1500", "1490", "1510", "1520", "1495", "0", "0", "0", "0"}));
        // The two bytes are the GBK code of 贵. The new pair starts with 0xff, which opens no GBK
        // character, so decoding must put a replacement character there and then find its place
        // again for 州茅台.
        body.replace(QByteArray("\xb9\xf3"), QByteArray("\xff\x80"));  // break the first character
        // The body is already encoded, so it goes out as plain bytes.
        server.route("GET", "/list=*", Reply::text(body));
        const QHash<QString, Quote> quotes = QuoteService().fetch_quotes({Holding("600519", {}, 1, 1)});
        QCOMPARE(quotes.size(), 1);
        QVERIFY(quotes.value("600519").name.endsWith(QStringLiteral("州茅台")));
        QVERIFY(quotes.value("600519").name.contains(QChar::ReplacementCharacter));
    }

    void fetch_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("server error") << 500 << QStringLiteral("新浪：服务器返回错误 500；");
        QTest::newRow("forbidden") << 403 << QStringLiteral("新浪：服务器返回错误 403；");
    }

    void fetch_failures()
    {
        QFETCH(int, status);
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        server.route("GET", "/list=*", Reply::text("oops", status));
        // The fall-back sources are not there either.
        try {
            QuoteService().fetch_quotes({Holding("600519", {}, 1, 1)});
            // Without this line a fetch that returned normally would pass the test.
            QFAIL("no error");
        } catch (const Error& e) {
            QFETCH(QString, message);
            // Only the start is compared, as the reasons of the other sources follow Sina's in the
            // same message.
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        }
    }

    // A server that sends its head and then a byte a second keeps the read limit from
    // firing; the refresh still ends at the bound on the whole exchange.
    void trickling_server_ends_at_the_bound()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        // Sixty pieces a second apart would last about a minute, so the server cannot end the
        // exchange before the 1.5 s bound does.
        server.route("GET", "/list=*", Reply::stream(QList<QByteArray>(60, QByteArray()), 1000));
        QuoteService service;
        // The default is checked before it is replaced, because the rest of the test runs with a
        // shorter bound to save time.
        QCOMPARE(service.exchange_limits().quotes_ms, 10000);
        service.set_exchange_limits({1500, 15000});
        QElapsedTimer timer;
        timer.start();
        try {
            service.fetch_quotes({Holding("600519", {}, 1, 1)});
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("新浪：网络请求超时（1.5 秒内没有完成）；")),
                     qPrintable(e.message()));
        }
        // The lower limit allows 100 ms of timer slack below 1500. The upper one shows that the
        // fall-back sources, which have no route here, add little after the bound.
        QVERIFY2(timer.elapsed() >= 1400 && timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    }

    void no_holdings_no_request()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        // With nothing to ask, the empty result is a success and not the error that a fetch
        // without quotes otherwise raises.
        QVERIFY(QuoteService().fetch_quotes({}).isEmpty());
        QVERIFY(server.requests().empty());
    }
};

// The guiless main gives the tests a core application without a window system. The moc include
// after it is needed because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestQuote)
#include "tst_quote.moc"
