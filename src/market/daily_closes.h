#pragma once

// Dated daily closes of one stock, for days the program did not see close. The same
// kline services and pacing as the enrichment's indicators (Eastmoney's three push hosts,
// then Tencent), but unadjusted: the prices the account really had on each day.

#include "market/market_enrich.h"
#include "models/records.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

namespace zorvane {

struct DatedClose {
    QString date;  // 2026-10-13
    double close = 0.0;
};

// Oldest first; only rows with an ISO date and a price above 0.
using DatedCloses = QList<DatedClose>;

// The last `count` (1 to 120) daily closes. Raises the last failure (HttpError, Error)
// when no source gave any.
DatedCloses fetch_dated_closes(MarketEnrichService& service, const Holding& holding, int count);

// Readers of the parsed answers; Error for an answer of the wrong shape.
DatedCloses read_eastmoney_dated_closes(const nlohmann::json& answer);                       // data.klines
DatedCloses read_tencent_dated_closes(const nlohmann::json& answer, const QString& symbol);  // data.<symbol>.day

}  // namespace zorvane
