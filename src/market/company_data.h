#pragma once

// Company profile, financial indicators, news and announcements from Eastmoney's F10
// pages and announcement service. The fill steps are members of MarketEnrichService
// (services/market_enrich.h); this header holds what they share with callers.

#include "models/records.h"

#include <QString>

namespace zorvane {

// The stock code as the F10 pages write it: "SH600519", or "SZ" for every other market.
QString _em_code(const Holding& holding);

}  // namespace zorvane
