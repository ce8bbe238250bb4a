/*
 * Checks the three system prompts and the function that strips the model's draft from an answer.
 * Most tests run once for each prompt kind: a data slot supplies the kind as an int, and small
 * lookup functions turn it into the prompt, its parts, its draft tag and its report headings. The
 * checks go from coarse to fine: how the parts are joined, the order of blocks and headings, the
 * draft's checklist, the numbering of the constraints, and finally the exact wording. The
 * stripping test stands apart and works on short sample answers, including ones cut off in
 * mid-stream.
 */
#include "ai/ai_system_prompts.h"

#include <QtTest>

using namespace zorvane;

namespace {

// The values serve as indexes 0, 1 and 2 into DRAFT_TAGS and REPORT_HEADINGS, and some loops below
// count from 0 to 2. Reordering the names or adding one means changing those tables, loops and the
// switches together.
enum Kind { Single, Pick, Portfolio };

const QString& prompt_of(int kind)
{
    switch (kind) {
    case Single:
        return SINGLE_STOCK_SYSTEM_PROMPT;
    case Pick:
        return PICK_STOCK_SYSTEM_PROMPT;
    // Portfolio is reached through the default branch, so a new kind without a case of its own
    // would silently be tested against the portfolio prompt.
    default:
        return PORTFOLIO_SYSTEM_PROMPT;
    }
}

const QString& head_of(int kind)
{
    switch (kind) {
    case Single:
        return detail::SINGLE_STOCK_HEAD;
    case Pick:
        return detail::PICK_STOCK_HEAD;
    default:
        return detail::PORTFOLIO_HEAD;
    }
}

const QString& constraints_of(int kind)
{
    switch (kind) {
    case Single:
        return detail::SINGLE_STOCK_CONSTRAINTS;
    case Pick:
        return detail::PICK_STOCK_CONSTRAINTS;
    default:
        return detail::PORTFOLIO_CONSTRAINTS;
    }
}

QString tag_of(int kind)
{
    // The tag is looked up by position, so the list must keep the order of Kind. The result is the
    // bare name; callers add the angle brackets.
    return detail::DRAFT_TAGS.at(kind);
}

// Every text must occur in `text`, each one after the previous one.
void verify_in_order(const QString& text, const QStringList& parts)
{
    qsizetype from = 0;
    for (const QString& part : parts) {
        const qsizetype at = text.indexOf(part, from);
        // On a failure this macro returns from the helper alone. The calling test is marked as
        // failed but goes on with its remaining checks.
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: ") + part));
        // Continuing behind the match keeps two parts from sharing characters, and a part listed
        // twice would have to occur twice.
        from = at + part.size();
    }
}

// Indexed by Kind, with the headings in the order in which they must appear in the prompt. The
// wording is compared literally, including the full-width brackets.
const QStringList REPORT_HEADINGS[] = {
    {"### 技术面", "### 基本面", "### 情绪面", "### 宏观与行业", "### 风险管理（结合用户持仓）", "### 综合评分"},
    {"### 一句话结论", "### 技术面", "### 基本面", "### 情绪面", "### 宏观与行业",
     "### 仓位与资金（结合总仓与现有持仓）", "### 综合评分与选股建议"},
    {"### 组合概况", "### 集中度与相关性", "### 盈亏结构与回本压力", "### 风险暴露", "### 仓位均衡与调仓空间",
     "### 综合风控评级"},
};

}  // namespace

class TestAiSystemPrompts : public QObject {
    Q_OBJECT

private slots:
    // The rows fall into three groups: complete answers, answers as they look while still
    // streaming, and near misses that must stay visible because they are no valid draft tag.
    void strip_draft_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("closed block then report")
            << "<analysis_draft>\n事实清单：…\n</analysis_draft>\n\n### 技术面\nMA5 高于 MA10"
            << "### 技术面\nMA5 高于 MA10";
        // A draft without its closing tag hides everything up to the end of the text, so a reader
        // of the stream sees nothing until the draft is closed.
        QTest::newRow("streaming: half a draft") << "<analysis_draft>\n- 事实清单：现价 12.5"
                                                 << "";
        QTest::newRow("streaming: draft closed, first report line")
            << "<analysis_draft>\n- 事实清单：现价 12.5\n</analysis_draft>\n### 技术面"
            << "### 技术面";
        // The opening and closing names need not agree: any known draft name ends a block begun by
        // another.
        QTest::newRow("mixed names form one block") << "<selection_draft>推理</portfolio_draft>正文"
                                                    << "正文";
        QTest::newRow("case and blank before >") << "<Analysis_Draft>推理</ANALYSIS_DRAFT >正文"
                                                 << "正文";
        QTest::newRow("blank after the name") << "<analysis_draft >推理</analysis_draft>正文"
                                              << "正文";
        // An opening tag runs up to its closing angle bracket, so attributes and even a line break
        // inside it belong to the tag and vanish with the block.
        QTest::newRow("attributes and line break") << "<portfolio_draft id=\"1\"\n>推理</portfolio_draft>正文"
                                                   << "正文";
        // Each block is removed by itself. Matching from the first opening to the last closing tag
        // would also swallow the text between them.
        QTest::newRow("two blocks, text between stays")
            << "<analysis_draft>甲</analysis_draft>中间<analysis_draft>乙</analysis_draft>结尾"
            << "中间结尾";
        // The block ends at the first closing tag. The second one then has no opening tag and
        // stays as ordinary text.
        QTest::newRow("shortest block") << "<analysis_draft>甲</analysis_draft>正文</analysis_draft>"
                                        << "正文</analysis_draft>";
        // Both rules apply in one text: the closed block is cut out, and the later unclosed one
        // hides the rest, which leaves the words between them.
        QTest::newRow("closed, then unclosed") << "<analysis_draft>甲</analysis_draft>正文<selection_draft>乙"
                                               << "正文";
        QTest::newRow("longer name is no tag") << "<analysis_drafts>可见</analysis_drafts>"
                                               << "<analysis_drafts>可见</analysis_drafts>";
        // A letter outside ASCII continues the name too, so this is a different, unknown tag. A
        // word boundary that knows ASCII letters alone would wrongly end the name here.
        QTest::newRow("name followed by a CJK letter") << "<analysis_draft甲>可见"
                                                       << "<analysis_draft甲>可见";
        // Until the closing angle bracket arrives the text does not count as a tag. While
        // streaming, such a fragment is therefore shown until the next characters complete it.
        QTest::newRow("opening tag not complete yet") << "正文\n<analysis_draft"
                                                      << "正文\n<analysis_draft";
        QTest::newRow("closing tag alone stays") << "正文</analysis_draft>"
                                                 << "正文</analysis_draft>";
        // Trimming happens even when there was nothing to strip, at both ends of the text.
        QTest::newRow("no tags at all") << "  ### 技术面\n正文  "
                                        << "### 技术面\n正文";
        // U+3000 is the ideographic space and U+00A0 the no-break space. Both count as blanks at
        // the ends, next to plain spaces and line breaks.
        QTest::newRow("unicode whitespace trimmed")
            << QStringLiteral("<analysis_draft>x</analysis_draft>\u3000\u00a0\n正文\u3000") << "正文";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks only") << QStringLiteral(" \u3000\u00a0\n") << "";
    }
    void strip_draft()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(strip_analysis_draft(text), expected);
    }

    void composition_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("single") << int(Single);
        QTest::newRow("pick") << int(Pick);
        QTest::newRow("portfolio") << int(Portfolio);
    }
    // Head, freshness rules and constraints are separated by exactly one empty line and
    // the prompt ends with the last constraint.
    void composition()
    {
        QFETCH(int, kind);
        const QString& prompt = prompt_of(kind);
        const QString& head = head_of(kind);
        const QString& constraints = constraints_of(kind);
        const QString& fresh = detail::FRESHNESS_RULES;
        // The exact comparison rules out extra text between the three parts. The checks after it
        // look at the seams, which this one would accept in whatever shape they had.
        QCOMPARE(prompt, head + fresh + constraints);
        // One line feed ends the head and one begins the rules: "x\n" followed by "\n## y" gives
        // "x\n\n## y", a single empty line. A second line feed on either side would add another.
        QVERIFY(head.endsWith(u'\n') && !head.endsWith(QStringLiteral("\n\n")));
        QVERIFY(fresh.startsWith(u'\n') && !fresh.startsWith(QStringLiteral("\n\n")));
        QVERIFY(fresh.endsWith(u'\n') && !fresh.endsWith(QStringLiteral("\n\n")));
        QVERIFY(constraints.startsWith(QStringLiteral("\n## 硬性约束\n")));
        QVERIFY(!prompt.endsWith(u'\n'));
        // Finds a copy of the rules that has slipped into the head or the constraints as well,
        // which the comparison above cannot notice.
        QCOMPARE(prompt.count(fresh), 1);
    }

    // The data slot must carry the test's name plus "_data" for Qt Test to find it, so the shared
    // rows are passed on through a small wrapper.
    void skeleton_data() { composition_data(); }
    // The blocks and report headings stand in their fixed order, and each prompt names
    // its own draft tag only.
    void skeleton()
    {
        QFETCH(int, kind);
        const QString& prompt = prompt_of(kind);
        // These parts are searched from top to bottom, so the list has to be built in the order of
        // the prompt. The tag pair stands between the heading on the generation order and the
        // first mention of the formal report.
        QStringList parts = {QStringLiteral("20 年"),
                             QStringLiteral("简体中文"),
                             QStringLiteral("## 生成顺序（必须遵守）"),
                             QStringLiteral("<") + tag_of(kind) + QStringLiteral(">"),
                             QStringLiteral("</") + tag_of(kind) + QStringLiteral(">"),
                             QStringLiteral("「正式报告」")};
        // The section on the limits of the role belongs to the pick and portfolio prompts. Its
        // place is before the report structure, hence the insertion at this point.
        if (kind != Single)
            parts << QStringLiteral("## 角色边界");
        parts << QStringLiteral("## 正式报告输出结构（必须按此标题，勿增删大节）");
        parts << REPORT_HEADINGS[kind];
        parts << QStringLiteral("**以上内容由 AI 生成，仅供参考，不构成投资建议。**")
              << QStringLiteral("## 时效校验（双轨制，必须遵守）") << QStringLiteral("## 硬性约束");
        verify_in_order(prompt, parts);
        if (kind == Single)
            QVERIFY(!prompt.contains(QStringLiteral("## 角色边界")));
        // Each section heading stands once: the order check above found the real one.
        for (const QString& heading : REPORT_HEADINGS[kind])
            QCOMPARE(prompt.count(heading + u'\n'), 1);
        // The search text leaves out the closing angle bracket, so another kind's opening tag is
        // found even if it carries attributes.
        for (int other = 0; other < 3; ++other) {
            if (other != kind)
                QVERIFY2(!prompt.contains(QStringLiteral("<") + tag_of(other)), qPrintable(tag_of(other)));
        }
    }

    void draft_items_data() { composition_data(); }
    void draft_items()
    {
        QFETCH(int, kind);
        QStringList items = {"**事实清单**", "**数据锚点校验**", "**数据缺口**", "**材料完整性**"};
        // The item peculiar to a kind comes after the four shared checks and before the first
        // ratings. Adding it at this point makes the order check cover its position too.
        if (kind == Pick)
            items << "**资金状态判定**";
        if (kind == Portfolio)
            items << "**组合级统计**";
        items << "**各维初判**"
              << "**冲突自检**"
              << "**时效校验**";
        const QString& head = head_of(kind);
        // The search stops where the report structure begins, so an item that appears only later
        // does not count. Were that heading absent, indexOf would give -1 and left would return
        // the whole head.
        verify_in_order(head.left(head.indexOf(QStringLiteral("## 正式报告输出结构"))), items);
        // Comparing with the condition tests both directions: the item must be there for its own
        // kind and absent for the other two.
        QCOMPARE(head.contains(QStringLiteral("**资金状态判定**")), kind == Pick);
        QCOMPARE(head.contains(QStringLiteral("**组合级统计**")), kind == Portfolio);
    }

    void constraints_numbered_data() { composition_data(); }
    void constraints_numbered()
    {
        QFETCH(int, kind);
        // Each constraint has to fill exactly one line. One that is wrapped onto a second line
        // raises the line count and fails the size check.
        const QStringList lines = constraints_of(kind).split(u'\n', Qt::SkipEmptyParts);
        const int count = kind == Single ? 8 : 10;
        // The extra line is the heading. It takes index 0, so constraint number i is found at
        // index i below.
        QCOMPARE(lines.size(), count + 1);
        QCOMPARE(lines.first(), QStringLiteral("## 硬性约束"));
        // The dot and blank belong to the comparison, so "10. " cannot pass for number 1.
        for (int i = 1; i <= count; ++i)
            QVERIFY2(lines.at(i).startsWith(QStringLiteral("%1. ").arg(i)), qPrintable(lines.at(i)));
    }

    // Every fixed phrase, label, scale, threshold and weight the analyses rely on.
    void phrases_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("phrase");
        // Phrases that must occur in all three prompts, whichever part supplies them. Some carry
        // worked figures that have to stay consistent when edited: a cap of 60 lowered by 20%
        // gives 60 × 0.8 = 48.
        const QStringList everywhere = {
            // freshness block
            "### 草稿填空清单",
            "轨道A（高频）",
            "轨道B（低频）",
            "____",
            "【财报时效参照】",
            "【分析时刻】",
            "### 轨道A：高频数据（行情/技术面/资金流/新闻）",
            "### 轨道B：低频数据（财报）",
            "3 个交易日",
            "⚠️行情数据截止 YYYY-MM-DD，非最新交易日",
            "⚠️财报数据滞后：当前应已有 [X]，材料仅提供 [Y]",
            "报告期切换中…",
            "| 1月1日～4月30日 | 上年三季报（或已披露的年报） |",
            "| 5月1日～8月31日 | 当年一季报 |",
            "| 9月1日～10月31日 | 当年中报 |",
            "| 11月1日～12月31日 | 当年三季报 |",
            "约 15%",
            "约 5%",
            "7 月份使用一季报",
            // draft protocol and report rules shared by all kinds
            "⚠️待核实",
            "「—」",
            "本次未提供",
            "本维评级 + 置信度",
            "⚠️财报数据滞后",
            "⚠️材料完整性受损",
            "约 20%",
            "上限 60 变为约 48",
            "40%",
            "上限为 50%",
            "⚠️板块联动噪音",
            "约 50%",
            // constraints
            "「联网补充」",
            "必涨/必跌",
            "保证收益",
            "不宜超过 60",
            "“草稿”二字",
        };
        for (int kind = 0; kind < 3; ++kind) {
            // Each phrase becomes a row of its own, so one run reports all missing phrases instead
            // of stopping at the first. The phrase is passed as an argument, not as the format,
            // which keeps its percent signs intact.
            for (const QString& phrase : everywhere)
                QTest::addRow("%d: %s", kind, qPrintable(phrase)) << kind << phrase;
        }
        // The weights add up to 100: 30 + 30 + 20 + 10 + 10. The test compares the text and does
        // not do the sum, so a change of weights needs checking by hand.
        const QStringList single = {
            "多维度分析师",
            "技术面 / 基本面 / 情绪面 / 宏观 / 风险",
            "超过 70%",
            "超过 55%",
            "来源：文本描述/非精确计算",
            "看涨/看跌/中性",
            "0–100%",
            "约 10%",
            "「主营产品营收构成」",
            "「核心题材/业务要点」",
            "「盈利与财务报告」",
            "PE(TTM)",
            "PE(静)",
            "2～3 期",
            "【公司级实质利好/利空】",
            "【行业/概念级情绪扰动】",
            "「现价相对成本」",
            "「持仓状态」",
            "「深套」（相对成本 ≤ -20%）",
            "「浅套」（-20% 至 -5%）",
            "「靠近成本」（-5% 至 +5%）",
            "「浮盈」（高于 +5%）",
            "ST 或 *ST",
            "「⚠️信号冲突提示」",
            "「⚡方向性分歧提示」",
            "技术面 30% + 基本面 30% + 情绪面 20% + 宏观 10% + 风险 10%",
            "短期建议（数日到数周）：买入 / 持有 / 观望 / 减仓或卖出",
            "长期建议（数月视角）：买入 / 持有 / 观望 / 减仓或卖出",
            "核心理由：不超过 3 句",
            "「本地持仓快照」",
            "「东财快照/本地持仓/F10」",
            "MA/RSI/MACD/PE/营收/净利润/ROE",
            "analysis_draft",
        };
        for (const QString& phrase : single)
            QTest::addRow("single: %s", qPrintable(phrase)) << int(Single) << phrase;
        // The weights are 25 + 30 + 15 + 10 + 20 = 100. The tag name at the end is spelled out on
        // purpose: other checks read it from DRAFT_TAGS and would follow a renaming there.
        const QStringList pick = {
            "「选股与仓位顾问」",
            "「总仓 / 已用资金 / 可用资金 / 现有持仓」",
            "「充足 / 偏紧 / 不足」",
            "「现有仓位优化建议」",
            "技术面 / 基本面 / 情绪面 / 宏观 / 仓位与资金",
            "超过 70%",
            "超过 55%",
            "「现有仓位优化」",
            "「可考虑 / 适合观察 / 若调仓则可…」",
            "来源：文本描述/非精确计算",
            "偏多 / 偏空 / 中性",
            "0–100%",
            "约 10%",
            "「主营产品营收构成」",
            "「核心题材/业务要点」",
            "「盈利与财务报告」",
            "2～3 期",
            "【公司级实质利好/利空】",
            "【行业/概念级情绪扰动】",
            "「本地持仓/东财快照」",
            "「试探仓对照」",
            "**资金充足**",
            "**资金偏紧/不足**",
            "≥ 建议买入金额 × 1.2",
            "< 建议买入金额 × 1.2",
            "1～2 只",
            "「暂缓买入、先观望」",
            "ST 或 *ST",
            "不超过总仓的 3%",
            "「⚠️信号冲突提示」",
            "「⚡方向性分歧提示」",
            "技术面 25% + 基本面 30% + 情绪面 15% + 宏观 10% + 仓位与资金 20%",
            "综合得分 0–100 分",
            "短期建议（数日到数周）：适合买入 / 观望等待更优价区 / 建议先调仓再买 / 暂不参与",
            "长期建议（数月视角）：适合关注建仓 / 纳入观察池 / 可考虑加仓（若已持有） / 暂不参与",
            "核心理由：不超过 3 句",
            "「候选标的行情」",
            "「用户总仓/可用资金」",
            "「现有持仓快照」",
            "「东财快照/本地持仓/F10」",
            "资金流向/持仓盈亏",
            "「稳赚」",
            "「当前材料不足以完成有效选股评估」",
            "selection_draft",
        };
        for (const QString& phrase : pick)
            QTest::addRow("pick: %s", qPrintable(phrase)) << int(Pick) << phrase;
        // The weights are 25 + 25 + 25 + 15 + 10 = 100. A holding at exactly -20% belongs to the
        // deepest loss band, whose label includes the limit.
        const QStringList portfolio = {
            "组合风控助手",
            "不做个股深度分析",
            "所属板块",
            "今日成交额",
            "集中度 / 盈亏结构 / 风险暴露 / 仓位均衡 / 宏观系统性",
            "-20% 及以下",
            "3 只及以上",
            "「可考虑 / 建议观察 / 若调仓则可…」",
            "42%",
            "2 只或更少",
            "盈利 X 只 / 亏损 X 只 / 平盘 X 只",
            "「本地持仓」",
            "超过 50%",
            "过度集中 / 适度集中 / 较为分散",
            "「板块信息未提供，仅按持仓只数与单票占比判断」",
            "健康 / 需关注 / 警示",
            "「浮盈」（高于 +5%）",
            "「靠近成本」（-5% 至 +5%）",
            "「浅套」（-20% 至 -5%）",
            "「深套」（-20% 及以下）",
            "约 43%",
            "ST 或 *ST",
            "±5%",
            "【公司级实质利空】",
            "「板块共振下跌」",
            "「仓位接近满仓，调仓需先减后加」",
            "超过 20%",
            "「需关注」降为「警示」",
            "「⚡结构性分歧提示」",
            "集中度 25% + 盈亏结构 25% + 风险暴露 25% + 仓位均衡 15% + 组合概况（信息完整度）10%",
            "健康 / 基本健康但需关注 / 风险偏高需调整 / 警示",
            "观察重点",
            "1～2 周",
            "「本地持仓快照」",
            "「本地持仓/东财快照」",
            "以轨道A",
            "「必须清仓」",
            "「个股分析」",
            "「当前材料仅支持单股分析，建议使用个股分析模板」",
            "portfolio_draft",
        };
        for (const QString& phrase : portfolio)
            QTest::addRow("portfolio: %s", qPrintable(phrase)) << int(Portfolio) << phrase;
    }
    void phrases()
    {
        QFETCH(int, kind);
        QFETCH(QString, phrase);
        // Looks for the phrase anywhere in the prompt, with exact characters and spacing. Position
        // and number of occurrences are left to the tests above.
        QVERIFY(prompt_of(kind).contains(phrase));
    }
};

QTEST_GUILESS_MAIN(TestAiSystemPrompts)
#include "tst_ai_system_prompts.moc"
