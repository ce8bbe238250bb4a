#pragma once

#include "models/records.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace zorvane {

// The fields the quote list is asked for: price f2, volume in lots f5, turnover f6,
// code f12, market f13, name f14, high f15, low f16, open f17, previous close f18, the
// moment of the quote f124 (seconds since 1970).
inline constexpr const char* EASTMONEY_QUOTE_FIELDS = "f2,f5,f6,f12,f13,f14,f15,f16,f17,f18,f124";

// Reads Eastmoney's quote list (ulist.np/get with fltt=2: `{"data":{"diff":[{"f2":…}]}}`)
// into quotes by code, with the volume in shares and the trade price resolved as for
// Sina's quotes ("-" stands for a figure not there yet and counts as 0). Entries of an
// unexpected shape are skipped; an answer that is not JSON gives no quotes.
QHash<QString, Quote> parse_eastmoney_quotes(const QByteArray& body);
// The same keyed by symbol (market f13 1 gives sh; 0 gives sz, or bj for a Beijing code).
QHash<QString, Quote> parse_eastmoney_quotes_by_symbol(const QByteArray& body);

}  // namespace zorvane
