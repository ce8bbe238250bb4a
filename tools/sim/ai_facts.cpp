/*
 * Turns the text of an analysis request into a Facts record by matching its Chinese labels with
 * regular expressions. analysis_kind picks the kind from the draft tag; read_facts then runs the
 * enrichment reader for all kinds and after it the readers that fit this one. They share the one
 * Facts and fill it label by label, so an absent label leaves its field empty. Text passes through
 * grab, which makes a missing value an empty string, and number_in converts it where the figure is
 * needed for arithmetic.
 */
#include "ai_facts.h"

#include <QRegularExpression>

namespace zorvane::sim {
namespace {

const QString DASH = QStringLiteral("—");

// The `group`-th capture of the first match of `pattern`, trimmed; empty when nothing
// matches or the message shows the value as missing.
QString grab(const QString& text, const QString& pattern, int group = 1)
{
    // captured() gives a null string when nothing matched, so callers need no match test of their
    // own.
    const QRegularExpression re(pattern);
    const QString value = re.match(text).captured(group).trimmed();
    return value == DASH ? QString() : value;
}

// The lines of a section: from its heading to the next line that does not begin with
// a blank.
QStringList section_lines(const QString& text, const QString& heading)
{
    QStringList lines;
    const qsizetype at = text.indexOf(heading);
    if (at < 0)
        return lines;
    // mid(1) drops the rest of the heading's own line. An empty line has no leading blank, so it
    // ends the section too.
    for (const QString& line : text.mid(at + heading.size()).split(u'\n').mid(1)) {
        if (!line.startsWith(u' '))
            break;
        lines << line;
    }
    return lines;
}

void read_quote(Facts& f, const QString& text)
{
    // The five prices stand or fall together: [\d.]+ does not accept a dash, so one missing price
    // leaves all five empty. The change has its own pattern and survives that.
    static const QString quote =
        QStringLiteral("现价 ([\\d.]+)，昨收 ([\\d.]+)，今开 ([\\d.]+)，最高 ([\\d.]+)，最低 ([\\d.]+)");
    f.price = grab(text, quote, 1);
    f.prev_close = grab(text, quote, 2);
    f.open = grab(text, quote, 3);
    f.high = grab(text, quote, 4);
    f.low = grab(text, quote, 5);
    f.change = grab(text, QStringLiteral("涨跌幅[：\\s]([+-]?[\\d.]+%)"));
}

void read_position(Facts& f, const QString& text)
{
    f.gap = grab(text, QStringLiteral("现价相对成本：([+-]?[\\d.]+%)"));
    f.state = grab(text, QStringLiteral("持仓状态：([^（\\n]+)"));
    f.hold_days = grab(text, QStringLiteral("持仓天数：(\\d+) 天"));
    f.today_pnl = grab(text, QStringLiteral("今日盈亏：([^\\s\\x{3000}]+)"));
    f.position_pnl = grab(text, QStringLiteral("持仓盈亏：([^\\s\\x{3000}]+)"));
}

void read_enrichment(Facts& f, const QString& text)
{
    // The label goes into the pattern unescaped, so parentheses must arrive escaped. The value
    // runs to the next full-width comma, full-width opening bracket or line end: "MA5=1458.20，"
    // gives 1458.20.
    const auto value = [&text](const char* label) {
        return grab(text, QString::fromUtf8(label) + QStringLiteral("=([^，\\n（]+)"));
    };
    f.pe_ttm = value("PE\\(TTM\\)");
    f.pe_static = value("PE\\(静\\)");
    f.pb = value("PB");
    f.total_mv = value("总市值");
    f.turnover = value("换手率");
    // The percent sign is still attached, so grab's test for a bare dash does not catch this one.
    if (f.turnover == u"—%")
        f.turnover.clear();
    f.main_net = value("主力净流入");
    // Captured without its percent sign, which the report's template adds.
    f.main_net_pct = grab(text, QStringLiteral("（占比 ([^%）]+)%）"));
    f.super_net = value("超大单");
    f.small_net = value("小单");
    f.last_close = value("最新收盘");
    f.ma5 = value("MA5");
    f.ma10 = value("MA10");
    f.ma20 = value("MA20");
    f.ma60 = value("MA60");
    f.ma_arrange = grab(text, QStringLiteral("排列判断：(.+)"));
    f.rsi = grab(text, QStringLiteral("RSI\\(14\\)=(\\S+)"));
    f.rsi_zone = grab(text, QStringLiteral("RSI\\(14\\)=\\S+ （([^）]+)）"));
    f.dif = grab(text, QStringLiteral("MACD：DIF=([^，]+)"));
    f.dea = grab(text, QStringLiteral("，DEA=([^，]+)"));
    f.hist = grab(text, QStringLiteral("，柱=(\\S+)"));
    f.org_name = grab(text, QStringLiteral("公司全称：([^；\\n]+)"));
    f.industry = grab(text, QStringLiteral("；行业：(.+)"));
    f.products = grab(text, QStringLiteral("主营产品营收构成：(.+)"));
    if (f.products.startsWith(QStringLiteral("（未获取到")))
        f.products.clear();
    f.boards = grab(text, QStringLiteral("所属板块：(.+)"));

    // Unlike the quote, these groups accept a dash, so a missing figure blanks just its own field.
    // Labels and punctuation must still fit as a whole, or all nine fields stay empty. The first
    // row that fits is used.
    static const QString row = QStringLiteral(
        "  【([^｜]+)｜[^】]*】营收=([^（]+)（同比([^）]+)），归母净利润=([^（]+)（同比([^）]+)），扣非净利润=[^；]*；"
        "毛利率=([^，]+)，净利率=[^，]*，ROE=([^；]+)；EPS=([^，元]+)元?，BPS=[^，]*，资产负债率=([^，]+)");
    f.period = grab(text, row, 1);
    f.revenue = grab(text, row, 2);
    f.revenue_yoy = grab(text, row, 3);
    f.net_profit = grab(text, row, 4);
    f.net_profit_yoy = grab(text, row, 5);
    f.gross_margin = grab(text, row, 6);
    f.roe = grab(text, row, 7);
    f.eps = grab(text, row, 8);
    f.debt_ratio = grab(text, row, 9);

    // Drops the number and an optional bracketed part and keeps the title. Lines of another shape
    // are skipped without ending the list.
    static const QRegularExpression numbered(QStringLiteral("^  \\d+\\. (?:\\[[^\\]]*\\] )?(.+)$"));
    for (const QString& line : section_lines(text, QStringLiteral("近期新闻（标题摘要）："))) {
        const auto m = numbered.match(line);
        if (m.hasMatch())
            f.news << m.captured(1).trimmed();
    }
    for (const QString& line : section_lines(text, QStringLiteral("近期公告："))) {
        const auto m = numbered.match(line);
        if (m.hasMatch())
            f.announcements << m.captured(1).trimmed();
    }
    for (const QString& line : section_lines(text, QStringLiteral("拉取告警："))) {
        if (line.startsWith(QStringLiteral("  - ")))
            f.warnings << line.mid(4).trimmed();
    }
}

void read_money(Facts& f, const QString& text)
{
    // An absent amount reaches number_in as an empty string and becomes nullopt, which keeps "not
    // given" apart from 0 yuan.
    f.capital = number_in(grab(text, QStringLiteral("【用户总仓】([\\d.]+) 元")));
    f.trial = number_in(grab(text, QStringLiteral("【试探仓对照】[^≈]*≈ ([\\d.]+) 元")));
    f.available = number_in(grab(text, QStringLiteral("可用资金约 (-?[\\d.]+) 元")));
}

// "- 贵州茅台/600519：股数 100，成本 1500，现价 1450.00，占用约 145000.00 元，今日 +120.00，持仓 -5000.00"
void read_pick_holdings(Facts& f, const QString& text)
{
    // The price may be a dash because it is not captured; the value comes from the 占用约 amount.
    static const QRegularExpression line(QStringLiteral(
        "- (.+?)/(\\d{6})(?:【[^】]*】)?：股数 \\d+，成本 [\\d.]+，现价 [\\d.—]+，占用约 ([\\d.]+) 元，今日 [^，]+，持仓 (\\S+)"));
    auto it = line.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // An unreadable P&L counts as 0 in comparisons, while its text is kept as shown. These
        // lines carry no gap, so it stays unset.
        HoldingLine h{m.captured(1), m.captured(2), m.captured(3).toDouble(), number_in(m.captured(4)).value_or(0.0),
                      m.captured(4), std::nullopt};
        f.holdings << h;
    }
}

// The portfolio message repeats the single-stock position block for every holding.
void read_position_blocks(Facts& f, const QString& text)
{
    static const QRegularExpression head(QStringLiteral("- 名称/代码：(.+?) / (\\d{6})"));
    // The heads are collected first because each block ends where the next one starts; the last
    // runs to the end of the text. Without that cut, grab would find the first holding's figures
    // for every holding.
    QList<QRegularExpressionMatch> heads;
    auto it = head.globalMatch(text);
    while (it.hasNext())
        heads << it.next();
    for (int i = 0; i < heads.size(); ++i) {
        const qsizetype end = i + 1 < heads.size() ? heads[i + 1].capturedStart() : text.size();
        const QString block = text.mid(heads[i].capturedStart(), end - heads[i].capturedStart());
        HoldingLine h;
        h.name = heads[i].captured(1);
        h.code = heads[i].captured(2);
        h.pnl_text = grab(block, QStringLiteral("持仓盈亏：([^\\s\\x{3000}]+)"));
        h.pnl = number_in(h.pnl_text).value_or(0.0);
        h.gap_pct = number_in(grab(block, QStringLiteral("现价相对成本：([+-]?[\\d.]+)%")));
        const auto quantity = number_in(grab(block, QStringLiteral("数量：(\\d+)")));
        const auto price = number_in(grab(block, QStringLiteral("行情：现价 ([\\d.]+)")));
        // 100 shares at 1450.00 give 145000. If either part is missing the value is 0.
        h.value = quantity.value_or(0.0) * price.value_or(0.0);
        f.holdings << h;
    }
}

}  // namespace

// Reads the first number and scales it by a unit found anywhere in the text, so "1.25亿" gives
// 125000000. Pass one captured value at a time, or a neighbouring figure's unit would scale it.
std::optional<double> number_in(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("[+-]?\\d+(?:\\.\\d+)?"));
    const auto m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    double value = m.captured(0).toDouble();
    if (text.contains(u'亿'))
        value *= 1e8;
    else if (text.contains(u'万'))
        value *= 1e4;
    return value;
}

// Searches both texts as one and tests the pick tag first, so a request naming both tags is a
// Pick. Naming neither gives Single.
AnalysisKind analysis_kind(const QString& system_prompt, const QString& user_message)
{
    const QString all = system_prompt + user_message;
    if (all.contains(QStringLiteral("selection_draft"), Qt::CaseInsensitive))
        return AnalysisKind::Pick;
    if (all.contains(QStringLiteral("portfolio_draft"), Qt::CaseInsensitive))
        return AnalysisKind::Portfolio;
    return AnalysisKind::Single;
}

Facts read_facts(AnalysisKind kind, const QString& text)
{
    Facts f;
    f.kind = kind;
    f.moment = grab(text, QStringLiteral("【分析时刻】(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})"));
    f.due_period = grab(text, QStringLiteral("最新报告期约为：(.+?)。"));
    read_enrichment(f, text);
    switch (kind) {
    case AnalysisKind::Single:
        f.name = grab(text, QStringLiteral("请对 【(.*) / (\\d{6})】"), 1);
        f.code = grab(text, QStringLiteral("请对 【(.*) / (\\d{6})】"), 2);
        read_quote(f, text);
        read_position(f, text);
        break;
    case AnalysisKind::Pick:
        f.name = grab(text, QStringLiteral("【候选标的】(.*) / (\\d{6})"), 1);
        f.code = grab(text, QStringLiteral("【候选标的】(.*) / (\\d{6})"), 2);
        read_quote(f, text);
        read_money(f, text);
        f.candidate_held = text.contains(QStringLiteral("候选标的已在持仓中"));
        read_pick_holdings(f, text);
        break;
    case AnalysisKind::Portfolio:
        read_money(f, text);
        f.holding_count = grab(text, QStringLiteral("【账户快照】持仓只数 (\\d+)"));
        f.account_pnl = grab(text, QStringLiteral("【账户快照】[^；]*；今日盈亏 ([^；]+)；持仓盈亏 ([^；\\n]+)"), 2);
        f.today_pnl = grab(text, QStringLiteral("【账户快照】[^；]*；今日盈亏 ([^；]+)"));
        f.distribution = grab(text, QStringLiteral("【盈亏分布预计算】(.+)"));
        f.concentration = grab(text, QStringLiteral("【集中度预计算】(.+)"));
        f.deep_losses = grab(text, QStringLiteral("【深套标记】(.+)"));
        f.st_value = grab(text, QStringLiteral("【ST 市值】(.+)"));
        f.structural_hint = text.contains(QStringLiteral("【结构性分歧线索】"));
        read_position_blocks(f, text);
        break;
    }
    // A name shown as a dash was blanked by grab, so the code stands in for it. A portfolio sets
    // neither and both stay empty.
    if (f.name.isEmpty())
        f.name = f.code;
    return f;
}

}  // namespace zorvane::sim
