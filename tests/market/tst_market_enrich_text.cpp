/*
 * Pins down, character for character, the text that format_enrichment_block makes from a
 * MarketEnrichment record. Two golden tests take the extremes, a default-constructed record and
 * the one from full_record(), and compare the whole block, so a changed space or full-width mark
 * fails them. The next tests set one or two fields of an otherwise empty record and look for a
 * single line in the block. The last one calls the number formatters directly. The tests share no
 * state and can run in any order.
 */
#include "market/market_enrich_text.h"

#include <QtTest>

using namespace zorvane;

namespace {

const QString TECH_WARNING = QStringLiteral("  注意：技术指标本次拉取失败，分析时技术面须降置信度。\n");

// The figures drive different output forms: 0.0001 is printed in full but 1e-05 with an exponent,
// 0.1 + 0.2 shows all its digits as 0.30000000000000004, and -0.0 keeps its sign. Changing a value
// here means changing the matching text in full_record_golden().
MarketEnrichment full_record()
{
    MarketEnrichment e;
    e.pe_ttm = 23.45;
    e.pe_static = 25.1;
    e.pb = 8.0;
    e.total_mv = 123456789.0;
    e.float_mv = 2.1e12;
    e.turnover_pct = 0.0001;
    e.change_pct = -1.5;
    e.main_net = -56789.0;
    e.main_net_pct = 1e-05;
    e.super_net = 123456789.0;
    e.big_net = 0.0;
    // 1.5e16 / 1e4 is 1.5e12, which the 万 form writes out as 1500000000000.00万. The same number in
    // last_close goes through the plain form and comes out as 1.5e+16.
    e.mid_net = 1.5e16;
    e.small_net = 10000.0;
    e.last_close = 1.5e16;
    e.ma5 = 12.0;
    e.ma10 = 11.875;
    e.ma20 = 0.1 + 0.2;
    e.ma60 = 100.0;
    // Printed as it stands: the averages above (12, 11.875, 0.3, 100) are not in falling order,
    // yet the block says 多头排列. The formatter does not work the wording out itself.
    e.ma_arrange = QStringLiteral("多头排列");
    e.rsi14 = 100.0;
    e.macd_dif = 0.5;
    e.macd_dea = 0.25;
    e.macd_hist = -0.0;
    e.org_name = QStringLiteral("贵州茅台酒股份有限公司");
    e.industry = QStringLiteral("酿酒行业");
    e.products = {{QStringLiteral("茅台酒"), QStringLiteral("85.20"), QStringLiteral("2024-12-31")},
                  {QStringLiteral("系列酒"), QStringLiteral("14.80"), QStringLiteral("2024-12-31")}};
    e.boards = {QStringLiteral("白酒"), QStringLiteral("贵州板块")};
    e.concepts = {{QStringLiteral("品牌"), QStringLiteral("高端白酒龙头")},
                  {QStringLiteral("渠道"), QStringLiteral("直营占比提升")}};
    e.business_review = QStringLiteral("公司坚持稳中求进。");
    FinanceRow annual;
    annual.period = QStringLiteral("2024年报");
    annual.report_date = QStringLiteral("2024-12-31");
    annual.revenue = 170899000000.0;
    annual.revenue_yoy = 15.66;
    annual.net_profit = 86228000000.0;
    annual.net_profit_yoy = 15.38;
    annual.deduct_net = 86290000000.0;
    annual.gross_margin = 91.93;
    annual.net_margin = 52.27;
    annual.roe = 38.43;
    annual.eps = 68.64;
    annual.bps = 185.56;
    annual.debt_ratio = 19.04;
    annual.ocf_ps = 72.35;
    // Only the period is set, so the missing figures become dashes. Percentages then lose their
    // sign (毛利率=—) while 元 stays (EPS=—元), unlike 换手率=—% in the market lines, which keeps it.
    FinanceRow quarter;
    quarter.period = QStringLiteral("2025一季报");
    e.finance_rows = {annual, quarter};
    // Three shapes of item: summary and link, link only, title only. An empty summary or link
    // drops its whole line, whereas an announcement without a date keeps its place with [—].
    e.news = {{QStringLiteral("茅台发布公告"), QStringLiteral("摘要内容"), QStringLiteral("https://example.test/a")},
              {QStringLiteral("第二条"), QString(), QStringLiteral("https://example.test/b")},
              {QStringLiteral("第三条"), QString(), QString()}};
    e.announcements = {{QStringLiteral("年度报告"), QStringLiteral("2025-04-03")},
                       {QStringLiteral("临时公告"), QString()}};
    e.errors = {QStringLiteral("估值拉取失败：timeout"), QStringLiteral("资金流向拉取失败：HTTP 500")};
    return e;
}

}  // namespace

class TestMarketEnrichText : public QObject {
    Q_OBJECT

private slots:
    void empty_record_golden()
    {
        // Headings and fixed lines stay in an empty block, filled with dashes or （未获取到）, but the
        // optional parts (所属板块, 核心题材, 经营评述摘录, 拉取告警) vanish together with their labels. The
        // technical warning shows, since neither MA5 nor RSI is set.
        const QString expected = QStringLiteral(
            "【联网补充·东方财富公开接口｜本次会话内存，未落盘】\n"
            "估值与市值：\n"
            "  PE(TTM)=—，PE(静)=—，PB=—\n"
            "  总市值=—，流通市值=—，换手率=—%，涨跌幅=—%\n"
            "今日资金流向（元已换算）：\n"
            "  主力净流入=—（占比 —%），超大单=—，大单=—，中单=—，小单=—\n"
            "技术面指标（日K前复权收盘价本地计算，有数值则必须引用）：\n"
            "  最新收盘=—，MA5=—，MA10=—，MA20=—，MA60=—\n"
            "  排列判断：—\n"
            "  RSI(14)=— （—）\n"
            "  MACD：DIF=—，DEA=—，柱=—\n"
            "  注意：技术指标本次拉取失败，分析时技术面须降置信度。\n"
            "公司与赛道（东财F10）：\n"
            "  公司全称：—；行业：—\n"
            "  主营产品营收构成：（未获取到）\n"
            "盈利与财务报告（东财F10主要指标，有数值则必须引用）：\n"
            "  （未获取到）\n"
            "近期新闻（标题摘要）：\n"
            "  （未获取到）\n"
            "近期公告：\n"
            "  （未获取到）\n");
        QCOMPARE(format_enrichment_block(MarketEnrichment{}), expected);
    }

    void full_record_golden()
    {
        const QString expected = QStringLiteral(
            "【联网补充·东方财富公开接口｜本次会话内存，未落盘】\n"
            "估值与市值：\n"
            "  PE(TTM)=23.45，PE(静)=25.1，PB=8.0\n"
            "  总市值=1.23亿，流通市值=21000.00亿，换手率=0.0001%，涨跌幅=-1.5%\n"
            "今日资金流向（元已换算）：\n"
            "  主力净流入=-5.68万（占比 1e-05%），超大单=12345.68万，大单=0.00万，中单=1500000000000.00万，小单=1.00万\n"
            "技术面指标（日K前复权收盘价本地计算，有数值则必须引用）：\n"
            "  最新收盘=1.5e+16，MA5=12.0，MA10=11.875，MA20=0.30000000000000004，MA60=100.0\n"
            "  排列判断：多头排列\n"
            "  RSI(14)=100.0 （偏超买区）\n"
            "  MACD：DIF=0.5，DEA=0.25，柱=-0.0\n"
            "公司与赛道（东财F10）：\n"
            "  公司全称：贵州茅台酒股份有限公司；行业：酿酒行业\n"
            "  主营产品营收构成：茅台酒占比85.20%（2024-12-31）；系列酒占比14.80%（2024-12-31）\n"
            "  所属板块：白酒、贵州板块\n"
            "  核心题材/业务要点：\n"
            "    - 品牌：高端白酒龙头\n"
            "    - 渠道：直营占比提升\n"
            "  经营评述摘录：公司坚持稳中求进。\n"
            "盈利与财务报告（东财F10主要指标，有数值则必须引用）：\n"
            "  【2024年报｜2024-12-31】营收=1708.99亿（同比15.66%），归母净利润=862.28亿（同比15.38%），"
            "扣非净利润=862.90亿；毛利率=91.93%，净利率=52.27%，ROE=38.43%；EPS=68.64元，BPS=185.56元，"
            "资产负债率=19.04%，每股经营现金流=72.35元\n"
            "  【2025一季报｜—】营收=—（同比—），归母净利润=—（同比—），扣非净利润=—；毛利率=—，净利率=—，"
            "ROE=—；EPS=—元，BPS=—元，资产负债率=—，每股经营现金流=—元\n"
            "近期新闻（标题摘要）：\n"
            "  1. 茅台发布公告\n"
            "     摘要：摘要内容\n"
            "     链接：https://example.test/a\n"
            "  2. 第二条\n"
            "     链接：https://example.test/b\n"
            "  3. 第三条\n"
            "近期公告：\n"
            "  1. [2025-04-03] 年度报告\n"
            "  2. [—] 临时公告\n"
            "拉取告警：\n"
            "  - 估值拉取失败：timeout\n"
            "  - 资金流向拉取失败：HTTP 500\n");
        QCOMPARE(format_enrichment_block(full_record()), expected);
    }

    // The warning line tells the model to distrust the technical picture; it must go
    // as soon as either the averages or the RSI came through.
    void technical_warning_data()
    {
        QTest::addColumn<bool>("has_ma5");
        QTest::addColumn<bool>("has_rsi");
        QTest::addColumn<bool>("warned");
        QTest::newRow("neither") << false << false << true;
        QTest::newRow("ma5 only") << true << false << false;
        QTest::newRow("rsi only") << false << true << false;
        QTest::newRow("both") << true << true << false;
    }
    void technical_warning()
    {
        QFETCH(bool, has_ma5);
        QFETCH(bool, has_rsi);
        QFETCH(bool, warned);
        MarketEnrichment e;
        if (has_ma5)
            e.ma5 = 10.0;
        if (has_rsi)
            e.rsi14 = 50.0;
        QCOMPARE(format_enrichment_block(e).contains(TECH_WARNING), warned);
    }

    void rsi_zone_data()
    {
        QTest::addColumn<double>("rsi");
        QTest::addColumn<QString>("line");
        // Both limits belong to the outer zones, so 70.0 and 30.0 are not neutral. Zero is a real
        // reading and must not turn into a dash.
        QTest::newRow("70 is overbought") << 70.0 << "  RSI(14)=70.0 （偏超买区）\n";
        QTest::newRow("just below 70") << 69.99 << "  RSI(14)=69.99 （中性区）\n";
        QTest::newRow("30 is oversold") << 30.0 << "  RSI(14)=30.0 （偏超卖区）\n";
        QTest::newRow("just above 30") << 30.01 << "  RSI(14)=30.01 （中性区）\n";
        QTest::newRow("zero") << 0.0 << "  RSI(14)=0.0 （偏超卖区）\n";
    }
    void rsi_zone()
    {
        QFETCH(double, rsi);
        QFETCH(QString, line);
        MarketEnrichment e;
        e.rsi14 = rsi;
        QVERIFY2(format_enrichment_block(e).contains(line), qPrintable(format_enrichment_block(e)));
    }

    void value_forms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("yi") << "yi" << 123456789.0 << "1.23亿";
        QTest::newRow("wan") << "wan" << 123456789.0 << "12345.68万";
        QTest::newRow("negative wan") << "wan" << -56789.0 << "-5.68万";
        // 0.125 is exact in binary, so it is a true tie and goes to the even digit, 0.12. 2.675 is
        // stored as 2.67499..., so it is no tie and rounds down to 2.67.
        QTest::newRow("pct tie to even") << "pct" << 0.125 << "0.12%";
        QTest::newRow("pct binary below tie") << "pct" << 2.675 << "2.67%";
        QTest::newRow("num") << "num" << 1.5 << "1.50";
        // The optional does hold a value here, so the formatter has to test for NaN as well as for
        // an empty optional.
        QTest::newRow("nan counts as absent") << "plain" << std::numeric_limits<double>::quiet_NaN() << "—";
    }
    void value_forms()
    {
        QFETCH(QString, form);
        QFETCH(double, value);
        QFETCH(QString, expected);
        const std::optional<double> x = value;
        // A form name that matches none of these lands in _fmt_plain, so a misspelt name in a data
        // row would test the wrong function.
        const QString got = form == u"yi"    ? _fmt_yi(x)
                            : form == u"wan" ? _fmt_wan(x)
                            : form == u"pct" ? _fmt_pct(x)
                            : form == u"num" ? _fmt_num(x)
                                             : _fmt_plain(x);
        QCOMPARE(got, expected);
        QCOMPARE(_fmt_yi(std::nullopt), QStringLiteral("—"));
    }
};

QTEST_GUILESS_MAIN(TestMarketEnrichText)
#include "tst_market_enrich_text.moc"
