#pragma once

// The figures of the panel's optional columns and its sort orders, computed from a
// snapshot: a position's market value, its weight in the account, its cost price, its
// shares and the days it has been held. Pure functions; both front ends use them.

#include "models/records.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace zorvane {

// Shares × current price; none without a quote with a price above 0.
std::optional<double> position_market_value(const PositionPnL& position);
// The sum of the positions' market values (those without a price count nothing).
double account_market_value(const AccountSnapshot& snapshot);
// The position's market value over the total capital in percent, or over the account's
// market value when no capital above 0 is set; none when either is unknown.
std::optional<double> position_weight_pct(const PositionPnL& position, const AccountSnapshot& snapshot,
                                          std::optional<double> total_capital);
// Calendar days the position has been held, the day it was bought counting as the first;
// none without a bought date (or one after `today`).
std::optional<int> holding_days(const Holding& holding, const QDate& today);
// The position P&L over what the positions cost (shares × cost price), in percent; none
// when the cost is not above 0.
std::optional<double> position_pnl_pct(const AccountSnapshot& snapshot);

// The value a column sorts by, for the column keys of the panel ("name", "price",
// "position_pnl", "today_pnl", "change_pct", "market_value", "weight", "cost", "shares",
// "days"). Name sorts by text, the others by number; a missing figure sorts last.
struct SortKey {
    std::optional<double> number;
    QString text;
};
SortKey position_sort_key(const PositionPnL& position, const QString& column, const AccountSnapshot& snapshot,
                          std::optional<double> total_capital, const QDate& today);

// The row order for a sort: indices into `positions`. Rows with equal values, and rows
// with no value, keep the file's order; rows with no value come last either way.
QList<int> sorted_rows(const QList<PositionPnL>& positions, const QString& column, bool descending,
                       const AccountSnapshot& snapshot, std::optional<double> total_capital, const QDate& today);

}  // namespace zorvane
