#pragma once

#include "models/records.h"

#include <QByteArray>
#include <QString>

namespace zorvane::cli {

// Account figures beyond the snapshot's two sums. Positions without a usable price count
// nowhere, as in the P&L arithmetic.
struct Totals {
    double today_pnl = 0.0;
    double position_pnl = 0.0;
    double market_value = 0.0;
    double today_pct = 0.0;     // against the value the day began with (cost when bought today)
    double position_pct = 0.0;  // against what the priced positions cost
};
Totals totals_of(const AccountSnapshot& snapshot);

// "今日 +2,040.00 (+1.44%)  持仓 +9,170.00 (+6.89%)", the figures coloured when asked.
QString pnl_line(const AccountSnapshot& snapshot, bool colour);

// One JSON object: the totals, the refresh time and every position.
QByteArray pnl_json(const AccountSnapshot& snapshot);

// The object a waybar custom module reads: text, tooltip (one line per position), class
// "up"/"down"/"flat" by today's P&L, on one line.
QByteArray pnl_waybar(const AccountSnapshot& snapshot);

// i3blocks' three lines: full text, short text, colour.
QString pnl_i3blocks(const AccountSnapshot& snapshot);

// The holdings table with a totals row.
QString positions_table(const AccountSnapshot& snapshot, bool colour);

// The name a position is shown by (position_display_name, as on the desktop).
QString display_name(const PositionPnL& p);

}  // namespace zorvane::cli
