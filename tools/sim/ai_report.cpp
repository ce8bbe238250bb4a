/*
 * Writes the simulated analyst's answer as Markdown, from nothing but the request's text.
 * analysis_answer settles the kind, has the facts read once and hands them to one of three report
 * builders. The single-stock and pick builders first turn facts into ratings, let weigh merge
 * these into a score and a conflict note, and then print both; the portfolio builder chooses its
 * ratings directly. Each report is a tagged draft block, then sections that mostly close with a
 * rating line, then a fixed closing sentence. Facts are not changed on the way, and equal input
 * gives equal text.
 */
#include "ai_report.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>

namespace zorvane::sim {
namespace {

const QString CLOSING = QStringLiteral("**以上内容由 AI 生成，仅供参考，不构成投资建议。**");

// One dimension's judgement. The word and the confidence, in percent, are printed; the score feeds
// weigh and the advice thresholds. A score of 50 is neutral, and weigh reads the direction from
// the side of 50 it lies on.
struct Rating {
    QString word;
    int confidence = 50;
    int score = 50;  // the rating as a 0-100 score for the weighting
};

// Stands between almost every text fact and a template, so that an empty field is printed as not
// provided instead of leaving a hole in the sentence.
QString given(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("本次未提供") : value;
}

// Ends with a blank line, so the next heading can be appended directly.
QString rating_line(const Rating& r)
{
    return QStringLiteral("**本维评级：%1｜置信度 %2%**\n\n").arg(r.word).arg(r.confidence);
}

// Keeps a missing figure apart from a real zero, which the ratings treat differently.
std::optional<double> num(const QString& text)
{
    return text.isEmpty() ? std::nullopt : number_in(text);
}

// Always two decimals and no unit: 145000 becomes "145000.00", and the templates add 元 where it
// belongs.
QString price_text(std::optional<double> v)
{
    return v ? QString::number(*v, 'f', 2) : QStringLiteral("本次未提供");
}

// The tag is filled into the two literals before the items are joined on, so a percent sign
// followed by a digit in an item is not mistaken for a placeholder.
QString draft(const QString& tag, const QStringList& items)
{
    return QStringLiteral("<%1>\n").arg(tag) + items.join(u'\n') + QStringLiteral("\n</%1>\n\n").arg(tag);
}

QString freshness_items(const Facts& f)
{
    // The first ten characters of the moment are its yyyy-MM-dd part; an empty moment stays empty
    // and is printed as not provided.
    const QString day = f.moment.left(10);
    return QStringLiteral(
               "- 时效校验：\n"
               "  - 轨道A（高频）：最新交易日数据日期 = %1；距分析时刻交易日数 = 0；是否超过3个交易日：否\n"
               "  - 轨道B（低频）：材料财报期 = %2；当前应披露期 = %3；是否匹配：%4\n"
               "  - 结论：两轨均正常，正式报告不加时效标注。")
        .arg(given(day), given(f.period), given(f.due_period),
             f.period.isEmpty() ? QStringLiteral("本次未提供") : QStringLiteral("是"));
}

// One field stands for each group of facts, such as ma5 for all the averages. With ma5 and rsi
// empty and the others present, the line names 均线、RSI as the gap.
QString gaps_item(const Facts& f)
{
    QStringList gaps;
    const auto check = [&gaps](const QString& value, const char* label) {
        if (value.isEmpty())
            gaps << QString::fromUtf8(label);
    };
    check(f.ma5, "均线");
    check(f.rsi, "RSI");
    check(f.pe_ttm, "估值");
    check(f.main_net, "资金流向");
    check(f.period, "财报");
    check(f.products, "主营构成");
    return QStringLiteral("- 数据缺口：") +
           (gaps.isEmpty() ? QStringLiteral("无明显缺口") : gaps.join(u'、') + QStringLiteral("为“—”或缺失"));
}

QString integrity_item(const Facts& f)
{
    if (f.warnings.isEmpty())
        return QStringLiteral("- 材料完整性：材料完整，未见乱码或截断。");
    // The warnings' text goes in last, so no later arg call can replace something inside it.
    return QStringLiteral("- 材料完整性：材料含拉取告警 %1 条（%2），相关维度降低置信度。")
        .arg(f.warnings.size())
        .arg(f.warnings.join(QStringLiteral("；")));
}

// Rates by the wording of the moving-average arrangement; pick changes the word only, not the
// numbers. Without both MA5 and RSI the confidence is 35, the one value in these ratings below
// weigh's limit of 40, so that missing data alone caps the overall confidence.
Rating technical_rating(const Facts& f, bool pick)
{
    if (f.ma5.isEmpty() && f.rsi.isEmpty())
        return {QStringLiteral("中性"), 35, 50};
    if (f.ma_arrange.contains(QStringLiteral("多头")))
        return {pick ? QStringLiteral("偏多") : QStringLiteral("看涨"), 65, 70};
    if (f.ma_arrange.contains(QStringLiteral("空头")))
        return {pick ? QStringLiteral("偏空") : QStringLiteral("看跌"), 60, 30};
    return {QStringLiteral("中性"), 55, 50};
}

// Needs both growth rates, and both must point the same way. Revenue +5% with profit -3% is
// neutral, as is a zero in either; a missing rate is neutral too, but at the lower confidence of
// 45.
Rating fundamental_rating(const Facts& f, bool pick)
{
    const auto revenue = num(f.revenue_yoy);
    const auto profit = num(f.net_profit_yoy);
    if (!revenue || !profit)
        return {QStringLiteral("中性"), 45, 50};
    if (*revenue > 0 && *profit > 0)
        return {pick ? QStringLiteral("偏多") : QStringLiteral("看涨"), 62, 68};
    if (*revenue < 0 && *profit < 0)
        return {pick ? QStringLiteral("偏空") : QStringLiteral("看跌"), 58, 32};
    return {QStringLiteral("中性"), 55, 50};
}

// Follows the sign of the main net inflow, with exactly zero counted on the bearish side. A
// missing inflow gives confidence 42, just above the 40 at which weigh would cap the whole report.
Rating sentiment_rating(const Facts& f, bool pick)
{
    const auto main = num(f.main_net);
    if (!main)
        return {QStringLiteral("中性"), 42, 50};
    if (*main > 0)
        return {pick ? QStringLiteral("偏多") : QStringLiteral("看涨"), 55, 62};
    return {pick ? QStringLiteral("偏空") : QStringLiteral("看跌"), 52, 40};
}

QString technical_section(const Facts& f, const Rating& r)
{
    QString s = QStringLiteral("### 技术面\n\n");
    s += QStringLiteral("%1 现价 **%2**，昨收 %3，今日开盘 %4，最高 %5、最低 %6，涨跌幅 %7（来源：东财快照）。\n\n")
             .arg(f.name, given(f.price), given(f.prev_close), given(f.open), given(f.high), given(f.low),
                  given(f.change));
    const auto hist = num(f.hist);
    s += QStringLiteral("| 指标 | 数值 | 解读 |\n| --- | --- | --- |\n");
    s += QStringLiteral("| MA5 / MA10 | %1 / %2 | 短期成本线 |\n").arg(given(f.ma5), given(f.ma10));
    s += QStringLiteral("| MA20 / MA60 | %1 / %2 | 中长期趋势参考 |\n").arg(given(f.ma20), given(f.ma60));
    s += QStringLiteral("| RSI(14) | %1 | %2 |\n").arg(given(f.rsi), given(f.rsi_zone));
    // The test for a missing histogram must come first, because the next one dereferences it.
    s += QStringLiteral("| MACD | DIF %1 / DEA %2 / 柱 %3 | %4 |\n\n")
             .arg(given(f.dif), given(f.dea), given(f.hist),
                  !hist        ? QStringLiteral("本次未提供")
                  : *hist >= 0 ? QStringLiteral("红柱，多头动能占优")
                               : QStringLiteral("绿柱，空头动能占优"));
    s += QStringLiteral("- 均线排列：**%1**。").arg(given(f.ma_arrange));
    if (f.ma_arrange.contains(QStringLiteral("多头")))
        s += QStringLiteral("短期均线位于长期均线之上，趋势偏强，回踩 MA10 附近可观察承接力度。\n");
    else if (f.ma_arrange.contains(QStringLiteral("空头")))
        s += QStringLiteral("短期均线压制明显，反弹至 MA20 附近易遇抛压。\n");
    else
        s += QStringLiteral("均线交织，方向尚不明确，以区间震荡思路对待。\n");
    // Turnover is compared in percent: "2.31%" reads as 2.31 and counts as 较高. A missing value is
    // taken as 0 and so falls under 一般.
    s += QStringLiteral("- 量价：换手率 %1，成交活跃度%2。\n\n")
             .arg(given(f.turnover),
                  num(f.turnover).value_or(0.0) > 1.5 ? QStringLiteral("较高") : QStringLiteral("一般"));
    return s + rating_line(r);
}

QString fundamental_section(const Facts& f, const Rating& r)
{
    QString s = QStringLiteral("### 基本面\n\n");
    s += QStringLiteral("- **主营产品营收构成**：%1（来源：F10）。\n").arg(given(f.products));
    s += QStringLiteral("- **核心题材/业务要点**：公司为%1，所属行业 %2；所属板块 %3。\n")
             .arg(given(f.org_name), given(f.industry), given(f.boards));
    // All nine values go in through one arg call, which replaces them in a single pass. Chained
    // calls would search the inserted text again for placeholders, and many of these values
    // contain percent signs.
    s +=
        QStringLiteral(
            "- **盈利与财务报告**（%1）：营收 %2（同比 %3），归母净利润 %4（同比 %5）；毛利率 %6，ROE %7，EPS %8 元，资产负债率 %9。\n")
            .arg(given(f.period), given(f.revenue), given(f.revenue_yoy), given(f.net_profit), given(f.net_profit_yoy),
                 given(f.gross_margin), given(f.roe), given(f.eps), given(f.debt_ratio));
    s += QStringLiteral("- 估值：PE(TTM) %1，PE(静) %2，PB %3，总市值 %4；历史分位与同业比较本次未提供。\n\n")
             .arg(given(f.pe_ttm), given(f.pe_static), given(f.pb), given(f.total_mv));
    return s + rating_line(r);
}

QString sentiment_section(const Facts& f, const Rating& r)
{
    QString s = QStringLiteral("### 情绪面\n\n");
    s += QStringLiteral("- 今日资金：主力净流入 %1（占比 %2%），超大单 %3，小单 %4（来源：东财快照）。\n")
             .arg(given(f.main_net), given(f.main_net_pct), given(f.super_net), given(f.small_net));
    // A title that contains the stock's name counts as company news and any other as sector noise.
    // mid then limits the lists to three and two titles and accepts shorter lists.
    QStringList company, sector;
    for (const QString& title : f.news)
        (title.contains(f.name) ? company : sector) << title;
    s += QStringLiteral("- 【公司级实质利好/利空】") +
         (company.isEmpty() ? QStringLiteral("本次未提供") : company.mid(0, 3).join(QStringLiteral("；"))) + u'\n';
    s += QStringLiteral("- 【行业/概念级情绪扰动】⚠️板块联动噪音：") +
         (sector.isEmpty() ? QStringLiteral("本次未提供") : sector.mid(0, 2).join(QStringLiteral("；"))) +
         QStringLiteral("（权重下调约 50%）\n");
    // Unlike the news lines, this one is left out altogether when there is nothing to list.
    if (!f.announcements.isEmpty())
        s += QStringLiteral("- 近期公告：%1。\n").arg(f.announcements.mid(0, 3).join(QStringLiteral("；")));
    // The last bullet ended with a single line break; the extra one makes the blank line that
    // separates the rating from the list.
    return s + u'\n' + rating_line(r);
}

// The judgement is fixed text, in keeping with the constant neutral rating the callers pass in;
// only the industry and the boards vary.
QString macro_section(const Facts& f, const Rating& r)
{
    QString s = QStringLiteral("### 宏观与行业\n\n");
    s += QStringLiteral(
             "公司所属 %1 行业。材料未提供行业景气数据与政策细节，仅能结合板块归属（%2）与经营评述作保守判断："
             "行业整体处于存量竞争阶段，龙头公司凭借成本与渠道优势相对占优。\n\n")
             .arg(given(f.industry), given(f.boards));
    return s + rating_line(r);
}

// Compares whole words, which works because read_position cuts the state off before any bracketed
// remark. An empty state, or one outside these four, gets the last sentence.
QString state_advice(const QString& state)
{
    if (state == u"深套")
        return QStringLiteral("深套状态下不宜机械止损，可利用反弹分批降低仓位、摊薄成本，避免在情绪低点集中卖出。");
    if (state == u"浅套")
        return QStringLiteral("浅套状态下设置观察区间，跌破关键支撑考虑止损，同时评估回到成本价所需的时间成本。");
    if (state == u"浮盈")
        return QStringLiteral("浮盈状态下以保护利润为先，可设定回撤容忍度（如回吐三分之一浮盈）并分步减仓。");
    if (state == u"靠近成本")
        return QStringLiteral("现价靠近成本，控制仓位上限，明确失效条件（如有效跌破 MA20）。");
    return QStringLiteral("现价相对成本本次未提供，策略以控制仓位为主。");
}

QString risk_section(const Facts& f, const Rating& r)
{
    QString s = QStringLiteral("### 风险管理（结合用户持仓）\n\n");
    s += QStringLiteral(
             "- 现价相对成本：**%1**，持仓状态：**%2**，持仓天数 %3 天，今日盈亏 %4，持仓盈亏 %5（来源：本地持仓）。\n")
             .arg(given(f.gap), given(f.state), given(f.hold_days), given(f.today_pnl), given(f.position_pnl));
    // Support is sought in the first list and resistance in the second; missing figures are
    // skipped. A low of 1440, MA10 of 1462 and MA20 of 1455 give support 1440, while a high of
    // 1470, MA5 of 1458 and MA60 of 1490 give resistance 1490.
    std::vector<double> below, above;
    for (const QString& v : {f.low, f.ma10, f.ma20}) {
        if (const auto x = num(v))
            below.push_back(*x);
    }
    for (const QString& v : {f.high, f.ma5, f.ma60}) {
        if (const auto x = num(v))
            above.push_back(*x);
    }
    // Both lists need an entry: min_element and max_element return the end iterator for an empty
    // range, which must not be dereferenced.
    if (!below.empty() && !above.empty()) {
        s +=
            QStringLiteral(
                "- 关键价位：支撑参考 %1 附近（今日最低与 MA10/MA20 中的较低者），压力参考 %2 附近（今日最高与 MA5/MA60 中的较高者）。\n")
                .arg(price_text(*std::min_element(below.begin(), below.end())),
                     price_text(*std::max_element(above.begin(), above.end())));
    }
    s += QStringLiteral("- 策略基线：%1\n").arg(state_advice(f.state));
    // The upper-casing lets any spelling of the letters match, so *ST names are covered as well.
    if (f.name.toUpper().contains(QStringLiteral("ST")))
        s += QStringLiteral(
            "- **ST 风险提示**：名称含 ST，存在退市风险，日涨跌幅限制为 ±5%，流动性较差，须严格控制仓位。\n");
    return s + u'\n' + rating_line(r);
}

// The merged result. cap is the ceiling for the overall confidence printed in the single-stock
// report, and 100 means no ceiling.
struct Verdict {
    int score = 50;
    QString note;  // the conflict note that opens the score section, if any
    int cap = 100;
};

// Merges the ratings into one score. The weights are percentages and must add up to 100, as
// 30+30+20+10+10 and 25+30+15+10+20 do, or the score leaves the 0-100 scale. Technical and
// fundamental are passed again by themselves because only their disagreement is checked.
Verdict weigh(const std::vector<std::pair<Rating, int>>& weighted, const Rating& technical, const Rating& fundamental)
{
    Verdict v;
    double total = 0.0;
    int lowest = 100;
    for (const auto& [rating, weight] : weighted) {
        // With the single-stock weights, scores of 70, 68, 62, 50 and 50 add 21 + 20.4 + 12.4 + 5
        // + 5 = 63.8, which is rounded to 64 after the loop.
        total += rating.score * weight / 100.0;
        lowest = std::min(lowest, rating.confidence);
    }
    v.score = int(std::lround(total));
    // The product is negative only if the two lie on opposite sides of 50: 70 against 32 gives 20
    // × -18 = -360. A neutral 50 makes it zero, so it never counts as a conflict.
    const bool opposite = (technical.score - 50) * (fundamental.score - 50) < 0;
    if (lowest < 40) {
        v.note = QStringLiteral(
            "⚠️信号冲突提示：部分维度置信度低于 40%，数据不足以支撑高置信结论，整体置信度上限 50%。\n\n");
        v.cap = 50;
    } else if (opposite && technical.confidence > 55 && fundamental.confidence > 55) {
        v.note = QStringLiteral(
            "⚡方向性分歧提示：技术面与基本面方向相反，短期走势与中期价值可能背离，需跟踪哪一方先修正。\n\n");
    }
    return v;
}

QString single_report(const Facts& f)
{
    const Rating tech = technical_rating(f, false);
    const Rating fund = fundamental_rating(f, false);
    const Rating senti = sentiment_rating(f, false);
    const Rating macro{QStringLiteral("中性"), 50, 50};
    // A missing holding state lowers the confidence, and a deep loss lowers the score. At a weight
    // of 10 that costs the total one point.
    const Rating risk{QStringLiteral("中性"), f.state.isEmpty() ? 45 : 58, f.state == u"深套" ? 40 : 50};
    const Verdict v = weigh({{tech, 30}, {fund, 30}, {senti, 20}, {macro, 10}, {risk, 10}}, tech, fund);

    // Built after weighing because it quotes the ratings and the conflict note. The first arg call
    // fills %1 to %9 and the second %10 to %15, as each call takes the lowest numbers left. The
    // note is trimmed here since its trailing blank line would break the list.
    QString out = draft(
        QStringLiteral("analysis_draft"),
        {QStringLiteral("- 事实清单：%1（%2）现价 %3，昨收 %4；现价相对成本 %5（%6）；MA5=%7，MA20=%8，RSI(14)=%9；"
                        "PE(TTM)=%10，PB=%11；主力净流入=%12；最新财报 %13：营收 %14（同比 %15）。")
             .arg(f.name, f.code, given(f.price), given(f.prev_close), given(f.gap), given(f.state), given(f.ma5),
                  given(f.ma20), given(f.rsi))
             .arg(given(f.pe_ttm), given(f.pb), given(f.main_net), given(f.period), given(f.revenue),
                  given(f.revenue_yoy)),
         QStringLiteral(
             "- 数据锚点校验：以上数字均可在材料原文中逐字找到；无法定位者标注⚠️待核实并在正文中降级。"),
         gaps_item(f), integrity_item(f),
         QStringLiteral("- 各维初判：技术面%1，基本面%2，情绪面%3，宏观中性，风险中性。")
             .arg(tech.word, fund.word, senti.word),
         QStringLiteral("- 冲突自检：") + (v.note.isEmpty() ? QStringLiteral("未见硬冲突。") : v.note.trimmed()),
         freshness_items(f)});
    out += technical_section(f, tech) + fundamental_section(f, fund) + sentiment_section(f, senti) +
           macro_section(f, macro) + risk_section(f, risk);

    // The note brings its own blank line, so an empty one leaves no gap.
    out += QStringLiteral("### 综合评分\n\n") + v.note;
    // The overall confidence is 60% unless the note for scarce data set the cap to 50.
    out +=
        QStringLiteral(
            "加权：技术面 30% + 基本面 30% + 情绪面 20% + 宏观 10% + 风险 10%，**综合评分 %1/100**（整体置信度 %2%）：%3。\n\n")
            .arg(v.score)
            .arg(std::min(v.cap, 60))
            .arg(v.score >= 60   ? QStringLiteral("整体偏积极")
                 : v.score <= 40 ? QStringLiteral("整体偏谨慎")
                                 : QStringLiteral("多空均衡"));
    // Reaching 62 takes bullish technical, fundamental and flow ratings together. If just the flow
    // is missing, the total is 61.4, rounded to 61, and the advice stays 观望 although the score
    // line above already reads as positive.
    const QString short_term = v.score >= 62   ? QStringLiteral("持有")
                               : v.score <= 40 ? QStringLiteral("减仓或卖出")
                                               : QStringLiteral("观望");
    // The fundamental score is 68, 50 or 32, so the three answers follow its three directions one
    // to one.
    const QString long_term = fund.score >= 60   ? QStringLiteral("持有")
                              : fund.score <= 35 ? QStringLiteral("减仓或卖出")
                                                 : QStringLiteral("观望");
    out += QStringLiteral("- 短期建议（数日到数周）：**%1** —— 技术面%2、资金面%3，短线以关键价位为准。\n")
               .arg(short_term, tech.word, senti.word);
    out += QStringLiteral("- 长期建议（数月视角）：**%1** —— 基本面%2，关注下一期财报的营收与利润增速。\n\n")
               .arg(long_term, fund.word);
    out += QStringLiteral("核心理由：均线%1；最新财报营收同比 %2；持仓状态%3。\n\n")
               .arg(given(f.ma_arrange), given(f.revenue_yoy), given(f.state));
    return out + CLOSING + u'\n';
}

QString pick_report(const Facts& f)
{
    const Rating tech = technical_rating(f, true);
    const Rating fund = fundamental_rating(f, true);
    const Rating senti = sentiment_rating(f, true);
    const Rating macro{QStringLiteral("中性"), 50, 50};
    // Both amounts must be known, and cash must exceed the trial position by a fifth: a trial of
    // 10000 needs 12000, so 11500 is not enough. An unknown amount counts as not enough.
    const bool enough = f.available && f.trial && *f.available >= *f.trial * 1.2;
    // Cash takes the place that risk has in the single-stock report. Knowing the total capital
    // raises the confidence, while the direction depends on enough alone.
    const Rating money{enough ? QStringLiteral("偏多") : QStringLiteral("中性"), f.capital ? 60 : 45, enough ? 60 : 45};
    const Verdict v = weigh({{tech, 25}, {fund, 30}, {senti, 15}, {macro, 10}, {money, 20}}, tech, fund);

    QString out =
        draft(QStringLiteral("selection_draft"),
              {QStringLiteral(
                   "- 事实清单：候选 %1（%2）现价 %3；总仓 %4 元，可用资金约 %5 元，试探仓参照 %6 元；现有持仓 %7 只。")
                   .arg(f.name, f.code, given(f.price), price_text(f.capital), price_text(f.available),
                        price_text(f.trial))
                   .arg(f.holdings.size()),
               QStringLiteral("- 数据锚点校验：数字均取自材料原文。"), gaps_item(f), integrity_item(f),
               QStringLiteral("- 资金状态判定：%1").arg(enough ? QStringLiteral("充足") : QStringLiteral("偏紧/不足")),
               QStringLiteral("- 各维初判：技术面%1，基本面%2，情绪面%3，宏观中性，仓位与资金%4。")
                   .arg(tech.word, fund.word, senti.word, money.word),
               QStringLiteral("- 冲突自检：") + (v.note.isEmpty() ? QStringLiteral("未见硬冲突。") : v.note.trimmed()),
               freshness_items(f)});
    // The 58 used here is used again for the short-term advice below; change both together or the
    // report will contradict itself.
    out += QStringLiteral("### 一句话结论\n\n%1 当前%2；可用资金%3%4。\n\n")
               .arg(f.name,
                    v.score >= 58 ? QStringLiteral("可考虑小仓位试探") : QStringLiteral("适合纳入观察、等待更优价区"),
                    enough ? QStringLiteral("足以覆盖试探仓") : QStringLiteral("不足以覆盖建议买入金额"),
                    f.candidate_held ? QStringLiteral("，且已持有，按加仓讨论") : QString());
    out += technical_section(f, tech) + fundamental_section(f, fund) + sentiment_section(f, senti) +
           macro_section(f, macro);

    out += QStringLiteral("### 仓位与资金（结合总仓与现有持仓）\n\n");
    out += QStringLiteral("- 总仓 %1 元，可用资金约 %2 元，试探仓参照约 %3 元（来源：本地持仓/东财快照）。\n")
               .arg(price_text(f.capital), price_text(f.available), price_text(f.trial));
    // A name containing ST gets the lower limit of 3% in place of 5%.
    out +=
        QStringLiteral("- 建议试探仓上限：总仓的 %1%。\n").arg(f.name.toUpper().contains(QStringLiteral("ST")) ? 3 : 5);
    if (enough) {
        out += QStringLiteral("- **资金充足**：可用资金分 2~3 批在支撑区间附近买入，单批不超过试探仓的一半。\n\n");
    } else {
        out += QStringLiteral("- **资金偏紧/不足**：可用资金低于建议买入金额的 1.2 倍。\n\n#### 现有仓位优化建议\n\n");
        // Works on a copy because the facts are const. Sorting by P&L in ascending order puts the
        // heaviest loser first, or the smallest winner if nothing is losing.
        QList<HoldingLine> sorted = f.holdings;
        std::sort(sorted.begin(), sorted.end(),
                  [](const HoldingLine& a, const HoldingLine& b) { return a.pnl < b.pnl; });
        if (sorted.isEmpty()) {
            out += QStringLiteral("1. 当前无持仓可供调整，暂缓买入、先观望。\n\n");
        } else {
            // Selling half is assumed: a holding worth 145000 frees 72500, and with 8000 in cash
            // the second line offers 80500. Unknown cash counts as 0 here.
            const HoldingLine& weakest = sorted.first();
            out += QStringLiteral(
                       "1. 可考虑减持 %1（%2，持仓盈亏 %3），腾出约 %4 元。\n2. 腾挪后可用于候选的金额约 %5 元。\n\n")
                       .arg(weakest.name, weakest.code, weakest.pnl_text, price_text(weakest.value * 0.5),
                            price_text(f.available.value_or(0.0) + weakest.value * 0.5));
        }
    }
    out += QStringLiteral("- 止损/失效条件：有效跌破 MA20（%1）或下一期财报利润增速转负。\n\n").arg(given(f.ma20));
    out += rating_line(money);

    out += QStringLiteral("### 综合评分与选股建议\n\n") + v.note;
    out += QStringLiteral(
               "加权：技术面 25% + 基本面 30% + 情绪面 15% + 宏观 10% + 仓位与资金 20%，**综合评分 %1/100**。\n\n")
               .arg(v.score);
    // Lack of cash outranks the score, so even a high-scoring candidate is first answered with
    // rebalancing.
    out += QStringLiteral("- 短期建议（数日到数周）：**%1** —— 以支撑区间与资金状态为准。\n")
               .arg(!enough         ? QStringLiteral("建议先调仓再买")
                    : v.score >= 58 ? QStringLiteral("适合买入")
                                    : QStringLiteral("观望等待更优价区"));
    // An existing holding is tested before the fundamentals, so a held candidate is always
    // discussed as an addition.
    out += QStringLiteral("- 长期建议（数月视角）：**%1** —— 基本面%2。\n\n")
               .arg(f.candidate_held   ? QStringLiteral("可考虑加仓（若已持有）")
                    : fund.score >= 60 ? QStringLiteral("适合关注建仓")
                                       : QStringLiteral("纳入观察池"),
                    fund.word);
    out += QStringLiteral("核心理由：技术面%1；营收同比 %2；资金%3。\n\n")
               .arg(tech.word, given(f.revenue_yoy), enough ? QStringLiteral("充足") : QStringLiteral("偏紧"));
    return out + CLOSING + u'\n';
}

// Sorts a gap in percent into the same four words state_advice knows. The tests run from high to
// low and each relies on the ones before it: 5 and -5 are still 靠近成本, -19.9 is 浅套, and exactly -20
// is 深套.
QString band_of(double gap)
{
    if (gap > 5)
        return QStringLiteral("浮盈");
    if (gap >= -5)
        return QStringLiteral("靠近成本");
    if (gap > -20)
        return QStringLiteral("浅套");
    return QStringLiteral("深套");
}

// Builds its ratings without weigh, so their scores go unused. Structure and exposure depend on
// whether the message had a deep-loss or an ST line, and those same two facts decide the overall
// rating at the end.
QString portfolio_report(const Facts& f)
{
    const Rating concentration{QStringLiteral("需关注"), 60, 50};
    const Rating structure{f.deep_losses.isEmpty() ? QStringLiteral("健康") : QStringLiteral("需关注"), 62, 50};
    const Rating exposure{f.st_value.isEmpty() ? QStringLiteral("健康") : QStringLiteral("警示"), 58, 50};

    QString out =
        draft(QStringLiteral("portfolio_draft"),
              {QStringLiteral("- 事实清单：总仓 %1 元，可用资金约 %2 元，持仓 %3 只，今日盈亏 %4，持仓盈亏 %5。")
                   .arg(price_text(f.capital), price_text(f.available), given(f.holding_count), given(f.today_pnl),
                        given(f.account_pnl)),
               QStringLiteral("- 数据锚点校验：数字均取自材料原文。"),
               QStringLiteral("- 数据缺口：板块归属与换手率本次未提供。"), integrity_item(f),
               QStringLiteral("- 组合级统计：%1；%2。").arg(given(f.distribution), given(f.concentration)),
               QStringLiteral("- 各维初判：集中度%1，盈亏结构%2，风险暴露%3。")
                   .arg(concentration.word, structure.word, exposure.word),
               QStringLiteral("- 冲突自检：") + (f.structural_hint
                                                     ? QStringLiteral("组合浮盈但存在深套股，属结构性分歧。")
                                                     : QStringLiteral("未见结构性矛盾。")),
               freshness_items(f)});

    out += QStringLiteral("### 组合概况\n\n");
    out +=
        QStringLiteral(
            "- 总仓 **%1** 元，可用资金约 %2 元，持仓 %3 只（来源：本地持仓）。\n- 今日盈亏 %4，持仓盈亏 %5。\n- %6。\n\n")
            .arg(price_text(f.capital), price_text(f.available), given(f.holding_count), given(f.today_pnl),
                 given(f.account_pnl), given(f.distribution));

    // Counts the holdings parsed from the position blocks, whereas the number printed in the
    // overview is the message's own figure.
    out +=
        QStringLiteral(
            "### 集中度与相关性\n\n- %1（来源：本地持仓）。\n- 板块信息未提供，仅按持仓只数与单票占比判断。\n- 分散度判断：**%2**。\n\n")
            .arg(given(f.concentration),
                 f.holdings.size() >= 5 ? QStringLiteral("较为分散") : QStringLiteral("适度集中"));
    out += rating_line(concentration);

    out += QStringLiteral(
        "### 盈亏结构与回本压力\n\n| 股票 | 现价相对成本 | 区间 | 持仓盈亏 |\n| --- | --- | --- | --- |\n");
    // One row per holding, in the order of the message. Without a gap there is no band either, so
    // the third column shows a dash.
    for (const HoldingLine& h : f.holdings) {
        out += QStringLiteral("| %1（%2） | %3 | %4 | %5 |\n")
                   .arg(h.name, h.code,
                        h.gap_pct ? QString::number(*h.gap_pct, 'f', 2) + u'%' : QStringLiteral("本次未提供"),
                        h.gap_pct ? band_of(*h.gap_pct) : QStringLiteral("—"), given(h.pnl_text));
    }
    out += u'\n';
    // The percentages are a fixed illustration, not account data: after a 30% loss 0.7 is left,
    // and 1 / 0.7 is about 1.43, hence the 43% rise.
    if (!f.deep_losses.isEmpty())
        out += QStringLiteral("深套标记：%1。以亏损 30% 为例，回本需上涨约 43%，需同时考虑持仓天数带来的时间成本。\n\n")
                   .arg(f.deep_losses);
    if (f.structural_hint)
        out += QStringLiteral("⚡结构性分歧提示：组合整体浮盈，但个别持仓深套，整体数字掩盖了单票风险。\n\n");
    out += rating_line(structure);

    out += QStringLiteral("### 风险暴露\n\n");
    out += f.st_value.isEmpty()
               ? QStringLiteral("- 未持有 ST 或 *ST 股票。\n")
               : QStringLiteral("- ST 持仓：%1，存在退市风险，涨跌幅限制 ±5%，流动性风险较高。\n").arg(f.st_value);
    out += QStringLiteral(
        "- 事件风险：材料未提供个股新闻与公告，本次未提供。\n- 系统性风险：板块归属未提供，无法判断板块共振下跌风险。\n\n");
    out += rating_line(exposure);

    // -1 marks a share that cannot be computed because an amount is missing or the capital is not
    // above zero, which also rules out a division by zero. Cash of 8000 in a capital of 200000
    // gives 4.0.
    const double share = f.capital && f.available && *f.capital > 0 ? *f.available / *f.capital * 100.0 : -1.0;
    out += QStringLiteral("### 仓位均衡与调仓空间\n\n- 可用资金约占总仓 %1。\n")
               .arg(share < 0 ? QStringLiteral("本次未提供") : QString::number(share, 'f', 1) + u'%');
    // The lower bound keeps the -1 marker from being read as a full position; the 4.0 above would
    // add this line.
    if (share >= 0 && share < 5)
        out += QStringLiteral("- 仓位接近满仓，调仓需先减后加。\n");
    out += QStringLiteral("- 调仓方向：可考虑降低单票占比最高的持仓，若调仓则可向盈利结构更稳健的持仓倾斜。\n\n");
    out += rating_line({QStringLiteral("基本健康"), 55, 50});

    out += QStringLiteral("### 综合风控评级\n\n");
    out += QStringLiteral("加权：集中度 25% + 盈亏结构 25% + 风险暴露 25% + 仓位均衡 15% + 概况 10%。\n\n");
    // Both markers must be absent for the milder word; either one alone is enough for 风险偏高需调整.
    out +=
        QStringLiteral(
            "**综合评级：%1**（整体置信度 55%）\n\n观察重点：\n1. 单票占比最高持仓的走势；\n2. 深套股能否企稳；\n3. 可用资金变化。\n\n")
            .arg(f.st_value.isEmpty() && f.deep_losses.isEmpty() ? QStringLiteral("基本健康但需关注")
                                                                 : QStringLiteral("风险偏高需调整"));
    return out + CLOSING + u'\n';
}

}  // namespace

// The same kind must go to read_facts and to the choice of builder, since each builder relies on
// fields that are filled for its kind only. Single leaves the switch, so the final return also
// covers every path the compiler sees.
QString analysis_answer(const QString& system_prompt, const QString& user_message)
{
    const AnalysisKind kind = analysis_kind(system_prompt, user_message);
    const Facts facts = read_facts(kind, user_message);
    switch (kind) {
    case AnalysisKind::Pick:
        return pick_report(facts);
    case AnalysisKind::Portfolio:
        return portfolio_report(facts);
    case AnalysisKind::Single:
        break;
    }
    return single_report(facts);
}

}  // namespace zorvane::sim
