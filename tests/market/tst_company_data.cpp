/*
 * Checks how company pages, finance figures, news and announcements are read into a
 * MarketEnrichment, using recorded and hand-made answers from a local server. A test routes an
 * answer, calls one of the service's fill methods and compares the result. The fill methods share
 * one way of failing that is checked throughout: a bad answer adds a warning to errors and leaves
 * the entries already stored as they were. Many of the expected values rest on the order of
 * trimming, skipping and cutting to a limit, which is not the same for each kind of entry.
 */
#include "enrich_doubles.h"
#include "fake_server.h"
#include "test_env.h"

#include "market/company_data.h"
#include "net/endpoints.h"
#include "market/market_enrich.h"

#include <QtTest>

using namespace zorvane;
using namespace zorvane::test;
using nlohmann::json;

namespace {

using OptDouble = std::optional<double>;

// These paths serve both to set up an answer and to look up the requests made, so each has one
// spelling.
const char* const SURVEY = "/PC_HSF10/CompanySurvey/PageAjax";
const char* const BUSINESS = "/PC_HSF10/BusinessAnalysis/PageAjax";
const char* const CONCEPTS = "/PC_HSF10/CoreConception/PageAjax";
const char* const FINANCE = "/PC_HSF10/NewFinanceAnalysis/ZYZBAjaxNew";
const char* const NEWS = "/PC_HSF10/NewsBulletin/PageAjax";
const char* const ANNOUNCEMENTS = "/api/security/ann";

// A text of n code points, each outside the Basic Multilingual Plane (two UTF-16 units).
QString astral_text(int n)
{
    // A limit counted in UTF-16 units would keep only half as many of these characters, so a cut
    // text shows which way of counting was used.
    QString text;
    for (int i = 0; i < n; ++i)
        text += QString::fromUcs4(U"\U0001F600", 1);
    return text;
}

// Type "2" marks a row by product. The share is passed as json because the tests need it as a
// number, a text, an empty text and null.
json product_row(const char* date, const char* name, json ratio, json type = "2")
{
    return {{"SECURITY_CODE", "600519"},
            {"REPORT_DATE", date},
            {"MAINOP_TYPE", type},
            {"ITEM_NAME", name},
            {"MBI_RATIO", ratio}};
}

json board(const QString& name)
{
    return {{"BOARD_NAME", name.toStdString()}};
}

json concept_point(const char* keyword, const QString& content)
{
    return {{"KEYWORD", keyword}, {"MAINPOINT_CONTENT", content.toStdString()}};
}

json titled(const QString& title, const char* key, const char* value)
{
    return {{"title", title.toStdString()}, {key, value}};
}

// Name, share and date go into one text, so a single comparison covers the values and their order.
QStringList names_of(const QList<ProductShare>& products)
{
    QStringList names;
    for (const ProductShare& p : products)
        names.append(p.name + u'|' + p.ratio_pct + u'|' + p.report_date);
    return names;
}

}  // namespace

// m_server is shared by the steps of a test. A later route() for the same path takes the place of
// the earlier one; that is how a test puts its own answer over the empty one from init(), and how
// it changes the answer between two calls.
class TestCompanyData : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row as well, so the list of requests starts empty and front() is the
    // first request of that row.
    void init()
    {
        m_server = std::make_unique<FakeServer>();
        set_endpoints(endpoints_at(m_server->base_url()));
        // Unless a test says otherwise, every F10 page answers with nothing in it.
        for (const char* path : {SURVEY, BUSINESS, CONCEPTS})
            m_server->route("GET", path, Reply::json("{}"));
    }

    void em_code_data();
    void em_code();
    void survey_data();
    void survey();
    void business_analysis_keeps_latest_products();
    void business_analysis_failure_keeps_stored_entries();
    void core_conception_sample();
    void boards_are_filtered_and_distinct_data();
    void boards_are_filtered_and_distinct();
    void concepts_skip_scope_and_empty_content();
    void board_failure_keeps_concepts();
    void finance_rows();
    void finance_without_rows_data();
    void finance_without_rows();
    void news();
    void announcements();

private:
    // Builds a new service and an empty result on each call, so entries from an earlier answer
    // cannot slip into the checks. Tests that need older entries in place call _fill_profile()
    // themselves.
    MarketEnrichment run_profile()
    {
        MarketEnrichService service(6.0, no_pauses());
        MarketEnrichment out;
        service._fill_profile(moutai(), out);
        return out;
    }

    std::unique_ptr<FakeServer> m_server;
};

void TestCompanyData::em_code_data()
{
    // The first digit decides in these rows: 6, 5 and 9 lead to SH, 0 and 3 to SZ.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Shanghai A share") << "600519"
                                      << "SH600519";
    QTest::newRow("Shanghai fund") << "510300"
                                   << "SH510300";
    QTest::newRow("Shanghai B share") << "900901"
                                      << "SH900901";
    QTest::newRow("Shenzhen") << "000001"
                              << "SZ000001";
    QTest::newRow("ChiNext") << "300750"
                             << "SZ300750";
    // The code is padded to six digits before the market is chosen; the 5 at the front of 519
    // would otherwise make it SH.
    QTest::newRow("short code padded") << "519"
                                       << "SZ000519";
}

void TestCompanyData::em_code()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(_em_code(Holding(code, QString(), 100, 1.0)), expected);
}

void TestCompanyData::survey_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("org_name");
    QTest::addColumn<QString>("industry");
    QTest::addColumn<QString>("warning");
    QTest::newRow("recorded shape") << read_fixture(QStringLiteral("em_f10_companysurvey_SHAPE.json"))
                                    << "贵州茅台酒股份有限公司"
                                    << "食品饮料-饮料-白酒" << QString();
    QTest::newRow("second recorded shape")
        << read_fixture(QStringLiteral("em_f10_companysurvey_SHAPE2.json")) << "湖南天雁机械股份有限公司"
        << "交运设备-汽车-汽车零部件" << QString();
    QTest::newRow("regulator industry when EM2016 is empty")
        << QByteArray(R"({"jbzl":[{"ORG_NAME":"\u3000甲公司 ","EM2016":"","INDUSTRYCSRC1":" 制造业 "}]})") << "甲公司"
        << "制造业" << QString();
    // An empty list only means that there is no survey: the fields stay empty and no warning is
    // given.
    QTest::newRow("no survey") << QByteArray(R"({"jbzl":[]})") << ""
                               << "" << QString();
    // A wrong shape does give a warning, made up of the step that failed and the cause.
    QTest::newRow("survey not a list") << QByteArray(R"({"jbzl":{"ORG_NAME":"x"}})") << ""
                                       << ""
                                       << "公司概况拉取失败：返回数据格式异常：jbzl 不是列表";
}

void TestCompanyData::survey()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, org_name);
    QFETCH(QString, industry);
    QFETCH(QString, warning);
    m_server->route("GET", SURVEY, Reply::json(answer));
    const MarketEnrichment out = run_profile();
    QCOMPARE(out.org_name, org_name);
    QCOMPARE(out.industry, industry);
    // Comparing the whole list also shows that the empty business and concept pages add no
    // warnings of their own.
    QCOMPARE(out.errors, warning.isEmpty() ? QStringList() : QStringList{warning});

    const RecordedRequest r = m_server->requests_to(SURVEY).front();
    QCOMPARE(r.param("code"), std::string("SH600519"));
    QCOMPARE(r.header("Referer"), std::string(EASTMONEY_F10_REFERER));
    // The three pages are asked one after the other, whatever the first one answered.
    std::vector<std::string> paths;
    // The order counts, and so does the row with the malformed survey: one failed page must not
    // keep the next from being asked.
    for (const RecordedRequest& request : m_server->requests())
        paths.push_back(request.path);
    QCOMPARE(paths, (std::vector<std::string>{SURVEY, BUSINESS, CONCEPTS}));
}

void TestCompanyData::business_analysis_keeps_latest_products()
{
    // The recorded shape has no revenue share: it counts as 0.
    m_server->route("GET", BUSINESS, Reply::json(read_fixture(QStringLiteral("em_f10_businessanalysis_SHAPE.json"))));
    QCOMPARE(names_of(run_profile().products), QStringList{"储能电池系统|0.00|2026-06-30"});

    // The 2025 row is not of the latest date, and the type 3 row is dropped. By share the others
    // run 茅台酒 0.452, 其他 0.3, the blank 0.2, 系列酒 0.12, 甲 and 乙 0.05, 庚 0.02, 戊 0.01, then 己, 丙 and
    // 丁. The first eight end with 戊; without 其他 and the blank, six are left.
    json rows = json::array({
        product_row("2025-12-31 00:00:00", "旧产品", 0.9),
        product_row("2026-06-30 00:00:00", "茅台酒", 0.452),
        product_row("2026-06-30 00:00:00", "华北", 0.6, "3"),  // by region: not a product
        product_row("2026-06-30 00:00:00", "系列酒", "0.12"),
        product_row("2026-06-30 00:00:00", "其他(补充)", 0.3),
        product_row("2026-06-30 00:00:00", "  ", 0.2),
        product_row("2026-06-30 00:00:00", "甲", 0.05),
        product_row("2026-06-30 00:00:00", "乙", 0.05),
        product_row("2026-06-30 00:00:00", "丙", nullptr),
        product_row("2026-06-30 00:00:00", "丁", ""),
        product_row("2026-06-30 00:00:00", "戊", 0.01),
        product_row("2026-06-30 00:00:00", "己", 0.001),
    });
    // The same kind of row in another form: the type as a number, the date without a time and the
    // name between spaces are accepted too.
    rows.push_back({{"REPORT_DATE", "2026-06-30"}, {"MAINOP_TYPE", 2}, {"ITEM_NAME", " 庚 "}, {"MBI_RATIO", 0.02}});
    // 754 code points once the leading spaces are trimmed: 650, 4 and 100. Cut to 700, the last
    // run keeps 46.
    const QString review = QStringLiteral("  ") + astral_text(650) + QStringLiteral("经营稳健") + astral_text(100);
    m_server->route("GET", BUSINESS,
                    Reply::json(dump({{"zygcfx", rows}, {"jyps", {{{"BUSINESS_REVIEW", review.toStdString()}}}}})));
    const MarketEnrichment out = run_profile();
    QCOMPARE(out.errors, QStringList());
    // Sorted by share, ties in their order; "其他…" and the blank name take places among
    // the first eight without being replaced.
    QCOMPARE(names_of(out.products),
             QStringList({"茅台酒|45.20|2026-06-30", "系列酒|12.00|2026-06-30", "甲|5.00|2026-06-30",
                          "乙|5.00|2026-06-30", "庚|2.00|2026-06-30", "戊|1.00|2026-06-30"}));
    QCOMPARE(out.business_review, astral_text(650) + QStringLiteral("经营稳健") + astral_text(46));
    // Counted in code points; size() would give 1396, as 696 of the 700 take two units.
    QCOMPARE(out.business_review.toUcs4().size(), 700);
}

void TestCompanyData::business_analysis_failure_keeps_stored_entries()
{
    // 甲 can be read and 乙 cannot, so the failure comes when part of the list has already been gone
    // through.
    m_server->route("GET", BUSINESS,
                    Reply::json(dump(
                        {{"zygcfx", {product_row("2026-06-30", "甲", 0.5), product_row("2026-06-30", "乙", "abc")}},
                         {"jyps", {{{"BUSINESS_REVIEW", "评述"}}}}})));
    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment out;
    // A product from before the call. It has to survive, so the new list may take its place only
    // after each row has been read.
    out.products.append({QStringLiteral("旧"), QStringLiteral("1.00"), QStringLiteral("2025-12-31")});
    service._fill_profile(moutai(), out);
    // The message repeats the value that could not be read, with its JSON quotes.
    QCOMPARE(out.errors, QStringList{QStringLiteral("主营构成拉取失败：营收占比不是数字：\"abc\"")});
    QCOMPARE(out.products.size(), 1);
    QCOMPARE(out.products.front().name, QStringLiteral("旧"));
    // The review in this answer was valid, but the step ended before storing it.
    QVERIFY(out.business_review.isEmpty());
}

void TestCompanyData::core_conception_sample()
{
    m_server->route("GET", CONCEPTS, Reply::json(read_fixture(QStringLiteral("em_f10_coreconception.json"))));
    const MarketEnrichment out = run_profile();
    QCOMPARE(out.errors, QStringList());
    QCOMPARE(out.boards, QStringList({"保险", "广东板块", "标准普尔"}));
    QCOMPARE(out.concepts.size(), 1);  // the business scope is left out
    QCOMPARE(out.concepts.front().keyword, QStringLiteral("多元金融业务"));
    QVERIFY(out.concepts.front().content.startsWith(QStringLiteral("公司通过多渠道分销网络")));
}

void TestCompanyData::boards_are_filtered_and_distinct_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    // Names containing 涨停 are left out, and a repeated name keeps its first place: 12 − 3 − 2 = 7.
    QTest::newRow("12 names, 3 limit-up, 2 repeated")
        << QStringList({"白酒", "昨日涨停", "贵州板块", "白酒", "涨停次数", "MSCI中国", "沪股通", "今日涨停",
                        "贵州板块", "消费", "融资融券", "核心资产"})
        << QStringList({"白酒", "贵州板块", "MSCI中国", "沪股通", "消费", "融资融券", "核心资产"});
    QStringList fifteen;
    for (int i = 1; i <= 15; ++i)
        fifteen.append(QStringLiteral("板块%1").arg(i));
    // At most ten boards are kept, the first ones in the order of the answer.
    QTest::newRow("15 clean names") << fifteen << fifteen.mid(0, 10);
    // These words tell of a passing state of price or results, and names containing them are left
    // out. Trimming comes before the comparison, so the blank name disappears and 保险 with spaces
    // around it is the same board as the one after it.
    QTest::newRow("every transient word")
        << QStringList({"昨日连板", "多板股", "首板", "连板", "中报扭亏", "扭亏为盈", " ", " 保险 ", "保险"})
        << QStringList({"保险"});
}

void TestCompanyData::boards_are_filtered_and_distinct()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    json ssbk = json::array();
    for (const QString& name : names)
        ssbk.push_back(board(name));
    m_server->route("GET", CONCEPTS, Reply::json(dump({{"ssbk", ssbk}})));
    const MarketEnrichment out = run_profile();
    QCOMPARE(out.errors, QStringList());
    QCOMPARE(out.boards, expected);
}

void TestCompanyData::concepts_skip_scope_and_empty_content()
{
    // The business scope and the entry of blanks only are to be skipped; the long one has spaces
    // to trim around its keyword and before its content.
    json hxtc = json::array({concept_point("经营范围", QStringLiteral("生产销售")),
                             concept_point("空白", QStringLiteral(" \u3000 ")),
                             concept_point(" 长文 ", QStringLiteral(" ") + astral_text(300))});
    for (int i = 1; i <= 8; ++i)
        hxtc.push_back(concept_point("要点", QStringLiteral("内容%1").arg(i)));
    m_server->route("GET", CONCEPTS, Reply::json(dump({{"hxtc", hxtc}})));
    const MarketEnrichment out = run_profile();
    // Skipped entries take no place here, unlike the products: 长文 and 内容1 to 内容5 make up the six.
    QCOMPARE(out.concepts.size(), 6);
    QCOMPARE(out.concepts[0].keyword, QStringLiteral("长文"));
    // 280 of the 300 code points are kept, and the leading space does not count among them.
    QCOMPARE(out.concepts[0].content, astral_text(280));
    QCOMPARE(out.concepts[5].content, QStringLiteral("内容5"));
}

void TestCompanyData::board_failure_keeps_concepts()
{
    m_server->route("GET", CONCEPTS,
                    Reply::json(dump({{"hxtc", {concept_point("龙头", QStringLiteral("白酒龙头"))}},
                                      {"ssbk", {board(QStringLiteral("白酒")), 7}}})));
    const MarketEnrichment out = run_profile();
    QCOMPARE(out.errors, QStringList{QStringLiteral("核心题材拉取失败：返回数据格式异常：列表元素不是对象")});
    // The concepts are stored before the boards are read, so the 7 in the board list ends the step
    // without taking them along. 白酒 is a valid board but is not kept either.
    QCOMPARE(out.concepts.size(), 1);
    QVERIFY(out.boards.isEmpty());
}

void TestCompanyData::finance_rows()
{
    m_server->route("GET", FINANCE, Reply::json(read_fixture(QStringLiteral("em_f10_zyzb_SHAPE.json"))));
    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment out;
    service._fill_finance(moutai(), out);
    QCOMPARE(out.errors, QStringList());
    QCOMPARE(out.finance_rows.size(), 2);
    const FinanceRow& q1 = out.finance_rows[0];
    QCOMPARE(q1.period, QStringLiteral("一季报"));
    QCOMPARE(q1.report_date, QStringLiteral("2026-03-31"));
    QCOMPARE(q1.revenue, OptDouble(54702912385.23));
    QCOMPARE(q1.net_profit, OptDouble(27242512886.45));
    QCOMPARE(q1.eps, OptDouble(21.76));
    QCOMPARE(q1.roe, OptDouble(10.57));
    QCOMPARE(q1.gross_margin, OptDouble(89.76));
    // A figure that the answer does not give has no value; a 0 would read as a real result.
    QCOMPARE(q1.revenue_yoy, OptDouble());
    QCOMPARE(q1.debt_ratio, OptDouble());
    QCOMPARE(out.finance_rows[1].period, QStringLiteral("年报"));
    const RecordedRequest r = m_server->requests_to(FINANCE).front();
    // Compared as an ordered list, so an added, missing or moved parameter fails the test.
    QCOMPARE(r.query, (std::vector<std::pair<std::string, std::string>>{{"code", "SH600519"}, {"type", "0"}}));
    QCOMPARE(r.header("Referer"), std::string(EASTMONEY_F10_REFERER));

    // The period is the trimmed REPORT_DATE_NAME even where a type is given; the second row falls
    // back on its date without the time, the empty one on a dash, and the fourth on its type. The
    // fifth row is beyond the limit of four. "-" and an empty text mean no value, while the text
    // "12.5" is read as a number.
    json data = json::array({
        {{"REPORT_DATE_NAME", " 2026中报 "},
         {"REPORT_TYPE", "中报"},
         {"REPORT_DATE", "2026-06-30 00:00:00"},
         {"TOTALOPERATEREVE", "-"},
         {"ZCFZL", "12.5"},
         {"MGJYXJJE", ""}},
        {{"REPORT_DATE", "2026-03-31 00:00:00"}},
        json::object(),
        {{"REPORT_TYPE", "年报"}},
        {{"REPORT_TYPE", "第五行"}},
    });
    m_server->route("GET", FINANCE, Reply::json(dump({{"data", data}})));
    // A new result, so the two rows of the recorded answer do not count among these four.
    MarketEnrichment second;
    service._fill_finance(moutai(), second);
    QCOMPARE(second.errors, QStringList());
    QCOMPARE(second.finance_rows.size(), 4);
    QCOMPARE(second.finance_rows[0].period, QStringLiteral("2026中报"));
    QCOMPARE(second.finance_rows[0].revenue, OptDouble());
    QCOMPARE(second.finance_rows[0].debt_ratio, OptDouble(12.5));
    QCOMPARE(second.finance_rows[0].ocf_ps, OptDouble());
    QCOMPARE(second.finance_rows[1].period, QStringLiteral("2026-03-31"));
    QCOMPARE(second.finance_rows[2].period, QStringLiteral("—"));
    QCOMPARE(second.finance_rows[2].report_date, QString());
    QCOMPARE(second.finance_rows[3].period, QStringLiteral("年报"));
}

void TestCompanyData::finance_without_rows_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("warning");
    // An empty list, null and an object in place of the list all come out as the same warning: no
    // data, which is told apart from a failed fetch.
    QTest::newRow("empty list") << QByteArray(R"({"data":[]})") << "财务指标：无返回数据";
    QTest::newRow("null") << QByteArray(R"({"data":null})") << "财务指标：无返回数据";
    QTest::newRow("object") << QByteArray(R"({"data":{"a":1}})") << "财务指标：无返回数据";
    // One bad row fails the whole answer, although the row before it is valid.
    QTest::newRow("row not an object") << QByteArray(R"({"data":[{"REPORT_TYPE":"年报"}, "x"]})")
                                       << "财务指标拉取失败：返回数据格式异常：列表元素不是对象";
    QTest::newRow("not JSON") << QByteArray("<html>") << "财务指标拉取失败：返回内容不是有效的JSON";
}

void TestCompanyData::finance_without_rows()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, warning);
    m_server->route("GET", FINANCE, Reply::json(answer));
    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment out;
    // A row already present, to show that an answer of no use does not empty the list.
    out.finance_rows.append(FinanceRow{});
    service._fill_finance(moutai(), out);
    QCOMPARE(out.errors, QStringList{warning});
    QCOMPARE(out.finance_rows.size(), 1);  // left as it was
}

void TestCompanyData::news()
{
    MarketEnrichService service(6.0, no_pauses());
    m_server->route("GET", NEWS, Reply::json(read_fixture(QStringLiteral("em_f10_newsbulletin_SHAPE.json"))));
    MarketEnrichment sample;
    service._fill_news(moutai(), sample);
    QCOMPARE(sample.errors, QStringList());
    QCOMPARE(sample.news.size(), 1);
    QCOMPARE(sample.news[0].title, QStringLiteral("郎酒汪俊林：不应出现在贵州茅台公告里"));
    QCOMPARE(sample.news[0].url, QStringLiteral("http://finance.eastmoney.com/a/unrelated.html"));
    QVERIFY(sample.news[0].summary.isEmpty());
    QCOMPARE(m_server->requests_to(NEWS).front().param("code"), std::string("SH600519"));

    json items = json::array();
    // Nine items, one more than are looked at. The third has a title of blanks only, the fourth a
    // uniqueUrl beside its url, and the fifth a summary 40 code points over the limit of 160.
    for (int i = 1; i <= 9; ++i) {
        json item = {{"title", QStringLiteral("新闻%1").arg(i).toStdString()}, {"url", "http://u"}};
        if (i == 3)
            item["title"] = " \u3000";
        if (i == 4)
            item["uniqueUrl"] = " http://unique ";
        if (i == 5)
            item["summary"] = (QStringLiteral(" ") + astral_text(200)).toStdString();
        items.push_back(item);
    }
    m_server->route("GET", NEWS, Reply::json(dump({{"gszx", {{"data", {{"items", items}}}}}})));
    MarketEnrichment out;
    service._fill_news(moutai(), out);
    QStringList titles;
    for (const NewsItem& n : out.news)
        titles.append(n.title);
    // The item with the blank title is skipped and the ninth does not move up.
    QCOMPARE(titles, QStringList({"新闻1", "新闻2", "新闻4", "新闻5", "新闻6", "新闻7", "新闻8"}));
    // With the third item gone, index 2 is 新闻4 and index 3 is 新闻5. uniqueUrl is preferred to url
    // and is trimmed.
    QCOMPARE(out.news[2].url, QStringLiteral("http://unique"));
    QCOMPARE(out.news[3].summary, astral_text(160));
    QCOMPARE(out.news[0].url, QStringLiteral("http://u"));

    m_server->route("GET", NEWS, Reply::json(R"({"gszx":{"data":{"items":{"0":{}}}}})"));
    // The same result goes in again: the seven items from before stay, with one warning added
    // beside them.
    service._fill_news(moutai(), out);
    QCOMPARE(out.errors, QStringList{QStringLiteral("新闻拉取失败：返回数据格式异常：items 不是列表")});
    QCOMPARE(out.news.size(), 7);
}

void TestCompanyData::announcements()
{
    // Announcements have an endpoint of their own. With a second server behind it, a request sent
    // to the address of the other pages would not show up here.
    FakeServer notices;
    Endpoints e = endpoints_at(m_server->base_url());
    e.eastmoney_announcement = notices.base_url();
    set_endpoints(e);
    notices.route("GET", ANNOUNCEMENTS, Reply::json(read_fixture(QStringLiteral("em_announcements.json"))));
    MarketEnrichService service(6.0, no_pauses());
    MarketEnrichment sample;
    service._fill_announcements(Holding(QStringLiteral("300274"), QString(), 100, 1.0), sample);
    QCOMPARE(sample.errors, QStringList());
    QCOMPARE(sample.announcements.size(), 2);
    QCOMPARE(sample.announcements[0].title, QStringLiteral("阳光电源:关于控股股东部分股份解除质押的公告"));
    QCOMPARE(sample.announcements[0].date, QStringLiteral("2026-10-15"));
    QCOMPARE(sample.announcements[1].date, QStringLiteral("2026-10-14"));
    const RecordedRequest r = notices.requests().front();
    // stock_list takes the bare code, without the SH or SZ used for the F10 pages, and page_size
    // asks for the same five entries that are looked at below.
    QCOMPARE(r.query, (std::vector<std::pair<std::string, std::string>>{{"sr", "-1"},
                                                                        {"page_size", "5"},
                                                                        {"page_index", "1"},
                                                                        {"ann_type", "A"},
                                                                        {"client_source", "web"},
                                                                        {"stock_list", "300274"},
                                                                        {"f_node", "0"},
                                                                        {"s_node", "0"}}));
    QCOMPARE(r.header("Referer"), std::string(EASTMONEY_DATA_REFERER));

    // Seven entries, the second without a title and the third without a date. The limit of five is
    // applied before the untitled one is dropped, which leaves 公告一, 公告三, 公告4 and 公告5.
    json list = json::array({titled(QStringLiteral(" 公告一 "), "notice_date", "2026-08-15 00:00:00"),
                             titled(QString(), "notice_date", "2026-08-14 00:00:00"), json{{"title", "公告三"}}});
    for (int i = 4; i <= 7; ++i)
        list.push_back(titled(QStringLiteral("公告%1").arg(i), "notice_date", "2026-08-01"));
    notices.route("GET", ANNOUNCEMENTS, Reply::json(dump({{"data", {{"list", list}}}})));
    MarketEnrichment out;
    service._fill_announcements(moutai(), out);
    QCOMPARE(out.announcements.size(), 4);  // the first five, less the untitled one
    QCOMPARE(out.announcements[0].title, QStringLiteral("公告一"));
    QCOMPARE(out.announcements[0].date, QStringLiteral("2026-08-15"));
    // This is 公告三: a missing date leaves the field empty and does not cost the entry.
    QCOMPARE(out.announcements[1].date, QString());
    QCOMPARE(out.announcements[3].title, QStringLiteral("公告5"));

    // A server error is handled like a malformed answer: one warning, and the four stored
    // announcements stay.
    notices.route("GET", ANNOUNCEMENTS, Reply::text("", 500));
    service._fill_announcements(moutai(), out);
    QCOMPARE(out.errors, QStringList{QStringLiteral("公告拉取失败：服务器返回错误 500")});
    QCOMPARE(out.announcements.size(), 4);
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestCompanyData)
#include "tst_company_data.moc"
