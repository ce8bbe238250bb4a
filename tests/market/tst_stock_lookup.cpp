/*
 * Checks how a typed code or name becomes a stock: the parsing of the suggest service's answer,
 * the request sent for it, and the choice among the hits. Apart from the parser rows, which work
 * on plain text, the tests start a local server, point the process-wide endpoints at it and then
 * call the lookup functions, so the order server, endpoints, lookup matters. Hits are compared as
 * code|name|symbol strings. Codes and names differ on failure: a code is still accepted without a
 * name, while a name ends in InvalidInputError.
 */
#include "fake_server.h"
#include "test_env.h"

#include "net/endpoints.h"
#include "models/errors.h"
#include "market/stock_lookup.h"

#include <QElapsedTimer>
#include <QTest>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::RawTcpServer;
using zorvane::test::read_fixture;
using zorvane::test::Reply;

// Makes Reply usable as a column type, for addColumn and QFETCH in resolve() and candidates(). The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(zorvane::test::Reply)

namespace {

// Serves for both forms of the request: suggest_request() appends the percent-encoded keyword to
// it, resolve() the decoded one.
const std::string SUGGEST_PREFIX = "/suggest/type=11&key=";

// The four recorded answers of the suggest service, one per line.
QString sample(int line)
{
    // Rows pick a line by its index from 0 to 3, so the order of lines in the fixture is part of
    // the tests.
    return QString::fromUtf8(read_fixture("sina_suggest.txt").split('\n').at(line));
}

// A suggest record as the service writes it: name,type,code,symbol,name,...
QString record(const QString& name, const QString& code, const QString& symbol, const QString& type = "11")
{
    // The type comes second in the record but last in the parameters, where it can default.
    // record("平安银行", "00001", "sz000001") gives 平安银行,11,00001,sz000001,平安银行,,平安银行,99,1,,, with the
    // name in three places.
    return QStringLiteral("%1,%2,%3,%4,%1,,%1,99,1,,,").arg(name, type, code, symbol);
}

QString answer(const QStringList& records)
{
    // Semicolons separate the records and none follows the last, so a blank list entry turns into
    // a blank record between two separators.
    return QStringLiteral("var suggestvalue=\"%1\";").arg(records.join(u';'));
}

// The service answers in GBK; the samples are stored as UTF-8.
Reply gbk_answer(const QString& text)
{
    return Reply::gbk(text);
}

QString describe(const StockHit& hit)
{
    // Both bars are written even around empty fields, so 600519|| means a code whose name and
    // symbol are unknown.
    return hit.code + u'|' + hit.name + u'|' + hit.symbol;
}

QStringList describe(const QList<StockHit>& hits)
{
    // Keeps the order of the hits and their duplicates, so comparing two lists checks both.
    QStringList out;
    for (const StockHit& hit : hits)
        out.append(describe(hit));
    return out;
}

}  // namespace

class TestStockLookup : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each data row too, even when a failed check left the test early, so
    // no row inherits the address of a server that is gone.
    void cleanup() { set_endpoints(Endpoints::defaults()); }

    void parse_payload_data();
    void parse_payload();
    void suggest_request_data();
    void suggest_request();
    void blank_query_asks_nothing();
    void resolve_data();
    void resolve();
    void candidates_data();
    void candidates();
    void unreachable_service();
    void lookup_ends_within_its_time_out();
};

void TestStockLookup::parse_payload_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("hits");

    QTest::newRow("A-share and a Hong Kong stock") << sample(0) << QStringList{"688047|龙芯中科|sh688047"};
    QTest::newRow("fund only") << sample(1) << QStringList();
    QTest::newRow("two A-shares") << sample(2) << QStringList{"300750|宁德时代|sz300750", "600519|贵州茅台|sh600519"};
    QTest::newRow("empty suggest string") << sample(3) << QStringList();
    QTest::newRow("blank suggest string") << QStringLiteral("var suggestvalue=\"  \";") << QStringList();
    QTest::newRow("no suggest string") << QStringLiteral("<html>error</html>") << QStringList();
    // The first assignment is empty and the second holds two A-shares. The expected empty list
    // shows that the parser does not go on to a later one.
    QTest::newRow("only the first assignment counts") << sample(3) + u'\n' + sample(2) << QStringList();
    // A name field that merely repeats the symbol yields an empty name, but other text there, such
    // as maotai in the next row, is kept as the name.
    QTest::newRow("symbol instead of a name")
        << QStringLiteral("var suggestvalue=\"sh600519,11,600519,sh600519,,,\";") << QStringList{"600519||sh600519"};
    QTest::newRow("keyword instead of a name") << QStringLiteral("var suggestvalue=\"maotai,11,600519,sh600519,,,\";")
                                               << QStringList{"600519|maotai|sh600519"};
    // Type 12 is accepted beside 11. This record also has just five fields, the last one empty,
    // which is enough; the four fields of the next row are not.
    QTest::newRow("Beijing symbol instead of a name")
        << QStringLiteral("var suggestvalue=\"bj830799,12,830799,bj830799,\";") << QStringList{"830799||bj830799"};
    QTest::newRow("four fields") << QStringLiteral("var suggestvalue=\"贵州茅台,11,600519,sh600519\";")
                                 << QStringList();
    // Short codes are filled with zeros on the left, 00001 to 000001. Longer ones are not cut, and
    // an empty one is dropped instead of becoming 000000.
    QTest::newRow("five-digit code is padded")
        << answer({record("平安银行", "00001", "sz000001")}) << QStringList{"000001|平安银行|sz000001"};
    QTest::newRow("seven-digit code is dropped") << answer({record("某某", "6005190", "sh6005190")}) << QStringList();
    QTest::newRow("code with letters is dropped") << answer({record("某某", "60a519", "sh60a519")}) << QStringList();
    QTest::newRow("empty code is dropped") << answer({record("某某", "", "")}) << QStringList();
    // The second record differs from a valid one only by the space in its type, so the type has to
    // match exactly, without trimming.
    QTest::newRow("other security types")
        << answer({record("上证指数", "000001", "sh000001", "81"), record("某某", "600000", "sh600000", " 11")})
        << QStringList();
    QTest::newRow("risk mark kept, duplicates kept, blanks skipped")
        << answer({record("*ST张三", "000002", "sz000002"), " ", record("*ST张三", "000002", "sz000002")})
        << QStringList{"000002|*ST张三|sz000002", "000002|*ST张三|sz000002"};
}

void TestStockLookup::parse_payload()
{
    QFETCH(QString, text);
    QFETCH(QStringList, hits);
    // The parser gets text that is already decoded, so GBK plays no part in these rows.
    QCOMPARE(describe(_parse_suggest_payload(text)), hits);
}

void TestStockLookup::suggest_request_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<std::string>("target");

    // The keyword goes out as UTF-8, three escaped bytes for each of the four characters, although
    // the answer comes back in GBK.
    QTest::newRow("Chinese name") << QStringLiteral("贵州茅台")
                                  << SUGGEST_PREFIX + "%E8%B4%B5%E5%B7%9E%E8%8C%85%E5%8F%B0";
    QTest::newRow("trimmed") << QStringLiteral(" \t茅台  ") << SUGGEST_PREFIX + "%E8%8C%85%E5%8F%B0";
    // Letters, digits and ~ _ . - pass unescaped, and a space becomes %20, not a plus sign.
    QTest::newRow("characters kept as they are") << QStringLiteral("a b c~_.-Z9") << SUGGEST_PREFIX + "a%20b%20c~_.-Z9";
    // A slash in the typed text must not change which path the suggest host is asked for.
    QTest::newRow("slashes and dots of a path") << QStringLiteral("a/../b") << SUGGEST_PREFIX + "a%2F..%2Fb";
    QTest::newRow("risk mark") << QStringLiteral("*ST张三") << SUGGEST_PREFIX + "%2AST%E5%BC%A0%E4%B8%89";
    // Left as they are, ? would start a query, # would cut off the rest, and % would read as the
    // start of an escape.
    QTest::newRow("characters that would change the request")
        << QStringLiteral("&=?#%+") << SUGGEST_PREFIX + "%26%3D%3F%23%25%2B";
}

void TestStockLookup::suggest_request()
{
    QFETCH(QString, query);
    QFETCH(std::string, target);
    FakeServer server;
    set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    // The wildcard answers whatever keyword arrives, so a wrong encoding shows up in the target
    // check below and not as a missing route.
    server.route("GET", "/suggest/*", gbk_answer(sample(2)));

    const QList<StockHit> hits = suggest_a_shares(query);
    QCOMPARE(describe(hits), (QStringList{"300750|宁德时代|sz300750", "600519|贵州茅台|sh600519"}));
    const auto sent = server.requests();
    // Must come before front(), which needs a non-empty list.
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent.front().target, target);
    QCOMPARE(sent.front().header("User-Agent"), std::string(BROWSER_USER_AGENT));
    QCOMPARE(sent.front().header("Referer"), std::string(SINA_REFERER));
    QCOMPARE(sent.front().header("Connection"), std::string());
}

void TestStockLookup::blank_query_asks_nothing()
{
    FakeServer server;
    set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    // The route would answer with two hits, so a request sent by mistake would show in the results
    // as well as in the server's list.
    server.route("GET", "/suggest/*", gbk_answer(sample(2)));

    QVERIFY(suggest_a_shares(QStringLiteral(" \t ")).isEmpty());
    // The two functions treat blank input differently: suggest_a_shares() returns an empty list,
    // resolve_stock_query() raises an error with a text for the user.
    try {
        resolve_stock_query(QStringLiteral("  "));
        QFAIL("no error raised");
    } catch (const InvalidInputError& e) {
        QCOMPARE(e.message(), QStringLiteral("请输入股票代码或名称"));
    }
    QVERIFY(server.requests().empty());
}

void TestStockLookup::resolve_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<Reply>("reply");
    // Differs from the query where the lookup normalises it: 1 is asked for as 000001, and outer
    // spaces are removed.
    QTest::addColumn<QString>("keyword");  // as the service receives it, decoded
    QTest::addColumn<QString>("result");   // code|name|symbol, or the error text
    QTest::addColumn<bool>("fails");

    const Reply ping_an = gbk_answer(answer({record("平安银行", "000001", "sz000001")}));
    const Reply empty = gbk_answer(sample(3));
    const Reply fixture = gbk_answer(sample(2));

    // Code branch: up to six digits.
    QTest::newRow("code 1") << "1" << ping_an << "000001"
                            << "000001|平安银行|sz000001" << false;
    // The hit is chosen by its code, not by its position, so the leading 600000 is passed over.
    QTest::newRow("answer lists other codes first")
        << "000001"
        << gbk_answer(answer({record("浦发银行", "600000", "sh600000"), record("平安银行", "000001", "sz000001")}))
        << "000001"
        << "000001|平安银行|sz000001" << false;
    // The answer holds only 688047, yet the typed code is returned with an empty name and symbol.
    // The two rows below end the same way for an empty answer and for HTTP 503.
    QTest::newRow("code without a matching candidate") << "600519" << gbk_answer(sample(0)) << "600519"
                                                       << "600519||" << false;
    QTest::newRow("code, empty suggest string") << "1" << empty << "000001"
                                                << "000001||" << false;
    QTest::newRow("code, HTTP failure") << " 300750 " << Reply::text("busy", 503) << "300750"
                                        << "300750||" << false;

    // Name branch: everything else.
    QTest::newRow("seven digits are a name") << "1234567" << empty << "1234567"
                                             << "未找到股票：1234567" << true;
    // Each candidate contains 张三, so this fixes the ranking: the exact name wins from third place
    // over a longer name and over one with a risk mark.
    QTest::newRow("exact name first") << "张三"
                                      << gbk_answer(answer({record("张三科技", "300001", "sz300001"),
                                                            record("*ST张三", "000002", "sz000002"),
                                                            record("张三", "000003", "sz000003")}))
                                      << "张三"
                                      << "000003|张三|sz000003" << false;
    QTest::newRow("name without its risk mark")
        << "张三"
        << gbk_answer(answer({record("张三科技", "300001", "sz300001"), record("*ST张三", "000002", "sz000002")}))
        << "张三"
        << "000002|*ST张三|sz000002" << false;
    // Spaces are ignored only when names are compared: 张 三 matches ST 张三, but the keyword is sent
    // with its inner space.
    QTest::newRow("spaces ignored beside the risk mark")
        << "张 三"
        << gbk_answer(answer({record("张三科技", "300001", "sz300001"), record("ST 张三", "000002", "sz000002")}))
        << "张 三"
        << "000002|ST 张三|sz000002" << false;
    // The fixture lists 宁德时代 first, so finding 贵州茅台 shows that a name containing the query goes
    // before the list order. The next row falls back to that order.
    QTest::newRow("part of a name") << "茅台" << fixture << "茅台"
                                    << "600519|贵州茅台|sh600519" << false;
    QTest::newRow("no name matches: the first candidate") << "白酒" << fixture << "白酒"
                                                          << "300750|宁德时代|sz300750" << false;
    QTest::newRow("name, empty suggest string") << "  茅台 " << empty << "茅台"
                                                << "未找到股票：茅台" << true;
    QTest::newRow("name, only a fund") << "汇泉" << gbk_answer(sample(1)) << "汇泉"
                                       << "未找到股票：汇泉" << true;
    // Unlike a code, a name cannot be used without an answer, so the failure reaches the user with
    // its reason.
    QTest::newRow("name, HTTP failure") << "茅台" << Reply::text("busy", 500) << "茅台"
                                        << "查询失败：服务器返回错误 500" << true;
}

void TestStockLookup::resolve()
{
    QFETCH(QString, query);
    QFETCH(Reply, reply);
    QFETCH(QString, keyword);
    QFETCH(QString, result);
    QFETCH(bool, fails);
    FakeServer server;
    set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    server.route("GET", "/suggest/*", reply);

    try {
        const StockHit hit = resolve_stock_query(query);
        QVERIFY2(!fails, "no error raised");
        QCOMPARE(describe(hit), result);
    } catch (const InvalidInputError& e) {
        // The message is passed along so that a row expected to succeed prints the error that
        // stopped it.
        QVERIFY2(fails, qPrintable(e.message()));
        QCOMPARE(e.message(), result);
    }
    const auto sent = server.requests();
    // Holds for the failing rows too: a 503 or 500 is not followed by a second request.
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(QString::fromStdString(sent.front().path), QString::fromStdString(SUGGEST_PREFIX) + keyword);
}

void TestStockLookup::candidates_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("hit");  // empty: a choice
    QTest::addColumn<QStringList>("candidates");

    const Reply ping_an =
        gbk_answer(answer({record("平安银行", "000001", "sz000001"), record("中国平安", "601318", "sh601318"),
                           record("平安电工", "001359", "sz001359")}));
    // Three names contain 平安 and none equals it, so there is no hit and the user has to choose, in
    // the order of the service.
    QTest::newRow("part of several names")
        << "平安" << ping_an << ""
        << QStringList{"000001|平安银行|sz000001", "601318|中国平安|sh601318", "001359|平安电工|sz001359"};
    QTest::newRow("exact name among them") << "中国平安" << ping_an << "601318|中国平安|sh601318" << QStringList();
    QTest::newRow("part of one name") << "银行" << ping_an << "000001|平安银行|sz000001" << QStringList();
    QTest::newRow("code") << "601318" << ping_an << "601318|中国平安|sh601318" << QStringList();
    QTest::newRow("code, service down") << "601318" << Reply::text("busy", 503) << "601318||" << QStringList();
    // With no name to match, the number of candidates decides: these three are offered as a
    // choice, while the single one in the next row is taken as the hit.
    QTest::newRow("keyword in no name, several candidates")
        << "pa" << ping_an << ""
        << QStringList{"000001|平安银行|sz000001", "601318|中国平安|sh601318", "001359|平安电工|sz001359"};
    QTest::newRow("keyword in no name, one candidate")
        << "gzmt" << gbk_answer(answer({record("贵州茅台", "600519", "sh600519")})) << "600519|贵州茅台|sh600519"
        << QStringList();
}

void TestStockLookup::candidates()
{
    QFETCH(QString, query);
    QFETCH(Reply, reply);
    QFETCH(QString, hit);
    QFETCH(QStringList, candidates);
    FakeServer server;
    set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    server.route("GET", "/suggest/*", reply);
    const StockResolution resolution = resolve_stock_candidates(query);
    QCOMPARE(resolution.hit ? describe(*resolution.hit) : QString(), hit);
    // A row has either a hit or candidates: once a hit is settled, this list has to be empty.
    QCOMPARE(describe(resolution.candidates), candidates);
    // The one-stock form takes the first candidate.
    const QString first = hit.isEmpty() ? candidates.first() : hit;
    // This asks the server a second time, so requests are not counted here. A row with an empty
    // hit needs at least one candidate, because first() is taken from that list.
    QCOMPARE(describe(resolve_stock_query(query)), first);
}

void TestStockLookup::unreachable_service()
{
    RawTcpServer hang_up(RawTcpServer::Mode::Close);
    set_endpoints(zorvane::test::endpoints_at(QStringLiteral("http://127.0.0.1:%1").arg(hang_up.port())));

    // A broken connection counts like an HTTP error: the code is still padded and returned, while
    // the name below raises an error.
    QCOMPARE(describe(resolve_stock_query(QStringLiteral("1"))), QStringLiteral("000001||"));
    try {
        resolve_stock_query(QStringLiteral("茅台"));
        QFAIL("no error raised");
    } catch (const InvalidInputError& e) {
        // The prefix, then the network's own reason.
        QVERIFY2(e.message().startsWith(QStringLiteral("查询失败：")), qPrintable(e.message()));
        // The prefix has 5 characters, so more than 8 means that at least 4 characters of reason
        // follow it.
        QVERIFY2(e.message().size() > 8, qPrintable(e.message()));
    }
}

// The holdings editor blocks its window for each lookup: a server that keeps the line
// open by trickling bytes must not hold it past the time-out.
void TestStockLookup::lookup_ends_within_its_time_out()
{
    FakeServer server;
    set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    // None of these lines is a suggest assignment, so even the complete answer would hold no hit.
    QList<QByteArray> lines(40, QByteArrayLiteral("var x=1;"));
    server.route("GET", "/suggest/*", Reply::stream(lines, 100));  // four seconds in all

    QElapsedTimer clock;
    clock.start();
    // Bytes arrive every 100 ms, so a time-out restarted by each arrival would not fire at 0.5
    // seconds; the limit has to cover the whole lookup. The result would be the same after the
    // full answer, which is why the clock is checked next.
    QCOMPARE(describe(resolve_stock_query(QStringLiteral("1"), 0.5)), QStringLiteral("000001||"));
    // The bound lies between the 0.5 second time-out and the 4 seconds of the stream, which leaves
    // room for a slow computer.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    clock.restart();
    try {
        resolve_stock_query(QStringLiteral("茅台"), 0.5);
        QFAIL("no error raised");
    } catch (const InvalidInputError& e) {
        // The prefix tells a time-out from a finished answer without hits, which would read 未找到股票
        // instead.
        QVERIFY2(e.message().startsWith(QStringLiteral("查询失败：")), qPrintable(e.message()));
    }
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

// Runs the tests under a QCoreApplication, without a display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStockLookup)
#include "tst_stock_lookup.moc"
