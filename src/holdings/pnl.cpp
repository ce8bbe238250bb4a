/*
 * Turns holdings and quotes into profit and loss, first for each position, then summed into a
 * snapshot, and from that into the account's totals and percentages. A position bought today is
 * measured against its cost, others against the previous close. The P&L and the day-start value
 * must split on the same condition, or today's percentage would be taken over the wrong base.
 */
#include "holdings/pnl.h"

#include "holdings/position_columns.h"
#include "models/clock.h"

namespace zorvane {

// With 100 shares at a cost of 10, a previous close of 11 and a price of 12, the position P&L is
// 200 and today's is 100. Bought today, both are 200 and the change is 20%. A zero cost takes the
// previous-close path, which avoids dividing by it.
PositionPnL calc_position_pnl(const Holding& holding, const std::optional<Quote>& quote)
{
    if (!quote || quote->price <= 0)
        return PositionPnL(holding, quote);

    const double price = quote->price;
    const double position_pnl = (price - holding.cost_price) * double(holding.quantity);
    // A position opened today has no previous close of its own: today's result is
    // measured against what was paid.
    if (holding.is_bought_today() && holding.cost_price > 0) {
        const double pct = (price - holding.cost_price) / holding.cost_price * 100.0;
        return PositionPnL(holding, quote, position_pnl, position_pnl, pct);
    }
    const double today_pnl = (price - quote->prev_close) * double(holding.quantity);
    return PositionPnL(holding, quote, today_pnl, position_pnl, quote->change_pct());
}

AccountSnapshot build_account_snapshot(const QList<Holding>& holdings, const QHash<QString, Quote>& quotes)
{
    AccountSnapshot snapshot;
    snapshot.positions.reserve(holdings.size());
    for (const Holding& h : holdings) {
        const auto it = quotes.constFind(h.code);
        // A holding without a quote still gets a row, so positions match the holdings in number
        // and order.
        const std::optional<Quote> quote = it == quotes.constEnd() ? std::nullopt : std::optional<Quote>(*it);
        PositionPnL p = calc_position_pnl(h, quote);
        snapshot.today_pnl += p.today_pnl;
        snapshot.position_pnl += p.position_pnl;
        snapshot.positions.append(std::move(p));
    }
    snapshot.updated_at = now_local().toString(QStringLiteral("HH:mm:ss"));
    return snapshot;
}

QString position_display_name(const PositionPnL& p)
{
    const QString name = p.name();
    return name.isEmpty() ? p.holding.code : name;
}

namespace {

// The same test as in calc_position_pnl, so the totals cover exactly the positions that had a P&L
// worked out.
bool priced(const PositionPnL& p)
{
    return p.quote && p.quote->price > 0;
}

}  // namespace

double position_day_start_value(const PositionPnL& p)
{
    if (!priced(p))
        return 0.0;
    // The same split as calc_position_pnl: a position opened today made its P&L against
    // what was paid, every other one against the previous close.
    if (p.holding.is_bought_today() && p.holding.cost_price > 0)
        return p.holding.cost_price * double(p.holding.quantity);
    return p.quote->prev_close > 0 ? p.quote->prev_close * double(p.holding.quantity) : 0.0;
}

// Percentages are taken over summed money, not averaged over positions: 100 gained on a day-start
// value of 2000 is 5%. Cost skips unpriced positions so that it covers the same ones as the P&L
// above it.
AccountFigures account_figures(const AccountSnapshot& snapshot)
{
    AccountFigures f;
    f.today_pnl = snapshot.today_pnl;
    f.position_pnl = snapshot.position_pnl;
    for (const PositionPnL& p : snapshot.positions) {
        if (!priced(p))
            continue;
        f.market_value += position_market_value(p).value_or(0.0);
        f.cost += p.holding.cost_price * double(p.holding.quantity);
        f.day_start_value += position_day_start_value(p);
    }
    if (f.day_start_value > 0)
        f.today_pct = f.today_pnl / f.day_start_value * 100.0;
    if (f.cost > 0)
        f.position_pct = f.position_pnl / f.cost * 100.0;
    return f;
}

std::optional<double> day_change_pct(const AccountSnapshot& snapshot)
{
    return account_figures(snapshot).today_pct;
}

}  // namespace zorvane
