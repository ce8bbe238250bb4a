#pragma once

#include "models/market_enrichment.h"

#include <QString>
#include <optional>

namespace zorvane {

// The enrichment record as the block of Chinese text that the single-stock and pick
// prompts carry: fixed headings, two-space indented data lines, "—" for every missing
// value, "（未获取到）" for empty sections and the fetch warnings at the end. Every line,
// the last one included, ends with "\n". Never fails.
QString format_enrichment_block(const MarketEnrichment& enrich);

// Value forms of the block; each gives "—" (U+2014) for an absent value.
QString _fmt_plain(const std::optional<double>& x);                // python_float_repr
QString _fmt_yi(const std::optional<double>& x);                   // yuan / 1e8, "1.23亿"
QString _fmt_wan(const std::optional<double>& x);                  // yuan / 1e4, "12345.68万"
QString _fmt_pct(const std::optional<double>& x);                  // "12.30%"
QString _fmt_num(const std::optional<double>& x, int digits = 2);  // "1.50"

}  // namespace zorvane
