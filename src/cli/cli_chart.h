#pragma once

#include "market/minute_bars.h"
#include "models/records.h"

#include <QString>
#include <optional>

namespace zorvane::cli {

// Minute slot of a bar on the trading day: 0 for 09:30 up to 240 for 15:00, the midday
// break folded away (13:00 shares 11:30's slot), later times held at 15:00, as the chart
// window places them (session_slot_of); absent for the call auction and unreadable times.
std::optional<int> session_slot(const QString& time);

// Today's minute line as a block chart `width` columns wide and `height` rows high (each
// row holds eight levels): the whole session spans the width, so a morning fills its left
// part. Rows are coloured by the last price against the previous close when asked; the
// top and bottom rows end with the high and low they stand for, the last line is the time
// axis. Empty when no bar falls inside the session.
QString block_chart(const MinuteSeries& series, int width, int height, bool colour);

// The header above the chart: name and code, then open/high/low/last and the change. The
// quote supplies the figures when there is one; otherwise they come from the bars.
QString chart_header(const QString& code, const std::optional<Quote>& quote, const MinuteSeries& series, bool colour);

}  // namespace zorvane::cli
