#include "holdings/pnl.h"

#include "models/clock.h"

namespace zorvane {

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
        const std::optional<Quote> quote = it == quotes.constEnd() ? std::nullopt : std::optional<Quote>(*it);
        PositionPnL p = calc_position_pnl(h, quote);
        snapshot.today_pnl += p.today_pnl;
        snapshot.position_pnl += p.position_pnl;
        snapshot.positions.append(std::move(p));
    }
    snapshot.updated_at = now_local().toString(QStringLiteral("HH:mm:ss"));
    return snapshot;
}

std::optional<double> day_change_pct(const AccountSnapshot& snapshot)
{
    double yesterday = 0.0;
    for (const PositionPnL& p : snapshot.positions) {
        if (p.quote && p.quote->prev_close > 0)
            yesterday += double(p.holding.quantity) * p.quote->prev_close;
    }
    if (!(yesterday > 0))
        return std::nullopt;
    return snapshot.today_pnl / yesterday * 100.0;
}

}  // namespace zorvane
