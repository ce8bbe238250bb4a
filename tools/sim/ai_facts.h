#pragma once

// What the simulated analyst reads from the user message it is sent: the labelled
// figures of the position block, the enrichment block and the portfolio summaries. A
// figure the message does not hold (or shows as "—") stays empty, and the report then
// says "本次未提供", as the prompts demand of a real model.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorvane::sim {

enum class AnalysisKind { Single, Pick, Portfolio };

struct HoldingLine {
    QString name;
    QString code;
    double value = 0.0;  // yuan held in it
    double pnl = 0.0;    // position P&L, yuan
    QString pnl_text;
    std::optional<double> gap_pct;  // price against cost, percent
};

struct Facts {
    AnalysisKind kind = AnalysisKind::Single;
    QString name;
    QString code;
    QString moment;      // the analysis moment as the message gives it
    QString due_period;  // the report period that should be out by then
    // The quote.
    QString price, prev_close, open, high, low, change;
    // The position (single stock).
    QString gap, state, hold_days, today_pnl, position_pnl;
    // The enrichment block.
    QString pe_ttm, pe_static, pb, total_mv, turnover;
    QString main_net, main_net_pct, super_net, small_net;
    QString last_close, ma5, ma10, ma20, ma60, ma_arrange, rsi, rsi_zone, dif, dea, hist;
    QString org_name, industry, products, boards;
    QString period, revenue, revenue_yoy, net_profit, net_profit_yoy, gross_margin, roe, eps, debt_ratio;
    QStringList news;
    QStringList announcements;
    QStringList warnings;
    // The pick and the portfolio.
    std::optional<double> capital, trial, available;
    bool candidate_held = false;
    QList<HoldingLine> holdings;
    QString holding_count, account_pnl, distribution, concentration, deep_losses, st_value;
    bool structural_hint = false;
};

// The kind of analysis asked for, told by the draft tag the prompts name.
AnalysisKind analysis_kind(const QString& system_prompt, const QString& user_message);

Facts read_facts(AnalysisKind kind, const QString& user_message);

// "12.5" → 12.5; "+3.20%" → 3.2; "-5.68万" → -56800; empty when the text holds no number.
std::optional<double> number_in(const QString& text);

}  // namespace zorvane::sim
