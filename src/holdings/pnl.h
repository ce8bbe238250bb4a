#pragma once

#include "models/records.h"

#include <QHash>
#include <QString>
#include <optional>

namespace zorvane {

PositionPnL calc_position_pnl(const Holding& holding, const std::optional<Quote>& quote);
AccountSnapshot build_account_snapshot(const QList<Holding>& holdings, const QHash<QString, Quote>& quotes);

// The name a position is shown by, on every view: the quote's name, else the holding's,
// else the code (a holding saved with only its code still reads 贵州茅台).
QString position_display_name(const PositionPnL& p);

// What a position was worth when the day began, the base of today's percentage: shares ×
// previous close for a position held before today, what was paid for one bought today;
// 0 without a usable price (such a position has no P&L today either).
double position_day_start_value(const PositionPnL& p);

// The account's figures as every view shows them. Positions without a usable price count
// nowhere, as in the P&L arithmetic.
struct AccountFigures {
    double today_pnl = 0.0;
    double position_pnl = 0.0;
    double market_value = 0.0;
    double cost = 0.0;             // what the priced positions cost
    double day_start_value = 0.0;  // the sum of position_day_start_value
    // today_pnl over day_start_value, in percent; none when that base is not above 0.
    std::optional<double> today_pct;
    // position_pnl over cost, in percent; none when the cost is not above 0.
    std::optional<double> position_pct;
};
AccountFigures account_figures(const AccountSnapshot& snapshot);

// Today's change of the whole account in percent (account_figures().today_pct).
std::optional<double> day_change_pct(const AccountSnapshot& snapshot);

}  // namespace zorvane
