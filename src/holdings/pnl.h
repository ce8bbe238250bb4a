#pragma once

#include "models/records.h"

#include <QHash>
#include <optional>

namespace zorvane {

PositionPnL calc_position_pnl(const Holding& holding, const std::optional<Quote>& quote);
AccountSnapshot build_account_snapshot(const QList<Holding>& holdings, const QHash<QString, Quote>& quotes);

// Today's change of the whole account in percent: today's P&L over yesterday's market
// value (shares × previous close, summed over the positions with a quote). None when
// that value is not above 0 (no quotes yet, or no holdings).
std::optional<double> day_change_pct(const AccountSnapshot& snapshot);

}  // namespace zorvane
