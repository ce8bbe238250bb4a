/*
 * Computes the figures behind the panel's columns and the row order when sorting by one of them.
 * Sorting first works out one key per position, then orders row indices by those keys and leaves
 * the positions themselves where they are. A figure that cannot be known travels as an empty
 * optional, from the calculation through the key to the comparison.
 */
#include "holdings/position_columns.h"

#include <algorithm>
#include <numeric>

namespace zorvane {

std::optional<double> position_market_value(const PositionPnL& position)
{
    if (!position.quote || position.price() <= 0)
        return std::nullopt;
    return position.price() * double(position.holding.quantity);
}

double account_market_value(const AccountSnapshot& snapshot)
{
    double total = 0.0;
    for (const PositionPnL& p : snapshot.positions)
        total += position_market_value(p).value_or(0.0);
    return total;
}

std::optional<double> position_weight_pct(const PositionPnL& position, const AccountSnapshot& snapshot,
                                          std::optional<double> total_capital)
{
    const std::optional<double> value = position_market_value(position);
    if (!value)
        return std::nullopt;
    // A value of 2000 is 20% of a capital of 10000; without a capital, in an account worth 4000,
    // it is 50%.
    const double base = total_capital && *total_capital > 0 ? *total_capital : account_market_value(snapshot);
    if (!(base > 0))
        return std::nullopt;
    return *value / base * 100.0;
}

std::optional<int> holding_days(const Holding& holding, const QDate& today)
{
    if (!holding.bought_date || holding.bought_date->isEmpty())
        return std::nullopt;
    const QDate bought = QDate::fromString(*holding.bought_date, Qt::ISODate);
    if (!bought.isValid() || bought > today)
        return std::nullopt;
    // The added 1 counts the purchase day: bought on the 5th, the 5th is day 1 and the 8th is day
    // 4.
    return int(bought.daysTo(today)) + 1;
}

// The cost here covers all positions, priced or not, while account_figures counts only the priced
// ones.
std::optional<double> position_pnl_pct(const AccountSnapshot& snapshot)
{
    double cost = 0.0;
    for (const PositionPnL& p : snapshot.positions)
        cost += p.holding.cost_price * double(p.holding.quantity);
    if (!(cost > 0))
        return std::nullopt;
    return snapshot.position_pnl / cost * 100.0;
}

SortKey position_sort_key(const PositionPnL& p, const QString& column, const AccountSnapshot& snapshot,
                          std::optional<double> total_capital, const QDate& today)
{
    // Only asks whether there is a quote; the market value and weight also need a price above 0.
    const bool priced = bool(p.quote);
    if (column == u"name") {
        const QString name = p.name();
        return {std::nullopt, name.isEmpty() ? p.code() : name};
    }
    if (column == u"price")
        return {priced ? std::optional<double>(p.price()) : std::nullopt, {}};
    if (column == u"position_pnl")
        return {p.position_pnl, {}};
    if (column == u"today_pnl")
        return {p.today_pnl, {}};
    if (column == u"change_pct")
        return {priced ? std::optional<double>(p.change_pct) : std::nullopt, {}};
    if (column == u"market_value")
        return {position_market_value(p), {}};
    if (column == u"weight")
        return {position_weight_pct(p, snapshot, total_capital), {}};
    if (column == u"cost")
        return {p.holding.cost_price, {}};
    if (column == u"shares")
        return {double(p.holding.quantity), {}};
    if (column == u"days") {
        const std::optional<int> days = holding_days(p.holding, today);
        return {days ? std::optional<double>(*days) : std::nullopt, {}};
    }
    // An unknown column gives an empty key for each row, which leaves the rows in their given
    // order.
    return {};
}

QList<int> sorted_rows(const QList<PositionPnL>& positions, const QString& column, bool descending,
                       const AccountSnapshot& snapshot, std::optional<double> total_capital, const QDate& today)
{
    QList<int> order(positions.size());
    std::iota(order.begin(), order.end(), 0);
    // Keys are worked out once, ahead of the sort, because a weight may add up the whole account
    // each time.
    QList<SortKey> keys;
    keys.reserve(positions.size());
    for (const PositionPnL& p : positions)
        keys.append(position_sort_key(p, column, snapshot, total_capital, today));
    const bool by_text = column == u"name";
    // Equal rows keep their order only because the sort is stable and both directions compare
    // strictly; negating the ascending result would break that.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const SortKey& ka = keys.at(a);
        const SortKey& kb = keys.at(b);
        if (by_text) {
            const int c = ka.text.compare(kb.text);
            return descending ? c > 0 : c < 0;
        }
        // Decided before the direction is looked at, so missing figures end up last both ways: 5,
        // none, 8 sorted descending gives rows 2, 0, 1.
        if (!ka.number || !kb.number)
            return ka.number.has_value() && !kb.number.has_value();  // a missing figure goes last
        return descending ? *ka.number > *kb.number : *ka.number < *kb.number;
    });
    return order;
}

}  // namespace zorvane
