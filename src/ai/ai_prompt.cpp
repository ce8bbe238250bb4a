/*
 * Turns positions, quotes, market enrichment and the user's capital into the prompts for a single
 * stock, a buying candidate and the whole portfolio. Each builder pairs a fixed system prompt with
 * a user text that opens with the analysis time and the report periods to expect, then adds the
 * task and the data blocks. Totals, shares, gaps to cost and rankings are worked out here and
 * written as finished text, and missing data is mostly named as missing. Nothing is kept between
 * calls; apart from the arguments, the result depends on the local clock.
 */
#include "ai/ai_prompt.h"

#include "holdings/position_columns.h"

#include "ai/ai_system_prompts.h"
#include "models/clock.h"
#include "models/formatting.h"
#include "market/market_enrich_text.h"
#include "models/number_text.h"

#include <QStringList>
#include <algorithm>
#include <numeric>
#include <vector>

namespace zorvane {
namespace {

const QString DASH = QStringLiteral("—");
const QChar IDEOGRAPHIC_SPACE(0x3000);

QString fixed2(double value)
{
    return fixed_text(value, 2);
}

// A capital of 0 or below (or not a number) means the user did not fill it in.
std::optional<double> given_capital(const std::optional<double>& capital)
{
    // The comparison is false for NaN too, so this one test covers an absent, zero, negative or
    // NaN capital. Later code may divide by the result without another check.
    if (capital && *capital > 0)
        return capital;
    return std::nullopt;
}

QString name_or(const PositionPnL& pos, const QString& fallback)
{
    const QString name = pos.name();
    return name.isEmpty() ? fallback : name;
}

// ST and *ST stocks carry delisting risk and a tighter daily price limit.
bool is_st_name(const QString& name)
{
    // A substring test on the upper-cased name: "*ST" and lower-case "st" match, and so does any
    // name with these two letters side by side.
    return name.toUpper().contains(QStringLiteral("ST"));
}

bool is_st_position(const PositionPnL& pos)
{
    // The name shown and the name stored with the holding may differ, so a mark in either one is
    // enough.
    return is_st_name(pos.name()) || is_st_name(pos.holding.name);
}

std::optional<double> gap_to_cost(const PositionPnL& pos)
{
    if (!pos.quote || pos.quote->price <= 0 || pos.holding.cost_price <= 0)
        return std::nullopt;
    return (pos.quote->price - pos.holding.cost_price) / pos.holding.cost_price * 100.0;
}

// One run of text without indent or line end; callers put their own prefix before it and may
// append further fields.
QString quote_figures(const Quote& q)
{
    return QStringLiteral("现价 ") + fixed2(q.price) + QStringLiteral("，昨收 ") + fixed2(q.prev_close) +
           QStringLiteral("，今开 ") + fixed2(q.open) + QStringLiteral("，最高 ") + fixed2(q.high) +
           QStringLiteral("，最低 ") + fixed2(q.low) + QStringLiteral("，成交量 ") + QString::number(q.volume) +
           QStringLiteral("，成交额 ") + fixed2(q.amount);
}

// Accepts "2024-03-05", "2024/03/05" and "20240305"; a date without padding such as "2024-3-5"
// gives nothing. The text is taken by value because the slashes are replaced in it.
std::optional<QDate> read_buy_date(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    // Compares with '0' to '9' directly, so full-width digits are refused. `at` needs valid
    // positions, which is why both conditions below test the size first.
    const auto digits_at = [&text](std::initializer_list<int> positions) {
        return std::all_of(positions.begin(), positions.end(),
                           [&text](int i) { return text.at(i) >= u'0' && text.at(i) <= u'9'; });
    };
    int year = 0, month = 0, day = 0;
    if (text.size() == 10 && text.at(4) == u'-' && text.at(7) == u'-' && digits_at({0, 1, 2, 3, 5, 6, 8, 9})) {
        year = text.left(4).toInt();
        month = text.mid(5, 2).toInt();
        day = text.mid(8, 2).toInt();
    } else if (text.size() == 8 && digits_at({0, 1, 2, 3, 4, 5, 6, 7})) {
        year = text.left(4).toInt();
        month = text.mid(4, 2).toInt();
        day = text.mid(6, 2).toInt();
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    // The digits may still name no real day: "2023-02-30" passes the pattern and is dropped here.
    if (year < 1 || !date.isValid())
        return std::nullopt;
    return date;
}

}  // namespace

// --- Single stock -------------------------------------------------------------------------

bool _in_a_share_session(const QDateTime& now)
{
    const int weekday = now.date().dayOfWeek();
    if (weekday == Qt::Saturday || weekday == Qt::Sunday)
        return false;
    const QTime t = now.time();
    // Both ends are inclusive and the midday break counts as inside. Only the weekday and the
    // clock time decide, and `now` is used as given, without converting its time zone.
    return t >= QTime(9, 15, 0) && t <= QTime(15, 0, 0);
}

QString _filing_freshness_hint(const std::optional<QDateTime>& now)
{
    const QDate date = (now ? *now : now_local()).date();
    const int y = date.year();
    // Month and day packed into one number that sorts like the calendar: 30 April becomes 430 and
    // 20 October 1020. The limits below are written in the same form.
    const int md = date.month() * 100 + date.day();
    const QString year = QString::number(y);
    const QString last_year = QString::number(y - 1);

    // Listed companies publish the annual and first-quarter reports by 30 April, the
    // interim report by 31 August and the third-quarter report by 31 October; late in
    // each window the next period may or may not be out yet.
    QString due;
    QString next;  // the period that may appear during the switching window
    // The branches must stay in date order, since each one relies on the earlier ones having taken
    // the earlier dates. For 20 April 2025, md is 420: `due` names the third-quarter report of
    // 2024 or its annual report, and as 420 >= 415, `next` names the first-quarter report of 2025.
    if (md <= 430) {
        due = last_year + QStringLiteral("年三季报（或已披露的") + last_year + QStringLiteral("年年报）");
        if (md >= 415)
            next = year + QStringLiteral("年一季报");
    } else if (md <= 831) {
        due = year + QStringLiteral("年一季报");
        if (md >= 820)
            next = year + QStringLiteral("年中报");
    } else if (md <= 1031) {
        due = year + QStringLiteral("年中报");
        if (md >= 1020)
            next = year + QStringLiteral("年三季报");
    } else {
        due = year + QStringLiteral("年三季报");
    }

    QString out =
        QStringLiteral("【财报时效参照】按分析日，当前应已可用的最新报告期约为：") + due + QStringLiteral("。\n") +
        QStringLiteral(
            "一季报/中报/三季报在对应披露窗口内属正常可用；禁止因「一季报在7月使用」等正常披露周期判定滞后。\n");
    // `next` is filled only in the last days before a deadline, so for the rest of the year this
    // paragraph is left out.
    if (!next.isEmpty())
        out += QStringLiteral("【报告期切换窗口】临近披露截止；若材料仍为上一期而") + next +
               QStringLiteral("尚未出现在材料中，注明切换中即可，不视为异常滞后。\n");
    return out;
}

QString _now_line()
{
    // The clock is read once, so that the stamp, the session label and the filing hint describe
    // the same moment even when the call falls on midnight or the end of a session.
    const QDateTime now = now_local();
    const QDate d = now.date();
    const QTime t = now.time();
    const QString stamp = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                                            t.minute(), t.second());
    const QString session =
        _in_a_share_session(now) ? QStringLiteral("交易时段内（含竞价粗判）") : QStringLiteral("非交易时段");
    return QStringLiteral("【分析时刻】") + stamp + QStringLiteral("（本地时间，") + session + QStringLiteral("）\n") +
           _filing_freshness_hint(now);
}

std::optional<qint64> _hold_days(const std::optional<QString>& bought_date, const std::optional<QDate>& today)
{
    // An unset date and an empty one are treated alike; text that read_buy_date can't read also
    // ends without a result, and _pos_block then leaves out the line with the days.
    if (!bought_date || bought_date->isEmpty())
        return std::nullopt;
    const std::optional<QDate> bought = read_buy_date(*bought_date);
    if (!bought)
        return std::nullopt;
    const QDate until = today ? *today : today_local();
    // Counts calendar days, not trading days: from 1 March to 11 March is 10, and a purchase today
    // gives 0. A buy date in the future would give a negative number and is held at 0.
    return std::max<qint64>(0, bought->daysTo(until));
}

// Exactly -20 is already 深套, while exactly -5 and exactly 5 still count as 靠近成本; -12 gives 浅套. The
// limits are repeated in the legend that _pos_block prints, and the -20 also in
// build_portfolio_prompt, so a change must reach all three.
std::optional<QString> _holding_state(const std::optional<double>& gap_pct)
{
    if (!gap_pct)
        return std::nullopt;
    const double gap = *gap_pct;
    if (gap <= -20)
        return QStringLiteral("深套");
    if (gap < -5)
        return QStringLiteral("浅套");
    if (gap <= 5)
        return QStringLiteral("靠近成本");
    return QStringLiteral("浮盈");
}

// The block for one position, shared by the single-stock and portfolio prompts. Lines that depend
// on a known buy date or gap drop out when it is missing, whereas a missing quote is stated. The
// text has no final line end, so callers add one or join blocks with it.
QString _pos_block(const PositionPnL& pos)
{
    const Holding& h = pos.holding;
    const std::optional<qint64> days = _hold_days(h.bought_date);
    const std::optional<double> gap = gap_to_cost(pos);
    const std::optional<QString> state = _holding_state(gap);
    const QString indent = QStringLiteral("  ");

    QStringList lines;
    lines << QStringLiteral("- 名称/代码：") + name_or(pos, DASH) + QStringLiteral(" / ") + h.code;
    lines << indent + QStringLiteral("数量：") + QString::number(h.quantity) + IDEOGRAPHIC_SPACE +
                 QStringLiteral("成本：") + plain_decimal_text(h.cost_price) + IDEOGRAPHIC_SPACE +
                 QStringLiteral("买入日：") +
                 (h.bought_date && !h.bought_date->isEmpty() ? *h.bought_date : QStringLiteral("未填"));
    if (days)
        lines << indent + QStringLiteral("持仓天数：") + QString::number(*days) +
                     QStringLiteral(" 天（按买入日→分析日自然日）");
    if (gap)
        lines << indent + QStringLiteral("现价相对成本：") + fixed_text(*gap, 2, true) + QStringLiteral("%");
    if (state)
        lines << indent + QStringLiteral("持仓状态：") + *state +
                     QStringLiteral("（深套≤-20% / 浅套-20%～-5% / 靠近成本-5%～+5% / 浮盈>+5%）");
    lines << indent + QStringLiteral("今日盈亏：") + format_pnl(pos.today_pnl) + IDEOGRAPHIC_SPACE +
                 QStringLiteral("持仓盈亏：") + format_pnl(pos.position_pnl);
    // The change in percent is shown only with a quote; otherwise a dash keeps a default number
    // from reading as a real 0% move.
    lines << indent + QStringLiteral("涨跌幅：") + (pos.quote ? format_pct(pos.change_pct) : DASH);
    if (is_st_position(pos))
        lines << indent + QStringLiteral("标记：名称含 ST，请强化退市与异常波动风险提示");
    if (pos.quote) {
        lines << indent + QStringLiteral("行情：") + quote_figures(*pos.quote);
        if (h.is_bought_today())
            lines << indent + QStringLiteral("备注：今日买入，今日盈亏按成本计算");
    } else {
        lines << indent + QStringLiteral("行情：暂无");
    }
    return lines.join(QLatin1Char('\n'));
}

PromptPair build_single_prompt(const PositionPnL& pos, const std::optional<MarketEnrichment>& enrich)
{
    const QString name = name_or(pos, DASH);
    const QString code = pos.holding.code;
    QString text = _now_line();
    text += QStringLiteral("请对 【") + name + QStringLiteral(" / ") + code + QStringLiteral("】 进行全面分析。\n");
    text += QStringLiteral("说明：下列本地持仓与联网补充为本次全部依据；未列出的指标视为未提供。\n");
    text += QStringLiteral("请先输出 <analysis_draft>…</analysis_draft>，再输出正式报告各节。\n");
    text += QStringLiteral("【本地行情/持仓快照（用户购买数据）】\n") + _pos_block(pos) + QLatin1Char('\n');
    // The absence of enrichment is written out, in keeping with the sentence above that tells the
    // model to treat unlisted figures as not provided.
    if (enrich)
        text += format_enrichment_block(*enrich);
    else
        text += QStringLiteral("【联网补充】本次未拉取到估值/资金流/均线/新闻。\n");
    return {SINGLE_STOCK_SYSTEM_PROMPT, text};
}

// --- Pick ---------------------------------------------------------------------------------

double _market_value(const PositionPnL& pos)
{
    // Without a price the candidate's block counts what was paid.
    return pos.price() > 0 ? *position_market_value(pos) : pos.holding.cost_price * double(pos.holding.quantity);
}

// Lists each holding with the money it ties up, then compares the sum with the capital.
// `pick_code` marks the candidate's own row, so that the model discusses adding to a position
// instead of opening one.
QString _pick_holdings_block(const std::optional<AccountSnapshot>& snapshot, const QString& pick_code,
                             const std::optional<double>& total_capital)
{
    const std::optional<double> capital = given_capital(total_capital);
    QString out = QStringLiteral("【现有持仓与资金占用】\n");
    // No snapshot and a snapshot without positions read the same: nothing is used, and a given
    // capital is wholly available.
    if (!snapshot || snapshot->positions.isEmpty()) {
        out += QStringLiteral("  （当前无持仓快照）\n");
        if (capital)
            out += QStringLiteral("  总仓 ") + plain_decimal_text(*capital) + QStringLiteral(" 元；已用 0；可用约 ") +
                   plain_decimal_text(*capital) + QStringLiteral(" 元\n");
        return out;
    }

    double used = 0.0;
    bool candidate_held = false;
    for (const PositionPnL& pos : snapshot->positions) {
        const bool is_candidate = pos.holding.code == pick_code;
        // The flag is carried over with `||`, so that rows after the candidate's don't reset it;
        // it chooses the closing status line. Codes must match exactly.
        candidate_held = candidate_held || is_candidate;
        const double value = _market_value(pos);
        // Adds the same value that the row prints, so the total agrees with the rows apart from
        // rounding. A position without a price enters at its cost.
        used += value;
        out += QStringLiteral("- ") + name_or(pos, pos.holding.code) + QStringLiteral("/") + pos.holding.code +
               (is_candidate ? QStringLiteral("【即本次候选，已持有→按加仓讨论】") : QString()) +
               QStringLiteral("：股数 ") + QString::number(pos.holding.quantity) + QStringLiteral("，成本 ") +
               plain_decimal_text(pos.holding.cost_price) + QStringLiteral("，现价 ") +
               (pos.price() > 0 ? fixed2(pos.price()) : DASH) + QStringLiteral("，占用约 ") + fixed2(value) +
               QStringLiteral(" 元，今日 ") + format_pnl(pos.today_pnl) + QStringLiteral("，持仓 ") +
               format_pnl(pos.position_pnl) + QLatin1Char('\n');
    }

    if (capital) {
        // May be negative, and then both notes below appear. With a capital of 100000 and 97000
        // used, 3000 is left, which is under the 5000 limit, so only the hint about tight funds is
        // added.
        const double available = *capital - used;
        out += QStringLiteral("  总仓 ") + plain_decimal_text(*capital) + QStringLiteral(" 元；已用市值/成本占用约 ") +
               fixed2(used) + QStringLiteral(" 元；可用资金约 ") + fixed2(available) + QStringLiteral(" 元");
        if (available < 0)
            out += QStringLiteral("（已用超过总仓，按满仓/超配理解）");
        out += QLatin1Char('\n');
        if (available < *capital * 0.05)
            out += QStringLiteral(
                "  资金提示：可用资金偏紧；若建议买入金额高于可用资金，必须给出「现有仓位优化/调仓腾挪」方案。\n");
    } else {
        out +=
            QStringLiteral("  已用占用约 ") + fixed2(used) + QStringLiteral(" 元；总仓未填写，无法精确算可用资金。\n");
    }
    out += candidate_held ? QStringLiteral("  状态：候选标的已在持仓中，请重点评估加仓与否及加仓资金来源。\n")
                          : QStringLiteral("  状态：候选标的当前未持有。\n");
    return out;
}

PromptPair build_pick_prompt(const PositionPnL& pos, const std::optional<MarketEnrichment>& enrich,
                             const std::optional<double>& total_capital, const std::optional<AccountSnapshot>& snapshot)
{
    const std::optional<double> capital = given_capital(total_capital);
    const QString name = name_or(pos, DASH);
    const QString code = pos.holding.code;

    QString text = _now_line();
    text += QStringLiteral(
        "【任务】请按「选股建议」模板，对下列候选标的做研究；并结合总仓与现有持仓，判断资金是否够买，不够则给出调仓/加仓优化思路。\n");
    text += QStringLiteral("【候选标的】") + name + QStringLiteral(" / ") + code + QLatin1Char('\n');
    text += QStringLiteral("【材料说明】以下为本次全部依据；未列出的指标视为未提供，禁止编造。\n");
    text += QStringLiteral("请先输出 <selection_draft>…</selection_draft>，再输出正式报告各节。\n\n");
    if (capital) {
        text += QStringLiteral("【用户总仓】") + plain_decimal_text(*capital) +
                QStringLiteral(" 元（请据此估算建议仓位，并与可用资金对比）\n");
        // A reference amount of 5% of the capital, 10000 for 200000. The block of holdings uses
        // the same 5% as its limit for tight funds.
        text += QStringLiteral("【试探仓对照】可按总仓约 5% 粗算 ≈ ") + fixed2(*capital * 0.05) +
                QStringLiteral(" 元，仅作资金充足/不足判定的参照，最终比例仍由你评估给出。\n\n");
    } else {
        text += QStringLiteral("【用户总仓】未填写（仅给占总仓比例建议；调仓金额只能定性）\n\n");
    }
    // The block already ends its last line, so this extra line end leaves an empty line before the
    // next section.
    text += _pick_holdings_block(snapshot, code, capital) + QLatin1Char('\n');
    text += QStringLiteral("【候选标的行情】\n");
    text += QStringLiteral("- 名称/代码：") + name + QStringLiteral(" / ") + code + QLatin1Char('\n');
    if (pos.quote) {
        text += QStringLiteral("  ") + quote_figures(*pos.quote) + QStringLiteral("，涨跌幅 ") +
                format_pct(pos.change_pct) + QLatin1Char('\n');
        if (is_st_name(name))
            text += QStringLiteral("  标记：名称含 ST，须强化退市/交易限制/流动性风险，并压低仓位上限\n");
    } else {
        text += QStringLiteral("  行情：暂无\n");
    }
    if (enrich)
        text += QLatin1Char('\n') + format_enrichment_block(*enrich);
    else
        text += QStringLiteral("\n【联网补充】本次未拉取到估值/资金流/均线/财务/新闻。\n");
    text += QStringLiteral(
        "\n【输出要求】严格按系统提示中的章节标题输出；先草稿后正文；资金偏紧/不足时必须含「现有仓位优化建议」；综合部分必须含短期建议与长期建议；文末附免责声明。\n");
    return {PICK_STOCK_SYSTEM_PROMPT, text};
}

// --- Portfolio ----------------------------------------------------------------------------

double _portfolio_market_value(const PositionPnL& pos)
{
    // Unlike _market_value, this never counts a quantity or cost of 0 or below, so such a row adds
    // 0 instead of lowering the total and distorting the shares.
    if (pos.holding.quantity <= 0)
        return 0.0;
    if (pos.quote && pos.quote->price > 0)
        return *position_market_value(pos);
    if (pos.holding.cost_price > 0)
        return pos.holding.cost_price * double(pos.holding.quantity);
    return 0.0;
}

PromptPair build_portfolio_prompt(const AccountSnapshot& snapshot, const std::optional<double>& total_capital)
{
    const QList<PositionPnL>& positions = snapshot.positions;
    // Besides giving an empty account its own text, this return protects the code below, which
    // reads the first ranked entry and position 0 without checking.
    if (positions.isEmpty())
        return {PORTFOLIO_SYSTEM_PROMPT,
                _now_line() + QStringLiteral("当前没有任何持仓，请提示用户先在设置中配置账户。")};

    const std::optional<double> capital = given_capital(total_capital);
    // `values[i]` belongs to `positions.at(i)`. The ranking and the ST sum both look values up by
    // that index, so every position must push exactly one entry.
    std::vector<double> values;
    double market_value = 0.0;
    double used_cost = 0.0;
    for (const PositionPnL& pos : positions) {
        values.push_back(_portfolio_market_value(pos));
        market_value += values.back();
        // Quantity and cost are each held at 0 or above, so that a negative entry can't reduce the
        // total cost.
        used_cost += double(std::max<qint64>(pos.holding.quantity, 0)) * std::max(pos.holding.cost_price, 0.0);
    }

    // Always above 0, so the shares can be divided by it: the capital if given, else the total
    // market value, else 1 when every value is 0. A position worth 50000 is 25.0% of a capital of
    // 200000, but 62.5% of holdings worth 80000. `label` names the chosen base in the text and
    // must follow the same choice.
    const double denominator = capital ? *capital : (market_value > 0 ? market_value : 1.0);
    const QString label = capital ? QStringLiteral("总仓") : QStringLiteral("持仓市值合计");

    // Sorts indices, not positions, so the account order survives for the details at the end.
    // Values of 300, 900 and 300 give the ranking 1, 0, 2; the stable sort keeps equal values in
    // account order.
    std::vector<size_t> ranking(size_t(positions.size()));
    std::iota(ranking.begin(), ranking.end(), size_t(0));
    std::stable_sort(ranking.begin(), ranking.end(), [&values](size_t a, size_t b) { return values[a] > values[b]; });
    // With fewer than three positions the sum covers those there are, and the printed heading uses
    // this count.
    const size_t top_count = std::min<size_t>(3, ranking.size());
    double top_value = 0.0;
    for (size_t i = 0; i < top_count; ++i)
        top_value += values[ranking[i]];
    const PositionPnL& top1 = positions.at(qsizetype(ranking.front()));
    const double top1_value = values[ranking.front()];

    int winners = 0, losers = 0, flat = 0;
    // Both start at the first position and move only on a strictly better or worse result, so the
    // earliest wins a tie. In an account with losses only, the contributor is the smallest loss;
    // with a single position both name it.
    qsizetype contributor = 0, drag = 0;
    double st_value = 0.0;
    QStringList deep_losers;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const PositionPnL& pos = positions.at(i);
        if (pos.position_pnl > 0)
            ++winners;
        else if (pos.position_pnl < 0)
            ++losers;
        else
            ++flat;
        if (pos.position_pnl > positions.at(contributor).position_pnl)
            contributor = i;
        if (pos.position_pnl < positions.at(drag).position_pnl)
            drag = i;
        if (is_st_position(pos))
            st_value += values[size_t(i)];
        const std::optional<double> gap = gap_to_cost(pos);
        if (gap && *gap <= -20)
            deep_losers << name_or(pos, pos.holding.code) + QStringLiteral("(") + fixed_text(*gap, 1, true) +
                               QStringLiteral("%)");
    }
    const auto display_name = [&positions](qsizetype i) {
        return name_or(positions.at(i), positions.at(i).holding.code);
    };
    const auto share = [denominator](double value) { return fixed_text(value / denominator * 100.0, 1); };

    QString text = _now_line();
    text += QStringLiteral("【任务】请按「组合风控」模板做整仓总评（集中度、盈亏结构、风险暴露、调仓空间）。\n");
    text += QStringLiteral("【材料说明】以下为本次全部依据；未列出的指标视为未提供，禁止编造。\n");
    text += QStringLiteral("请先输出 <portfolio_draft>…</portfolio_draft>，再输出正式报告各节。\n");
    text += QStringLiteral("说明：本材料不含指数行情；勿判断跑赢/跑输大盘。板块归属若未给出勿编造。\n\n");
    if (capital) {
        // Available funds are measured against market value, not cost, as the printed text
        // explains to the model.
        const double available = *capital - market_value;
        text +=
            QStringLiteral("【用户总仓】") + plain_decimal_text(*capital) + QStringLiteral(" 元（来源：本地配置）\n");
        text += QStringLiteral("【资金占用】持仓市值约 ") + fixed2(market_value) + QStringLiteral(" 元；成本占用约 ") +
                fixed2(used_cost) + QStringLiteral(" 元；可用资金约 ") + fixed2(available) +
                QStringLiteral(" 元（总仓 − 持仓市值；负值表示市值已超总仓配置）\n");
        if (available < *capital * 0.05)
            text += QStringLiteral("【满仓提示】可用资金 < 总仓 5%，调仓需先减后加。\n");
    } else {
        text += QStringLiteral("【用户总仓】未填写（集中度按「持仓市值合计」估算；可用资金只能定性）\n");
        text += QStringLiteral("【资金占用】持仓市值约 ") + fixed2(market_value) + QStringLiteral(" 元；成本占用约 ") +
                fixed2(used_cost) + QStringLiteral(" 元\n");
    }

    text += QStringLiteral("【账户快照】持仓只数 ") + QString::number(positions.size()) +
            QStringLiteral("；今日盈亏 ") + format_pnl(snapshot.today_pnl) + QStringLiteral("；持仓盈亏 ") +
            format_pnl(snapshot.position_pnl);
    // The return is relative to the cost total, so it is left out when no position has a usable
    // cost: a result of 1200 on a cost of 10000 is 12%.
    if (used_cost > 0)
        text += QStringLiteral("（相对成本约 ") + fixed_text(snapshot.position_pnl / used_cost * 100.0, 2, true) +
                QStringLiteral("%）");
    text += QStringLiteral("；行情刷新：") + (snapshot.updated_at.isEmpty() ? DASH : snapshot.updated_at) +
            QLatin1Char('\n');

    // Only the three counts go through `arg`. The names are joined on afterwards, so a percent
    // sign in one can't be taken for a placeholder.
    text +=
        QStringLiteral("【盈亏分布预计算】盈利 %1 只 / 亏损 %2 只 / 平盘 %3 只").arg(winners).arg(losers).arg(flat) +
        QStringLiteral("；最大贡献 ") + display_name(contributor) + QStringLiteral("（") +
        format_pnl(positions.at(contributor).position_pnl) + QStringLiteral("）；最大拖累 ") + display_name(drag) +
        QStringLiteral("（") + format_pnl(positions.at(drag).position_pnl) + QStringLiteral("）\n");

    text += QStringLiteral("【集中度预计算】相对") + label + QStringLiteral("：最大单票 ") +
            name_or(top1, top1.holding.code) + QStringLiteral(" 市值约 ") + fixed2(top1_value) +
            QStringLiteral(" 元（") + share(top1_value) + QStringLiteral("%）；前") + QString::number(top_count) +
            QStringLiteral("大合计约 ") + fixed2(top_value) + QStringLiteral(" 元（") + share(top_value) +
            QStringLiteral("%）\n");

    if (!deep_losers.isEmpty())
        text += QStringLiteral("【深套标记】") + deep_losers.join(QStringLiteral(", ")) + QLatin1Char('\n');
    if (st_value > 0)
        text += QStringLiteral("【ST 市值】约 ") + fixed2(st_value) + QStringLiteral(" 元，约占") + label +
                QLatin1Char(' ') + share(st_value) + QStringLiteral("%\n");
    // A gain on the whole can hide a single heavy loss, so this line appears only when the account
    // is in profit and at least one position is 20% or more below cost.
    if (snapshot.position_pnl > 0 && !deep_losers.isEmpty())
        text +=
            QStringLiteral("【结构性分歧线索】组合整体持仓浮盈，但存在深套股（正式报告须写「⚡结构性分歧提示」）。\n");

    text += QStringLiteral("\n【各股持仓明细】\n");
    QStringList blocks;
    for (const PositionPnL& pos : positions)
        blocks << _pos_block(pos);
    text += blocks.join(QLatin1Char('\n'));
    text += QStringLiteral(
        "\n\n【输出要求】先草稿后正文；严格按系统提示章节标题；无指数数据勿比较大盘；无板块信息勿编造；文末附免责声明。\n");
    return {PORTFOLIO_SYSTEM_PROMPT, text};
}

}  // namespace zorvane
