#pragma once

#include "models/market_enrichment.h"
#include "models/records.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zorvane {

// What one analysis sends: the system prompt of its kind and the user message.
struct PromptPair {
    QString system_prompt;
    QString user_content;
};

// --- Single stock -----------------------------------------------------------------------

// (SINGLE_STOCK_SYSTEM_PROMPT, user message) for one held position and the market data
// fetched for it (absent when nothing was fetched).
PromptPair build_single_prompt(const PositionPnL& pos, const std::optional<MarketEnrichment>& enrich);

// "【分析时刻】2025-04-15 10:00:00（本地时间，交易时段内（含竞价粗判））" and the report-period
// hint for that same moment; heads every user message. Reads the clock once.
QString _now_line();

// The lines that tell the model which report period should be out by `now` (default:
// the clock), each ending in "\n"; a third line inside a period's switching window.
QString _filing_freshness_hint(const std::optional<QDateTime>& now = std::nullopt);

// Rough A-share session test: Monday to Friday, 09:15:00 to 15:00:00 inclusive. Knows no
// holidays and includes the call auction and the midday break.
bool _in_a_share_session(const QDateTime& now);

// Calendar days from the buy date ("2024-01-05", "2024/01/05" or "20240105") to `today`
// (default: the clock's date), 0 for a future date; absent for a missing or unreadable date.
std::optional<qint64> _hold_days(const std::optional<QString>& bought_date,
                                 const std::optional<QDate>& today = std::nullopt);

// "深套" / "浅套" / "靠近成本" / "浮盈" by the gap of price to cost in percent.
std::optional<QString> _holding_state(const std::optional<double>& gap_pct);

// The lines describing one position (no line break after the last line).
QString _pos_block(const PositionPnL& pos);

// --- Pick and portfolio -------------------------------------------------------------------

// (PICK_STOCK_SYSTEM_PROMPT, user message) for a candidate stock; `total_capital` of 0 or
// below counts as not given.
PromptPair build_pick_prompt(const PositionPnL& pos, const std::optional<MarketEnrichment>& enrich,
                             const std::optional<double>& total_capital,
                             const std::optional<AccountSnapshot>& snapshot);

// The holdings-and-cash block of the pick message.
QString _pick_holdings_block(const std::optional<AccountSnapshot>& snapshot, const QString& pick_code,
                             const std::optional<double>& total_capital);

// (PORTFOLIO_SYSTEM_PROMPT, user message) with pre-computed portfolio statistics.
PromptPair build_portfolio_prompt(const AccountSnapshot& snapshot, const std::optional<double>& total_capital);

// Money a position ties up, as the pick counts it: price × quantity, or cost × quantity
// without a positive price.
double _market_value(const PositionPnL& pos);

// The same as the portfolio counts it: 0 for no shares; quoted price × quantity; else
// cost × quantity when the cost is positive; else 0.
double _portfolio_market_value(const PositionPnL& pos);

}  // namespace zorvane
