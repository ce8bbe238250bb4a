/*
 * Turns a filled MarketEnrichment into the block of text that goes into the prompts.
 * format_enrichment_block gathers the lines in one list, in a fixed order from valuation to fetch
 * warnings, and joins them at the end. Optional numbers pass through the _fmt_ helpers, which
 * share one test for missing values, and the RSI label comes from _rsi_zone in the indicator code.
 * The record is only read and no state is kept, so the fill steps have to run before this.
 */
#include "market/market_enrich_text.h"

#include "market/market_indicators.h"

#include "models/number_text.h"

#include <cmath>

namespace zorvane {
namespace {

// _rsi_zone returns the same character from a literal of its own, so a change here has to be made
// there too.
const QString DASH = QStringLiteral("—");

// Values read from the finance services are absent rather than NaN; treat a NaN that
// slips through the same way so the model never sees "nan".
bool missing(const std::optional<double>& x)
{
    // The test for absence comes first because reading *x from an empty optional is undefined.
    return !x || std::isnan(*x);
}

QString text_or_dash(const QString& text)
{
    return text.isEmpty() ? DASH : text;
}

// One report becomes one line. The units stand outside the value helpers for the per-share
// figures, so an absent EPS reads "EPS=—元", while _fmt_yi and _fmt_pct drop their unit together
// with the value.
QString finance_line(const FinanceRow& row)
{
    return QStringLiteral("  【") + row.period + QStringLiteral("｜") + text_or_dash(row.report_date) +
           QStringLiteral("】营收=") + _fmt_yi(row.revenue) + QStringLiteral("（同比") + _fmt_pct(row.revenue_yoy) +
           QStringLiteral("），归母净利润=") + _fmt_yi(row.net_profit) + QStringLiteral("（同比") +
           _fmt_pct(row.net_profit_yoy) + QStringLiteral("），扣非净利润=") + _fmt_yi(row.deduct_net) +
           QStringLiteral("；毛利率=") + _fmt_pct(row.gross_margin) + QStringLiteral("，净利率=") +
           _fmt_pct(row.net_margin) + QStringLiteral("，ROE=") + _fmt_pct(row.roe) + QStringLiteral("；EPS=") +
           _fmt_num(row.eps) + QStringLiteral("元，BPS=") + _fmt_num(row.bps) + QStringLiteral("元，资产负债率=") +
           _fmt_pct(row.debt_ratio) + QStringLiteral("，每股经营现金流=") + _fmt_num(row.ocf_ps) + QStringLiteral("元");
}

}  // namespace

// Does no rounding of its own: the two or three decimals of the indicators come from
// round_decimals at the time they were computed.
QString _fmt_plain(const std::optional<double>& x)
{
    return missing(x) ? DASH : python_float_repr(*x);
}

QString _fmt_yi(const std::optional<double>& x)
{
    // 235000000 yuan gives "2.35亿".
    return missing(x) ? DASH : fixed_text(*x / 100000000.0, 2) + QStringLiteral("亿");
}

QString _fmt_wan(const std::optional<double>& x)
{
    // The sign is kept, so an outflow of -12345678 yuan gives "-1234.57万".
    return missing(x) ? DASH : fixed_text(*x / 10000.0, 2) + QStringLiteral("万");
}

QString _fmt_pct(const std::optional<double>& x)
{
    return missing(x) ? DASH : fixed_text(*x, 2) + QStringLiteral("%");
}

QString _fmt_num(const std::optional<double>& x, int digits)
{
    return missing(x) ? DASH : fixed_text(*x, digits);
}

// The main headings appear even when their data is missing, so the model can tell a failed fetch
// from a topic that was left out. Boards, concepts, the business review and the warnings are
// dropped entirely when empty.
QString format_enrichment_block(const MarketEnrichment& e)
{
    QStringList lines;
    lines << QStringLiteral("【联网补充·东方财富公开接口｜本次会话内存，未落盘】");

    lines << QStringLiteral("估值与市值：");
    lines << QStringLiteral("  PE(TTM)=") + _fmt_plain(e.pe_ttm) + QStringLiteral("，PE(静)=") +
                 _fmt_plain(e.pe_static) + QStringLiteral("，PB=") + _fmt_plain(e.pb);
    // The percent sign is added outside _fmt_plain here, so a missing turnover rate reads "—%" and
    // not a bare dash.
    lines << QStringLiteral("  总市值=") + _fmt_yi(e.total_mv) + QStringLiteral("，流通市值=") + _fmt_yi(e.float_mv) +
                 QStringLiteral("，换手率=") + _fmt_plain(e.turnover_pct) + QStringLiteral("%，涨跌幅=") +
                 _fmt_plain(e.change_pct) + QStringLiteral("%");

    lines << QStringLiteral("今日资金流向（元已换算）：");
    lines << QStringLiteral("  主力净流入=") + _fmt_wan(e.main_net) + QStringLiteral("（占比 ") +
                 _fmt_plain(e.main_net_pct) + QStringLiteral("%），超大单=") + _fmt_wan(e.super_net) +
                 QStringLiteral("，大单=") + _fmt_wan(e.big_net) + QStringLiteral("，中单=") + _fmt_wan(e.mid_net) +
                 QStringLiteral("，小单=") + _fmt_wan(e.small_net);

    lines << QStringLiteral("技术面指标（日K前复权收盘价本地计算，有数值则必须引用）：");
    lines << QStringLiteral("  最新收盘=") + _fmt_plain(e.last_close) + QStringLiteral("，MA5=") + _fmt_plain(e.ma5) +
                 QStringLiteral("，MA10=") + _fmt_plain(e.ma10) + QStringLiteral("，MA20=") + _fmt_plain(e.ma20) +
                 QStringLiteral("，MA60=") + _fmt_plain(e.ma60);
    lines << QStringLiteral("  排列判断：") + text_or_dash(e.ma_arrange);
    // A NaN is turned into an absent value first, because _rsi_zone tests only for absence: NaN
    // fails both of its comparisons and would be labelled neutral.
    lines << QStringLiteral("  RSI(14)=") + _fmt_plain(e.rsi14) + QStringLiteral(" （") +
                 _rsi_zone(missing(e.rsi14) ? std::nullopt : e.rsi14) + QStringLiteral("）");
    lines << QStringLiteral("  MACD：DIF=") + _fmt_plain(e.macd_dif) + QStringLiteral("，DEA=") +
                 _fmt_plain(e.macd_dea) + QStringLiteral("，柱=") + _fmt_plain(e.macd_hist);
    // _apply_closes sets both from the same series, MA5 from 5 closes and the RSI from 15, so both
    // stay missing when no series was applied.
    if (missing(e.ma5) && missing(e.rsi14))
        lines << QStringLiteral("  注意：技术指标本次拉取失败，分析时技术面须降置信度。");

    lines << QStringLiteral("公司与赛道（东财F10）：");
    lines << QStringLiteral("  公司全称：") + text_or_dash(e.org_name) + QStringLiteral("；行业：") +
                 text_or_dash(e.industry);
    if (e.products.isEmpty()) {
        lines << QStringLiteral("  主营产品营收构成：（未获取到）");
    } else {
        QStringList shares;
        // ratio_pct is joined as text and gets its percent sign here, so it has to hold the number
        // alone.
        for (const ProductShare& p : e.products)
            shares << p.name + QStringLiteral("占比") + p.ratio_pct + QStringLiteral("%（") + p.report_date +
                          QStringLiteral("）");
        lines << QStringLiteral("  主营产品营收构成：") + shares.join(QStringLiteral("；"));
    }
    if (!e.boards.isEmpty())
        lines << QStringLiteral("  所属板块：") + e.boards.join(QStringLiteral("、"));
    if (!e.concepts.isEmpty()) {
        lines << QStringLiteral("  核心题材/业务要点：");
        for (const ConceptPoint& c : e.concepts)
            lines << QStringLiteral("    - ") + c.keyword + QStringLiteral("：") + c.content;
    }
    if (!e.business_review.isEmpty())
        lines << QStringLiteral("  经营评述摘录：") + e.business_review;

    lines << QStringLiteral("盈利与财务报告（东财F10主要指标，有数值则必须引用）：");
    if (e.finance_rows.isEmpty()) {
        lines << QStringLiteral("  （未获取到）");
    } else {
        for (const FinanceRow& row : e.finance_rows)
            lines << finance_line(row);
    }

    lines << QStringLiteral("近期新闻（标题摘要）：");
    if (e.news.isEmpty())
        lines << QStringLiteral("  （未获取到）");
    for (qsizetype i = 0; i < e.news.size(); ++i) {
        const NewsItem& n = e.news.at(i);
        // The number is filled in before the title is appended, so a "%1" inside a title is left
        // as it is.
        lines << QStringLiteral("  %1. ").arg(i + 1) + n.title;
        if (!n.summary.isEmpty())
            lines << QStringLiteral("     摘要：") + n.summary;
        if (!n.url.isEmpty())
            lines << QStringLiteral("     链接：") + n.url;
    }

    lines << QStringLiteral("近期公告：");
    if (e.announcements.isEmpty())
        lines << QStringLiteral("  （未获取到）");
    for (qsizetype i = 0; i < e.announcements.size(); ++i) {
        const AnnouncementItem& a = e.announcements.at(i);
        lines << QStringLiteral("  %1. [").arg(i + 1) + text_or_dash(a.date) + QStringLiteral("] ") + a.title;
    }

    if (!e.errors.isEmpty()) {
        lines << QStringLiteral("拉取告警：");
        for (const QString& warning : e.errors)
            lines << QStringLiteral("  - ") + warning;
    }
    // join puts breaks only between lines, so the last line gets its own here.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace zorvane
