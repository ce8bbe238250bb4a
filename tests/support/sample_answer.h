#pragma once

// A model's answer as the analysis window receives it: a reasoning draft, then a long
// Chinese Markdown report with headings, bold text, bullet and numbered lists, a nested
// list, a table and a quotation; and a way to cut it into the pieces of a stream.

#include <QString>
#include <QStringList>

namespace zorvane::test {

// About `report_chars` characters of report after a draft block of a few hundred.
inline QString sample_analysis_answer(qsizetype report_chars = 9000)
{
    QString text = QStringLiteral(
        "<analysis_draft>\n"
        "- 时效校验：最新交易日数据日期 = 2026-11-23；轨道B 财报期 = 2026Q3，与应披露期一致。\n"
        "- 估值：PE(TTM) 28.6，处于近五年 42% 分位；PB 8.1。\n"
        "- 资金：主力近 5 日净流入 3.2 亿，北向小幅减持。\n"
        "- 技术：MA5 上穿 MA20，RSI14 = 61，MACD 红柱放大。\n"
        "- 风险：消费复苏不及预期、渠道库存。\n"
        "</analysis_draft>\n\n");
    const QStringList names = {QStringLiteral("估值"),   QStringLiteral("资金面"), QStringLiteral("技术面"),
                               QStringLiteral("基本面"), QStringLiteral("消息面"), QStringLiteral("风险")};
    const qsizetype start = text.size();
    text += QStringLiteral(
        "# 贵州茅台（600519）持仓分析报告\n\n"
        "**核心结论：继续持有，逢高分批减仓。**本报告基于分析时刻的行情与公开资料。\n\n");
    for (int section = 0; text.size() - start < report_chars; ++section) {
        const QString name = names.at(section % names.size());
        const QString n = QString::number(section + 1);
        text += QStringLiteral("## %1、%2分析\n\n").arg(n, name);
        text += QStringLiteral(
                    "当前**%1**维度整体偏中性，第 %2 项观察指标显示多空力量大致均衡，"
                    "短期内股价更可能在区间内震荡，而不是单边突破。结合持仓成本与仓位占比，"
                    "建议把注意力放在关键价位的得失上。\n\n")
                    .arg(name, n);
        text += QStringLiteral(
                    "- **要点一**：近 20 个交易日区间为 1,580.00 至 1,720.00 元，振幅 8.9%。\n"
                    "- **要点二**：成交额较上月放大 %1%，换手率 0.35%。\n"
                    "  - 其中主力资金净流入 1.2 亿元；\n"
                    "  - 散户资金小幅流出。\n"
                    "- **要点三**：与行业平均相比，估值溢价约 15%。\n\n")
                    .arg(10 + section);
        if (section % 2 == 0) {
            text += QStringLiteral(
                "| 指标 | 数值 | 行业均值 | 判断 |\n"
                "|---|---:|---:|:---:|\n"
                "| 市盈率 | 28.6 | 24.1 | 偏高 |\n"
                "| 市净率 | 8.1 | 5.3 | 偏高 |\n"
                "| 股息率 | 2.4% | 2.1% | 正常 |\n"
                "| ROE | 31.2% | 18.5% | 优秀 |\n\n");
        } else {
            text += QStringLiteral(
                "1. 第一步：观察 1,650 元支撑是否有效；\n"
                "2. 第二步：放量突破 1,720 元后再考虑加仓；\n"
                "3. 第三步：跌破 1,560 元止损，减仓至三成以下。\n\n"
                "> 提示：以上价位为技术参考，并非买卖指令。\n\n");
        }
        text += QStringLiteral("**本维评级：中性｜置信度 %1%**\n\n").arg(55 + section % 20);
    }
    text += QStringLiteral("---\n\n**以上内容由 AI 生成，仅供参考，不构成投资建议。**");
    return text;
}

// `text` in `count` pieces of uneven length (a model's tokens are one to a dozen
// characters), never splitting a surrogate pair. Deterministic.
inline QStringList stream_pieces(const QString& text, int count)
{
    QStringList pieces;
    const double mean = double(text.size()) / count;
    qsizetype at = 0;
    quint32 state = 12345;
    for (int i = 0; i < count && at < text.size(); ++i) {
        state = state * 1103515245u + 12345u;
        const double jitter = 0.4 + 1.2 * double((state >> 8) % 1000) / 1000.0;
        qsizetype size = i == count - 1 ? text.size() - at : qMax<qsizetype>(1, qsizetype(mean * jitter));
        qsizetype end = qMin(text.size(), at + size);
        if (end < text.size() && text.at(end).isLowSurrogate())
            ++end;
        pieces << text.mid(at, end - at);
        at = end;
    }
    if (at < text.size())
        pieces.last() += text.mid(at);
    return pieces;
}

}  // namespace zorvane::test
