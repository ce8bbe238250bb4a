/*
 * Compares, mostly character for character, the Chinese prompt text built for a held stock, a
 * candidate stock and a whole portfolio. Small factories turn literal numbers into quotes,
 * positions and snapshots, and the tests hand these to the builders while a FixedClock supplies
 * the time that the text depends on. The time line, filing hint, position block and holdings block
 * are checked on their own against literal text; some larger expected prompts then reuse the
 * position block instead of repeating it. Rounding, signs, line breaks and full-width punctuation
 * all count, so a wording change in a builder has to be repeated here.
 */
#include "ai/ai_prompt.h"
#include "ai/ai_system_prompts.h"
#include "market/market_enrich_text.h"
#include "models/formatting.h"
#include "test_env.h"

#include <QScopeGuard>
#include <QtTest>

using namespace zorvane;
using zorvane::test::FixedClock;
using zorvane::test::local_moment;

namespace {

// Follows the state word on the same line and carries no line break, so the expected texts add one
// after it. The ranges it prints share their end points; holding_state_data settles which state
// owns -20, -5 and +5.
const QString STATE_LEGEND = QStringLiteral("（深套≤-20% / 浅套-20%～-5% / 靠近成本-5%～+5% / 浮盈>+5%）");
// Brings its own line break, because it is the last line of the filing hint whenever no switching
// line follows.
const QString DISCLOSURE_LINE =
    QStringLiteral("一季报/中报/三季报在对应披露窗口内属正常可用；禁止因「一季报在7月使用」等正常披露周期判定滞后。\n");

// Wednesday in June: in session, no report-period switching window.
QDateTime june_morning()
{
    // Several expected values hang on this date: a purchase on 2025-06-01 gives 10 days held, one
    // on 2025-06-11 gives 0, and the first-quarter report is the latest one due. Moving it means
    // changing june_now_line and those rows as well.
    return local_moment(2025, 6, 11, 10, 30, 0);
}

// Has to agree with june_morning. It is written out by hand rather than obtained from _now_line,
// so the full prompts are compared with text that does not come from the code under test.
QString june_now_line()
{
    return QStringLiteral(
               "【分析时刻】2025-06-11 10:30:00（本地时间，交易时段内（含竞价粗判））\n"
               "【财报时效参照】按分析日，当前应已可用的最新报告期约为：2025年一季报。\n") +
           DISCLOSURE_LINE;
}

// The arguments today, pnl and change are handed over as given and are not worked out here from
// quantity, cost and quote. Rows can therefore let them disagree with the price, which shows which
// source a line of text is taken from.
PositionPnL position(const QString& code, const QString& name, qint64 quantity, double cost,
                     std::optional<QString> bought, std::optional<Quote> quote, double today = 0.0, double pnl = 0.0,
                     double change = 0.0)
{
    return PositionPnL(Holding(code, name, quantity, cost, std::move(bought)), std::move(quote), today, pnl, change);
}

// Fields left out are 0 and are printed as 0 or 0.00. A partial quote is thus different from an
// absent one, for which the quote line reads 暂无.
Quote quote(const QString& code, const QString& name, double price, double prev = 0.0, double open = 0.0,
            double high = 0.0, double low = 0.0, qint64 volume = 0, double amount = 0.0)
{
    return Quote(code, name, price, prev, open, high, low, volume, amount);
}

// The figures belong together: 1650.0 - 1500.5 is 149.5 a share, hence 14950.00 for 100 shares and
// 149.5 / 1500.5 = +9.96% against cost. The day's change is 10 / 1640 = 0.61%.
PositionPnL moutai()
{
    return position("600519", "贵州茅台", 100, 1500.5, QStringLiteral("2025-06-01"),
                    quote("600519", "贵州茅台", 1650.0, 1640.0, 1645.0, 1660.0, 1630.0, 12345, 2.0e9), 1000.0, 14950.0,
                    0.61);
}

// The totals are not summed from the positions, so a test can vary the overall result while the
// holdings stay the same, as portfolio_deep_loss does. An empty updated_at appears in the
// portfolio prompt as a dash.
AccountSnapshot snapshot_of(const QList<PositionPnL>& positions, double today = 0.0, double pnl = 0.0,
                            const QString& updated_at = QString())
{
    AccountSnapshot s;
    s.positions = positions;
    s.today_pnl = today;
    s.position_pnl = pnl;
    s.updated_at = updated_at;
    return s;
}

// Expected texts pass this through format_enrichment_block, so the tests here fix where the block
// stands in a prompt and leave its wording to the formatter.
MarketEnrichment some_enrichment()
{
    MarketEnrichment e;
    e.pe_ttm = 23.45;
    e.errors = {QStringLiteral("资金流向拉取失败：timeout")};
    return e;
}

}  // namespace

// Qt Test runs the private slots as tests, while a slot with the suffix _data supplies the rows
// for the test of the same name. QCOMPARE and QVERIFY return from the slot when they fail, so
// cleanup must not wait for the last statement of a test.
class TestAiPrompt : public QObject {
    Q_OBJECT

private slots:
    // --- moment, session and report period -------------------------------------------

    void session_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<bool>("in_session");
        QTest::newRow("Saturday 10:00") << local_moment(2025, 4, 12, 10, 0, 0) << false;
        QTest::newRow("Sunday noon") << local_moment(2025, 4, 13, 12, 0, 0) << false;
        QTest::newRow("weekday 09:14:59") << local_moment(2025, 4, 14, 9, 14, 59) << false;
        // The session starts at 09:15:00 inclusive; one second earlier is still outside.
        QTest::newRow("weekday 09:15:00") << local_moment(2025, 4, 14, 9, 15, 0) << true;
        // The midday break is not cut out: the session is one unbroken span from 09:15 to 15:00.
        QTest::newRow("midday break") << local_moment(2025, 4, 14, 12, 0, 0) << true;
        QTest::newRow("weekday 15:00:00") << local_moment(2025, 4, 14, 15, 0, 0) << true;
        // The closing edge is inclusive but exact to the millisecond. A comparison that dropped
        // milliseconds would pass the 15:00:01 row and fail here.
        QTest::newRow("weekday 15:00:00.001") << local_moment(2025, 4, 14, 15, 0, 0).addMSecs(1) << false;
        QTest::newRow("weekday 15:00:01") << local_moment(2025, 4, 14, 15, 0, 1) << false;
    }
    void session()
    {
        QFETCH(QDateTime, moment);
        QFETCH(bool, in_session);
        QCOMPARE(_in_a_share_session(moment), in_session);
        FixedClock clock(moment);
        const QString expected = in_session ? QStringLiteral("（本地时间，交易时段内（含竞价粗判））\n")
                                            : QStringLiteral("（本地时间，非交易时段）\n");
        // section() returns the first line without its line break, so the break at the end of the
        // expected text is chopped off before comparing.
        QVERIFY(_now_line().section(u'\n', 0, 0).endsWith(expected.chopped(1)));
    }

    void now_line_golden()
    {
        // A Saturday before 15 April: outside the session although the hour is 10:00, and too
        // early for a switching line, so the text ends with the disclosure line.
        FixedClock clock(local_moment(2025, 4, 12, 10, 0, 0));
        QCOMPARE(_now_line(),
                 QStringLiteral(
                     "【分析时刻】2025-04-12 10:00:00（本地时间，非交易时段）\n"
                     "【财报时效参照】按分析日，当前应已可用的最新报告期约为：2024年三季报（或已披露的2024年年报）。\n") +
                     DISCLOSURE_LINE);
        // The same clock is moved to Monday at the opening edge, and the next call has to pick up
        // the new time. Only the start of the text is compared, as the rest was checked above.
        clock.set(local_moment(2025, 4, 14, 9, 15, 0));
        QVERIFY(_now_line().startsWith(
            QStringLiteral("【分析时刻】2025-04-14 09:15:00（本地时间，交易时段内（含竞价粗判））\n【财报时效参照】")));
    }

    // A clock in another zone than the exchange's is taken as it reads.
    void now_line_follows_the_clock_unconverted()
    {
        // 14:00 UTC would be 22:00 in Shanghai, which is outside the session. The expected text
        // keeps 14:00 and counts it as in session, so any conversion would change both the hour
        // and the wording.
        FixedClock clock(QDateTime(QDate(2025, 6, 11), QTime(14, 0, 0), Qt::UTC));
        QVERIFY(_now_line().startsWith(
            QStringLiteral("【分析时刻】2025-06-11 14:00:00（本地时间，交易时段内（含竞价粗判））\n")));
    }

    void filing_hint_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("switching");  // empty: no third line
        // From January to the end of April the newest report taken as due is last year's
        // third-quarter one, with the annual report named only as possibly published.
        const QString previous = QStringLiteral("2024年三季报（或已披露的2024年年报）");
        QTest::newRow("1 January") << QDate(2025, 1, 1) << previous << "";
        QTest::newRow("14 April") << QDate(2025, 4, 14) << previous << "";
        // The window opens on 15 April and lasts through the 30th. During it the report due stays
        // the old one and a further line names the coming one; on 1 May the coming report becomes
        // the one due and the line goes away.
        QTest::newRow("15 April") << QDate(2025, 4, 15) << previous << "2025年一季报";
        QTest::newRow("30 April") << QDate(2025, 4, 30) << previous << "2025年一季报";
        QTest::newRow("1 May") << QDate(2025, 5, 1) << "2025年一季报"
                               << "";
        QTest::newRow("19 August") << QDate(2025, 8, 19) << "2025年一季报"
                                   << "";
        // The same pattern applies to the half-year report, from 20 to 31 August, with the change
        // of period on 1 September.
        QTest::newRow("20 August") << QDate(2025, 8, 20) << "2025年一季报"
                                   << "2025年中报";
        QTest::newRow("31 August") << QDate(2025, 8, 31) << "2025年一季报"
                                   << "2025年中报";
        QTest::newRow("1 September") << QDate(2025, 9, 1) << "2025年中报"
                                     << "";
        QTest::newRow("19 October") << QDate(2025, 10, 19) << "2025年中报"
                                    << "";
        QTest::newRow("31 October") << QDate(2025, 10, 31) << "2025年中报"
                                    << "2025年三季报";
        QTest::newRow("1 November") << QDate(2025, 11, 1) << "2025年三季报"
                                    << "";
        // After 1 November nothing changes until the year ends: the annual report is not mentioned
        // before the January rows.
        QTest::newRow("20 November") << QDate(2025, 11, 20) << "2025年三季报"
                                     << "";
        QTest::newRow("31 December") << QDate(2025, 12, 31) << "2025年三季报"
                                     << "";
    }
    void filing_hint()
    {
        QFETCH(QDate, date);
        QFETCH(QString, due);
        QFETCH(QString, switching);
        QString expected = QStringLiteral("【财报时效参照】按分析日，当前应已可用的最新报告期约为：") + due +
                           QStringLiteral("。\n") + DISCLOSURE_LINE;
        // The switching line comes after the disclosure line, so it can be appended to a text that
        // is already complete for dates outside a window.
        if (!switching.isEmpty())
            expected += QStringLiteral("【报告期切换窗口】临近披露截止；若材料仍为上一期而") + switching +
                        QStringLiteral("尚未出现在材料中，注明切换中即可，不视为异常滞后。\n");
        QCOMPARE(_filing_freshness_hint(QDateTime(date, QTime(10, 0))), expected);
        // Without an argument the hint takes its date from the clock and must match the call that
        // is given the same moment.
        FixedClock clock(QDateTime(date, QTime(10, 0)));
        QCOMPARE(_filing_freshness_hint(), expected);
    }

    // --- position block -----------------------------------------------------------------

    void hold_days_data()
    {
        QTest::addColumn<QString>("bought");  // "<none>" for absent
        QTest::addColumn<int>("days");        // -1 for absent
        // Counted in calendar days from 5 January to 11 June: 26 + 28 + 31 + 30 + 31 + 11 = 157.
        // The three accepted spellings must give the same count.
        QTest::newRow("hyphens") << "2025-01-05" << 157;
        QTest::newRow("slashes") << "2025/01/05" << 157;
        QTest::newRow("compact") << "20250105" << 157;
        QTest::newRow("same day") << "2025-06-11" << 0;
        // A purchase date after the analysis date is held at 0 and does not give a negative count.
        QTest::newRow("future date") << "2025-07-01" << 0;
        // Month and day need two digits; a date that cannot be read gives no value, which differs
        // from the 0 of a purchase made today.
        QTest::newRow("no zero padding") << "2025-1-05" << -1;
        QTest::newRow("no such day") << "2025-02-30" << -1;
        QTest::newRow("text") << "去年" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("absent") << "<none>" << -1;
    }
    void hold_days()
    {
        QFETCH(QString, bought);
        QFETCH(int, days);
        // The marker keeps an absent date apart from an empty string, since both are possible
        // inputs and both must end without a day count.
        const std::optional<QString> date = bought == u"<none>" ? std::nullopt : std::optional<QString>(bought);
        const std::optional<qint64> expected = days < 0 ? std::nullopt : std::optional<qint64>(days);
        QCOMPARE(_hold_days(date, QDate(2025, 6, 11)), expected);
        // The one-argument form must use the date of the clock, here the same 11 June that was
        // passed explicitly above.
        FixedClock clock(june_morning());
        QCOMPARE(_hold_days(date), expected);
    }

    void holding_state_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<QString>("state");
        // -20 exactly already counts as deep loss, whereas -5 and +5 both belong to the state near
        // cost. The rows at -19.99, -5.01 and 5.01 hold the other side of each edge.
        QTest::newRow("-20 exactly") << -20.0 << "深套";
        QTest::newRow("below -20") << -35.0 << "深套";
        QTest::newRow("-19.99") << -19.99 << "浅套";
        QTest::newRow("-5.01") << -5.01 << "浅套";
        QTest::newRow("-5 exactly") << -5.0 << "靠近成本";
        QTest::newRow("zero") << 0.0 << "靠近成本";
        QTest::newRow("+5 exactly") << 5.0 << "靠近成本";
        QTest::newRow("5.01") << 5.01 << "浮盈";
    }
    void holding_state()
    {
        QFETCH(double, gap);
        QFETCH(QString, state);
        QCOMPARE(_holding_state(gap), std::optional<QString>(state));
        // With no gap to judge there is no state, and _pos_block then leaves the state line out.
        QCOMPARE(_holding_state(std::nullopt), std::optional<QString>());
    }

    void pos_block_data()
    {
        QTest::addColumn<PositionPnL>("pos");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full quote, gain")
            << moutai()
            << QStringLiteral(
                   "- 名称/代码：贵州茅台 / 600519\n"
                   "  数量：100　成本：1500.5　买入日：2025-06-01\n"
                   "  持仓天数：10 天（按买入日→分析日自然日）\n"
                   "  现价相对成本：+9.96%\n"
                   "  持仓状态：浮盈") +
                   STATE_LEGEND +
                   QStringLiteral(
                       "\n"
                       "  今日盈亏：+1000.00　持仓盈亏：+14950.00\n"
                       "  涨跌幅：+0.61%\n"
                       "  行情：现价 1650.00，昨收 1640.00，今开 1645.00，最高 1660.00，最低 1630.00，成交量 12345，成交额 2000000000.00");
        // The name is matched without regard to case, so "*st" also brings the ST line. Bought
        // today at 10.0 and now 8.0, the position loses 2 x 1000 = 2000 both today and overall,
        // and its change of -20.00% is measured from cost and not from the previous close of 8.4.
        QTest::newRow("lower-case st, deep loss, bought today")
            << position("600518", "*st康美", 1000, 10.0, QStringLiteral("2025-06-11"),
                        quote("600518", "*st康美", 8.0, 8.4, 8.3, 8.5, 7.98, 500000, 4100000.0), -2000.0, -2000.0,
                        -20.0)
            << QStringLiteral(
                   "- 名称/代码：*st康美 / 600518\n"
                   "  数量：1000　成本：10　买入日：2025-06-11\n"
                   "  持仓天数：0 天（按买入日→分析日自然日）\n"
                   "  现价相对成本：-20.00%\n"
                   "  持仓状态：深套") +
                   STATE_LEGEND +
                   QStringLiteral(
                       "\n"
                       "  今日盈亏：-2000.00　持仓盈亏：-2000.00\n"
                       "  涨跌幅：-20.00%\n"
                       "  标记：名称含 ST，请强化退市与异常波动风险提示\n"
                       "  行情：现价 8.00，昨收 8.40，今开 8.30，最高 8.50，最低 7.98，成交量 500000，成交额 4100000.00\n"
                       "  备注：今日买入，今日盈亏按成本计算");
        // Without a quote the gap, the state and the remark about a purchase today are all left
        // out, although the day count stays. The change is a dash here, not 0.00%.
        QTest::newRow("no quote, no name, bought today")
            << position("000001", "", 200, 10.0, QStringLiteral("2025-06-11"), std::nullopt)
            << QStringLiteral(
                   "- 名称/代码：— / 000001\n"
                   "  数量：200　成本：10　买入日：2025-06-11\n"
                   "  持仓天数：0 天（按买入日→分析日自然日）\n"
                   "  今日盈亏：0.00　持仓盈亏：0.00\n"
                   "  涨跌幅：—\n"
                   "  行情：暂无");
        // A price of 0 is no basis for a gap, so the gap and state lines vanish, yet the quote
        // exists and its line is printed with zeros. A missing purchase date reads 未填 and drops
        // the day count.
        QTest::newRow("quote with price 0, no buy date")
            << position("000001", "平安银行", 300, 12.5, std::nullopt, quote("000001", "平安银行", 0.0, 11.2))
            << QStringLiteral(
                   "- 名称/代码：平安银行 / 000001\n"
                   "  数量：300　成本：12.5　买入日：未填\n"
                   "  今日盈亏：0.00　持仓盈亏：0.00\n"
                   "  涨跌幅：0.00%\n"
                   "  行情：现价 0.00，昨收 11.20，今开 0.00，最高 0.00，最低 0.00，成交量 0，成交额 0.00");
        // A cost of 0 would mean dividing by zero, so no gap is given. The unreadable date is
        // shown as typed but yields no day count. The change prints the stored 0.00%, although 7.5
        // against 7.4 would be about +1.35%.
        QTest::newRow("cost 0, unpadded buy date")
            << position("000002", "万科A", 100, 0.0, QStringLiteral("2025-6-1"), quote("000002", "万科A", 7.5, 7.4))
            << QStringLiteral(
                   "- 名称/代码：万科A / 000002\n"
                   "  数量：100　成本：0　买入日：2025-6-1\n"
                   "  今日盈亏：0.00　持仓盈亏：0.00\n"
                   "  涨跌幅：0.00%\n"
                   "  行情：现价 7.50，昨收 7.40，今开 0.00，最高 0.00，最低 0.00，成交量 0，成交额 0.00");
    }
    void pos_block()
    {
        QFETCH(PositionPnL, pos);
        QFETCH(QString, expected);
        FixedClock clock(june_morning());
        QCOMPARE(_pos_block(pos), expected);
    }

    // --- single-stock message -----------------------------------------------------------

    void single_prompt_golden()
    {
        FixedClock clock(june_morning());
        // Reuses _pos_block because pos_block_data already compares the block for this very
        // position with literal text; what is tested here is the text around it and the order.
        const QString head = june_now_line() +
                             QStringLiteral(
                                 "请对 【贵州茅台 / 600519】 进行全面分析。\n"
                                 "说明：下列本地持仓与联网补充为本次全部依据；未列出的指标视为未提供。\n"
                                 "请先输出 <analysis_draft>…</analysis_draft>，再输出正式报告各节。\n"
                                 "【本地行情/持仓快照（用户购买数据）】\n") +
                             _pos_block(moutai()) + QLatin1Char('\n');

        const PromptPair without = build_single_prompt(moutai(), std::nullopt);
        QCOMPARE(without.system_prompt, SINGLE_STOCK_SYSTEM_PROMPT);
        // Missing enrichment is stated in one sentence, so the prompt says that the data was not
        // fetched instead of passing over it.
        QCOMPARE(without.user_content, head + QStringLiteral("【联网补充】本次未拉取到估值/资金流/均线/新闻。\n"));

        const MarketEnrichment e = some_enrichment();
        const PromptPair with = build_single_prompt(moutai(), e);
        QCOMPARE(with.user_content, head + format_enrichment_block(e));
    }

    void single_prompt_without_name_uses_dash()
    {
        FixedClock clock(june_morning());
        const PromptPair p = build_single_prompt(position("000001", "", 100, 10.0, std::nullopt, std::nullopt), {});
        QVERIFY(p.user_content.contains(QStringLiteral("请对 【— / 000001】 进行全面分析。\n")));
    }

    // --- pick -------------------------------------------------------------------------------

    void market_values_data()
    {
        QTest::addColumn<PositionPnL>("pos");
        QTest::addColumn<double>("pick_value");
        QTest::addColumn<double>("portfolio_value");
        // The rows compare two helpers that value a position alike: quantity times price, or
        // quantity times cost when there is no usable price. Here 100 x 10.0 = 1000, and the rows
        // without a price give 100 x 8.0 = 800.
        QTest::newRow("quoted") << position("600000", "浦发银行", 100, 8.0, {}, quote("600000", "浦发银行", 10.0))
                                << 1000.0 << 1000.0;
        QTest::newRow("no quote counts at cost") << position("600000", "浦发银行", 100, 8.0, {}, {}) << 800.0 << 800.0;
        QTest::newRow("price 0 counts at cost")
            << position("600000", "浦发银行", 100, 8.0, {}, quote("600000", "浦发银行", 0.0)) << 800.0 << 800.0;
        QTest::newRow("no quote, no cost") << position("600000", "浦发银行", 100, 0.0, {}, {}) << 0.0 << 0.0;
        QTest::newRow("no shares") << position("600000", "浦发银行", 0, 8.0, {}, quote("600000", "浦发银行", 10.0))
                                   << 0.0 << 0.0;
        // The one row where the two differ: the pick value keeps the sign, 10.0 x -100 = -1000,
        // while the portfolio value is 0, so such a position cannot reduce the total.
        QTest::newRow("negative shares") << position("600000", "浦发银行", -100, 8.0, {},
                                                     quote("600000", "浦发银行", 10.0))
                                         << -1000.0 << 0.0;
    }
    void market_values()
    {
        QFETCH(PositionPnL, pos);
        QFETCH(double, pick_value);
        QFETCH(double, portfolio_value);
        QCOMPARE(_market_value(pos), pick_value);
        QCOMPARE(_portfolio_market_value(pos), portfolio_value);
    }

    void pick_holdings_block_data()
    {
        QTest::addColumn<bool>("has_snapshot");
        QTest::addColumn<QList<PositionPnL>>("positions");
        QTest::addColumn<double>("capital");  // 0: not given
        QTest::addColumn<QString>("expected");
        const QString title = QStringLiteral("【现有持仓与资金占用】\n");
        const QString none = QStringLiteral("  （当前无持仓快照）\n");
        QTest::newRow("no snapshot, no capital") << false << QList<PositionPnL>{} << 0.0 << title + none;
        // With nothing held the whole capital is available, and neither the warning about tight
        // cash nor the status line is printed.
        QTest::newRow("empty snapshot, capital")
            << true << QList<PositionPnL>{} << 200000.0
            << title + none + QStringLiteral("  总仓 200000 元；已用 0；可用约 200000 元\n");
        // The negative number reaches the function as it is, which has to treat it like a missing
        // one. Only 0 is turned into an absent value by the test itself.
        QTest::newRow("negative capital is not given") << false << QList<PositionPnL>{} << -5.0 << title + none;

        const PositionPnL held =
            position("600519", "贵州茅台", 100, 900.0, {}, quote("600519", "贵州茅台", 960.0), -50.0, 6000.0);
        // The candidate code is always 600519 in this test, so this position is marked as the
        // candidate and the status line speaks of adding to it. Value in use is 100 x 960 = 96000,
        // but without a total no cash figure can follow.
        QTest::newRow("candidate held, no capital")
            << true << QList<PositionPnL>{held} << 0.0
            << title +
                   QStringLiteral(
                       "- 贵州茅台/600519【即本次候选，已持有→按加仓讨论】：股数 100，成本 900，现价 960.00，占用约 96000.00 元，今日 -50.00，持仓 +6000.00\n"
                       "  已用占用约 96000.00 元；总仓未填写，无法精确算可用资金。\n"
                       "  状态：候选标的已在持仓中，请重点评估加仓与否及加仓资金来源。\n");

        const PositionPnL other = position("000001", "", 8000, 12.5, {}, {});
        // 8000 x 12.5 at cost leaves 104000 - 100000 = 4000, about 3.8% of the capital, so the
        // warning appears. An empty name is replaced by the code in this list, not by a dash.
        QTest::newRow("cash below 5 percent")
            << true << QList<PositionPnL>{other} << 104000.0
            << title +
                   QStringLiteral(
                       "- 000001/000001：股数 8000，成本 12.5，现价 —，占用约 100000.00 元，今日 0.00，持仓 0.00\n"
                       "  总仓 104000 元；已用市值/成本占用约 100000.00 元；可用资金约 4000.00 元\n"
                       "  资金提示：可用资金偏紧；若建议买入金额高于可用资金，必须给出「现有仓位优化/调仓腾挪」方案。\n"
                       "  状态：候选标的当前未持有。\n");
        // 15200 x 12.5 = 190000 leaves exactly 10000 of 200000. The limit is strict, so a share of
        // exactly 5% brings no warning.
        QTest::newRow("cash exactly 5 percent is no warning")
            << true << QList<PositionPnL>{position("000001", "", 15200, 12.5, {}, {})} << 200000.0
            << title + QStringLiteral(
                           "- 000001/000001：股数 15200，成本 12.5，现价 —，占用约 190000.00 元，今日 0.00，持仓 0.00\n"
                           "  总仓 200000 元；已用市值/成本占用约 190000.00 元；可用资金约 10000.00 元\n"
                           "  状态：候选标的当前未持有。\n");
        // The shortfall is kept as a negative amount, 80000 - 100000 = -20000, with a note behind
        // it, and the cash warning applies as well.
        QTest::newRow("holdings above capital")
            << true << QList<PositionPnL>{other} << 80000.0
            << title +
                   QStringLiteral(
                       "- 000001/000001：股数 8000，成本 12.5，现价 —，占用约 100000.00 元，今日 0.00，持仓 0.00\n"
                       "  总仓 80000 元；已用市值/成本占用约 100000.00 元；可用资金约 -20000.00 元（已用超过总仓，按满仓/超配理解）\n"
                       "  资金提示：可用资金偏紧；若建议买入金额高于可用资金，必须给出「现有仓位优化/调仓腾挪」方案。\n"
                       "  状态：候选标的当前未持有。\n");
    }
    void pick_holdings_block()
    {
        QFETCH(bool, has_snapshot);
        QFETCH(QList<PositionPnL>, positions);
        QFETCH(double, capital);
        QFETCH(QString, expected);
        const std::optional<AccountSnapshot> snapshot =
            has_snapshot ? std::optional<AccountSnapshot>(snapshot_of(positions)) : std::nullopt;
        // 0 stands for absent in the table, so these rows do not cover a capital that is really 0;
        // for the prompts, pick_prompt_variants does.
        const std::optional<double> given = capital == 0.0 ? std::nullopt : std::optional<double>(capital);
        QCOMPARE(_pick_holdings_block(snapshot, QStringLiteral("600519"), given), expected);
    }

    void pick_prompt_golden()
    {
        FixedClock clock(june_morning());
        // A candidate that is not held has quantity and cost 0, so its block shows only quote
        // data. The change of 1.953125 checks the rounding to +1.95%.
        const PositionPnL candidate =
            position("000858", "五粮液", 0, 0.0, {},
                     quote("000858", "五粮液", 130.5, 128.0, 129.0, 131.0, 127.5, 250000, 3.25e9), 0.0, 0.0, 1.953125);
        const AccountSnapshot snapshot = snapshot_of(
            {position("600519", "贵州茅台", 10, 1500.5, {}, quote("600519", "贵州茅台", 1650.0), 100.0, 1495.0),
             position("000001", "平安银行", 1000, 12.5, {}, {})});
        // Of 100000, the holdings use 10 x 1650 = 16500 by price and 1000 x 12.5 = 12500 by cost,
        // since the second has no quote. Together that is 29000, which leaves 71000. The trial
        // position is 5% of the total capital, 5000, and not 5% of the remaining cash.
        const PromptPair p = build_pick_prompt(candidate, std::nullopt, 100000.0, snapshot);
        QCOMPARE(p.system_prompt, PICK_STOCK_SYSTEM_PROMPT);
        QCOMPARE(
            p.user_content,
            june_now_line() +
                QStringLiteral(
                    "【任务】请按「选股建议」模板，对下列候选标的做研究；并结合总仓与现有持仓，判断资金是否够买，不够则给出调仓/加仓优化思路。\n"
                    "【候选标的】五粮液 / 000858\n"
                    "【材料说明】以下为本次全部依据；未列出的指标视为未提供，禁止编造。\n"
                    "请先输出 <selection_draft>…</selection_draft>，再输出正式报告各节。\n"
                    "\n"
                    "【用户总仓】100000 元（请据此估算建议仓位，并与可用资金对比）\n"
                    "【试探仓对照】可按总仓约 5% 粗算 ≈ 5000.00 元，仅作资金充足/不足判定的参照，最终比例仍由你评估给出。\n"
                    "\n"
                    "【现有持仓与资金占用】\n"
                    "- 贵州茅台/600519：股数 10，成本 1500.5，现价 1650.00，占用约 16500.00 元，今日 +100.00，持仓 +1495.00\n"
                    "- 平安银行/000001：股数 1000，成本 12.5，现价 —，占用约 12500.00 元，今日 0.00，持仓 0.00\n"
                    "  总仓 100000 元；已用市值/成本占用约 29000.00 元；可用资金约 71000.00 元\n"
                    "  状态：候选标的当前未持有。\n"
                    "\n"
                    "【候选标的行情】\n"
                    "- 名称/代码：五粮液 / 000858\n"
                    "  现价 130.50，昨收 128.00，今开 129.00，最高 131.00，最低 127.50，成交量 250000，成交额 3250000000.00，涨跌幅 +1.95%\n"
                    "\n"
                    "【联网补充】本次未拉取到估值/资金流/均线/财务/新闻。\n"
                    "\n"
                    "【输出要求】严格按系统提示中的章节标题输出；先草稿后正文；资金偏紧/不足时必须含「现有仓位优化建议」；综合部分必须含短期建议与长期建议；文末附免责声明。\n"));
    }

    void pick_prompt_variants()
    {
        FixedClock clock(june_morning());
        const PositionPnL bare = position("000858", "", 0, 0.0, {}, {});

        const QString three = build_pick_prompt(bare, {}, 300000.0, {}).user_content;
        QVERIFY(three.contains(QStringLiteral("【候选标的】— / 000858\n")));
        QVERIFY(three.contains(QStringLiteral("【用户总仓】300000 元（")));
        // 5% of 300000. Both amounts must be written out in full digits, which the round numbers
        // here and below check, as a short general number format could turn 1000000 into 1e+06.
        QVERIFY(three.contains(QStringLiteral("≈ 15000.00 元，")));

        const QString million = build_pick_prompt(bare, {}, 1000000.0, {}).user_content;
        QVERIFY(million.contains(QStringLiteral("【用户总仓】1000000 元（")));
        QVERIFY(million.contains(QStringLiteral("≈ 50000.00 元，")));

        // A capital of 0 must read exactly like a missing one; otherwise the prompt would offer a
        // trial position of 0 yuan.
        for (const std::optional<double>& none : {std::optional<double>(), std::optional<double>(0.0)}) {
            const QString text = build_pick_prompt(bare, {}, none, {}).user_content;
            QVERIFY(
                text.contains(QStringLiteral("\n\n【用户总仓】未填写（仅给占总仓比例建议；调仓金额只能定性）\n\n"
                                             "【现有持仓与资金占用】\n  （当前无持仓快照）\n\n【候选标的行情】\n"
                                             "- 名称/代码：— / 000858\n  行情：暂无\n\n【联网补充】")));
            QVERIFY(!text.contains(QStringLiteral("试探仓")));
        }

        const MarketEnrichment e = some_enrichment();
        const QString enriched = build_pick_prompt(bare, e, {}, {}).user_content;
        // The enrichment block supplies its own final line break, so a single one more makes the
        // empty line before the output requirements.
        QVERIFY(enriched.contains(QStringLiteral("  行情：暂无\n\n") + format_enrichment_block(e) +
                                  QStringLiteral("\n【输出要求】")));
    }

    // The ST warning belongs to the quote branch: without a quote there is none.
    void pick_st_line_data()
    {
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<bool>("warned");
        QTest::newRow("quoted ST candidate") << true << true;
        QTest::newRow("ST candidate without quote") << false << false;
    }
    void pick_st_line()
    {
        QFETCH(bool, quoted);
        QFETCH(bool, warned);
        FixedClock clock(june_morning());
        const std::optional<Quote> q = quoted ? std::optional<Quote>(quote("600518", "*ST康美", 2.0)) : std::nullopt;
        const PositionPnL candidate = position("600518", "*ST康美", 0, 0.0, {}, q);
        const QString text = build_pick_prompt(candidate, {}, {}, {}).user_content;
        QCOMPARE(text.contains(QStringLiteral("  标记：名称含 ST，须强化退市/交易限制/流动性风险，并压低仓位上限\n")),
                 warned);
    }

    // --- portfolio --------------------------------------------------------------------------

    void portfolio_prompt_golden()
    {
        FixedClock clock(june_morning());
        // The values are 165000, 10000, 10000 and, at cost for lack of a quote, 200 x 150 = 30000,
        // in all 215000 against a cost of 207500. Counting by the stored results gives one winner,
        // two losers and one flat position. Price against cost marks two deep losses: 10.0 / 12.5
        // is -20.0% and 2.0 / 3.0 is -33.3%.
        const QList<PositionPnL> positions = {
            position("600519", "贵州茅台", 100, 1500.0, {}, quote("600519", "贵州茅台", 1650.0), 1000.0, 15000.0),
            position("000001", "平安银行", 1000, 12.5, {}, quote("000001", "平安银行", 10.0), -100.0, -2500.0),
            position("600518", "*ST康美", 5000, 3.0, {}, quote("600518", "*ST康美", 2.0), -500.0, -5000.0),
            position("000858", "五粮液", 200, 150.0, QStringLiteral("2025-01-02"), {}, 0.0, 0.0),
        };
        const AccountSnapshot snapshot = snapshot_of(positions, 400.0, 7500.0, QStringLiteral("10:29:57"));
        // With 220000 in total, 5000 is left, about 2.3%, so the hint about a full position
        // appears. Shares are taken of the capital and not of the holdings: 165000 is 75.0%, the
        // three largest come to 205000 or 93.2%, and the ST value of 10000 is 4.5%. The overall
        // 7500 is set against cost, 7500 / 207500 = +3.61%.
        const PromptPair p = build_portfolio_prompt(snapshot, 220000.0);
        QCOMPARE(p.system_prompt, PORTFOLIO_SYSTEM_PROMPT);
        QStringList blocks;
        // The details follow the order of the snapshot, not the order by value used for the
        // concentration line.
        for (const PositionPnL& pos : positions)
            blocks << _pos_block(pos);
        QCOMPARE(
            p.user_content,
            june_now_line() +
                QStringLiteral(
                    "【任务】请按「组合风控」模板做整仓总评（集中度、盈亏结构、风险暴露、调仓空间）。\n"
                    "【材料说明】以下为本次全部依据；未列出的指标视为未提供，禁止编造。\n"
                    "请先输出 <portfolio_draft>…</portfolio_draft>，再输出正式报告各节。\n"
                    "说明：本材料不含指数行情；勿判断跑赢/跑输大盘。板块归属若未给出勿编造。\n"
                    "\n"
                    "【用户总仓】220000 元（来源：本地配置）\n"
                    "【资金占用】持仓市值约 215000.00 元；成本占用约 207500.00 元；可用资金约 5000.00 元（总仓 − 持仓市值；负值表示市值已超总仓配置）\n"
                    "【满仓提示】可用资金 < 总仓 5%，调仓需先减后加。\n"
                    "【账户快照】持仓只数 4；今日盈亏 +400.00；持仓盈亏 +7500.00（相对成本约 +3.61%）；行情刷新：10:29:57\n"
                    "【盈亏分布预计算】盈利 1 只 / 亏损 2 只 / 平盘 1 只；最大贡献 贵州茅台（+15000.00）；最大拖累 *ST康美（-5000.00）\n"
                    "【集中度预计算】相对总仓：最大单票 贵州茅台 市值约 165000.00 元（75.0%）；前3大合计约 205000.00 元（93.2%）\n"
                    "【深套标记】平安银行(-20.0%), *ST康美(-33.3%)\n"
                    "【ST 市值】约 10000.00 元，约占总仓 4.5%\n"
                    "【结构性分歧线索】组合整体持仓浮盈，但存在深套股（正式报告须写「⚡结构性分歧提示」）。\n"
                    "\n"
                    "【各股持仓明细】\n") +
                blocks.join(u'\n') +
                QStringLiteral(
                    "\n"
                    "\n"
                    "【输出要求】先草稿后正文；严格按系统提示章节标题；无指数数据勿比较大盘；无板块信息勿编造；文末附免责声明。\n"));
    }

    // Privacy mode hides amounts on screen only: what is sent to the model keeps them.
    void prompts_ignore_privacy_mode()
    {
        FixedClock clock(june_morning());
        const QList<PositionPnL> positions = {
            position("600519", "贵州茅台", 100, 1500.0, {}, quote("600519", "贵州茅台", 1650.0), 1000.0, 15000.0),
        };
        const AccountSnapshot snapshot = snapshot_of(positions, 1000.0, 15000.0, QStringLiteral("10:29:57"));
        // One call covers the three builders, so the same inputs are used before and after the
        // switch, and the fixed clock keeps the time line from differing.
        const auto all_prompts = [&] {
            return QStringList{build_portfolio_prompt(snapshot, 220000.0).user_content,
                               build_single_prompt(positions.front(), std::nullopt).user_content,
                               build_pick_prompt(positions.front(), std::nullopt, 100000.0, snapshot).user_content};
        };
        const QStringList shown = all_prompts();
        set_amounts_hidden(true);
        // The switch outlives this test. The guard resets it even when a comparison below fails
        // and leaves the slot early; otherwise later tests would run with hidden amounts.
        const auto restore = qScopeGuard([] { set_amounts_hidden(false); });
        const QStringList hidden = all_prompts();
        QCOMPARE(hidden, shown);
        QVERIFY(!hidden.join(u'\n').contains(QStringLiteral("****")));
    }

    void portfolio_one_position()
    {
        FixedClock clock(june_morning());
        const AccountSnapshot s = snapshot_of({position("600519", "贵州茅台", 100, 1500.0, {},
                                                        quote("600519", "贵州茅台", 1650.0), 1000.0, 15000.0)},
                                              1000.0, 15000.0);
        const QString text = build_portfolio_prompt(s, 200000.0).user_content;
        // The label counts the positions really included, so a single holding gives 前1大 and not
        // 前3大. Its share is 165000 / 200000 = 82.5%.
        QVERIFY(
            text.contains(QStringLiteral("【集中度预计算】相对总仓：最大单票 贵州茅台 市值约 165000.00 元（82.5%）；"
                                         "前1大合计约 165000.00 元（82.5%）\n")));
        // The only position is both best and worst, even with a gain; the line for the largest
        // drag does not require a loss.
        QVERIFY(text.contains(QStringLiteral("最大贡献 贵州茅台（+15000.00）；最大拖累 贵州茅台（+15000.00）\n")));
        QVERIFY(text.contains(QStringLiteral("；行情刷新：—\n")));
    }

    void portfolio_equal_values_keep_snapshot_order()
    {
        FixedClock clock(june_morning());
        // The codes are in descending order on purpose of the check: with equal values and results
        // the first in the snapshot must win, and sorting by code would put 甲 first.
        const AccountSnapshot s =
            snapshot_of({position("000002", "乙", 100, 10.0, {}, {}), position("000001", "甲", 100, 10.0, {}, {})});
        const QString text = build_portfolio_prompt(s, {}).user_content;
        // Without a capital the shares refer to the sum of the holdings, so the label changes and
        // the positions here add up to 100.0%.
        QVERIFY(
            text.contains(QStringLiteral("【集中度预计算】相对持仓市值合计：最大单票 乙 市值约 1000.00 元（50.0%）；"
                                         "前2大合计约 2000.00 元（100.0%）\n")));
        QVERIFY(text.contains(QStringLiteral("最大贡献 乙（0.00）；最大拖累 乙（0.00）")));
    }

    void portfolio_without_capital_and_values()
    {
        FixedClock clock(june_morning());
        const AccountSnapshot s =
            snapshot_of({position("000001", "", 0, 0.0, {}, {}), position("000002", "万科A", 100, 0.0, {}, {})});
        for (const std::optional<double>& none : {std::optional<double>(), std::optional<double>(0.0)}) {
            const QString text = build_portfolio_prompt(s, none).user_content;
            // Value and cost are both 0, so the shares must come out as 0.0% and the percentage
            // against cost is left out instead of dividing by zero. The position without a name
            // appears under its code.
            QVERIFY(text.contains(QStringLiteral(
                "\n\n【用户总仓】未填写（集中度按「持仓市值合计」估算；可用资金只能定性）\n"
                "【资金占用】持仓市值约 0.00 元；成本占用约 0.00 元\n"
                "【账户快照】持仓只数 2；今日盈亏 0.00；持仓盈亏 0.00；行情刷新：—\n"
                "【盈亏分布预计算】盈利 0 只 / 亏损 0 只 / 平盘 2 只；最大贡献 000001（0.00）；最大拖累 000001（0.00）\n"
                "【集中度预计算】相对持仓市值合计：最大单票 000001 市值约 0.00 元（0.0%）；前2大合计约 0.00 元（0.0%）\n"
                "\n【各股持仓明细】\n")));
        }
    }

    void portfolio_deep_loss_data()
    {
        QTest::addColumn<double>("price");  // cost is 100
        QTest::addColumn<double>("total_pnl");
        QTest::addColumn<QString>("deep_line");  // empty: none
        QTest::addColumn<bool>("structural");
        // With a cost of 100 the price gives the gap directly: 80.0 is -20.0% and counts as deep,
        // while 80.01 is -19.99% and does not.
        QTest::newRow("exactly -20 with overall gain") << 80.0 << 100.0 << "【深套标记】乙(-20.0%)\n" << true;
        QTest::newRow("-19.99 is not deep") << 80.01 << 100.0 << "" << false;
        // The hint about a split needs a deep loss and an overall result above 0, so exactly 0
        // gives the deep mark alone.
        QTest::newRow("overall pnl exactly 0") << 70.0 << 0.0 << "【深套标记】乙(-30.0%)\n" << false;
        QTest::newRow("overall loss") << 70.0 << -1.0 << "【深套标记】乙(-30.0%)\n" << false;
    }
    void portfolio_deep_loss()
    {
        QFETCH(double, price);
        QFETCH(double, total_pnl);
        QFETCH(QString, deep_line);
        QFETCH(bool, structural);
        FixedClock clock(june_morning());
        // Both positions keep a stored result of 0, so the deep mark can only come from price
        // against cost, and the hint only from the total in the snapshot.
        const AccountSnapshot s = snapshot_of({position("000001", "甲", 100, 10.0, {}, quote("000001", "甲", 20.0)),
                                               position("000002", "乙", 100, 100.0, {}, quote("000002", "乙", price))},
                                              0.0, total_pnl);
        const QString text = build_portfolio_prompt(s, {}).user_content;
        QCOMPARE(text.contains(QStringLiteral("【深套标记】")), !deep_line.isEmpty());
        if (!deep_line.isEmpty())
            QVERIFY(text.contains(deep_line));
        QCOMPARE(text.contains(QStringLiteral("【结构性分歧线索】")), structural);
    }

    void portfolio_empty()
    {
        FixedClock clock(june_morning());
        const PromptPair p = build_portfolio_prompt(AccountSnapshot{}, 100000.0);
        QCOMPARE(p.system_prompt, PORTFOLIO_SYSTEM_PROMPT);
        // An empty snapshot ends after the time lines and one sentence with no final line break.
        // The capital is ignored, but the system prompt stays the same.
        QCOMPARE(p.user_content, june_now_line() + QStringLiteral("当前没有任何持仓，请提示用户先在设置中配置账户。"));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_GUILESS_MAIN(TestAiPrompt)
#include "tst_ai_prompt.moc"
