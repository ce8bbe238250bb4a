#pragma once

// Technical indicators computed locally from daily closes: moving averages, their order,
// Wilder's RSI and MACD (12, 26, 9). Pure functions; the loaders of the closes are
// members of MarketEnrichService.

#include "models/market_enrichment.h"
#include "market/market_enrich.h"

#include <QString>
#include <optional>
#include <vector>

namespace zorvane {

// The shortest series any indicator work is done with.
inline constexpr std::size_t MIN_CLOSES = 20;

// Closes at or above this are not prices and are left out like unreadable ones.
inline constexpr double MAX_CLOSE_PRICE = 1e7;

// Daily closes from the three kline services' parsed answers, oldest first, readable
// closes only (above 0, below MAX_CLOSE_PRICE). Throw Error for an answer of the wrong
// shape. Free of fetching: the loaders call them on what came back.
CloseSeries read_eastmoney_closes(const nlohmann::json& answer);                       // data.klines
CloseSeries read_sina_closes(const nlohmann::json& answer);                            // [{"close": ...}]
CloseSeries read_tencent_closes(const nlohmann::json& answer, const QString& symbol);  // data.<symbol>.qfqday|day

// `value` rounded to `decimals` places, ties to even on the exact binary value, as
// printf-style formatting rounds (2.675 is stored just below 2.675 and gives 2.67;
// 0.125 gives 0.12). Infinite and NaN values come back unchanged.
double round_decimals(double value, int decimals);

// Stores last close, MA5/10/20/60, their order, RSI(14) and MACD from a series of at
// least 20 closes, and removes the warnings of an earlier failed indicator run.
void _apply_closes(MarketEnrichment& out, const CloseSeries& closes);

// "多头排列（短均线在上）", "空头排列（短均线在下）", "均线交织", or "数据不足" with fewer
// than three averages present.
QString _describe_ma_arrange(std::optional<double> ma5, std::optional<double> ma10, std::optional<double> ma20,
                             std::optional<double> ma60);

// Wilder's RSI rounded to 2 places; exactly 100.0 when there were no losses; absent
// with fewer than period + 1 closes.
std::optional<double> _calc_rsi(const CloseSeries& closes, int period = 14);

// "偏超买区" (70 or more), "偏超卖区" (30 or less), "中性区", or "—" when absent.
QString _rsi_zone(std::optional<double> rsi);

// Exponential moving average seeded with the first value; as long as the input.
std::vector<double> _ema(const std::vector<double>& values, int period);

struct MacdValues {
    std::optional<double> dif;
    std::optional<double> dea;
    std::optional<double> hist;
};

// DIF, DEA and histogram (2 × (DIF − DEA)), each rounded to 3 places; all absent with
// fewer than 35 closes.
MacdValues _calc_macd(const CloseSeries& closes);

}  // namespace zorvane
