/*
 * Turns account snapshots and dated closes into the journal's day rows, and decides which quote
 * stamps count for a minute or end a day. A live row is read from one snapshot; a filled-in row is
 * worked out again from the holdings and two neighbouring closes. Both take the day's percentage
 * over yesterday's market value, so the two kinds can stand in one list and be summarized
 * together. Nothing is kept between calls. Dates and times are compared as text, which gives time
 * order only while they are zero-padded with the largest unit first.
 */
#include "journal/journal_rules.h"

#include <QDate>
#include <algorithm>

namespace zorvane {

std::optional<QuoteMoment> quote_moment(const AccountSnapshot& snapshot)
{
    std::optional<QuoteMoment> latest;
    for (const PositionPnL& p : snapshot.positions) {
        // A stamp with one half missing cannot be ordered against the others, so it is passed over
        // like a missing quote.
        if (!p.quote || p.quote->date.isEmpty() || p.quote->time.isEmpty())
            continue;
        const Quote& q = *p.quote;
        // The date decides before the time: 2026-10-13 09:31:00 beats 2026-10-12 15:00:03, so a
        // stock with an old quote does not hold the account back on its last day.
        if (!latest || q.date > latest->date || (q.date == latest->date && q.time > latest->time))
            latest = QuoteMoment{q.date, q.time};
    }
    return latest;
}

bool closes_day(const QuoteMoment& moment)
{
    return moment.time >= u"15:00:00";
}

std::optional<QString> journal_minute(const QString& time)
{
    if (time.size() < 5)
        return std::nullopt;
    const QString minute = time.left(5);
    // Seconds are dropped first: 11:30:05 belongs to 11:30, 13:00:40 to no minute. 15:05:00 has no
    // minute either, though closes_day() accepts it.
    const bool in = (minute >= u"09:15" && minute <= u"09:25") || (minute >= u"09:30" && minute <= u"11:30") ||
                    (minute >= u"13:01" && minute <= u"15:00");
    return in ? std::optional<QString>(minute) : std::nullopt;
}

JournalDay day_from_snapshot(const QString& date, const AccountSnapshot& snapshot, std::optional<double> total_capital)
{
    JournalDay day;
    day.date = date;
    day.today_pnl = snapshot.today_pnl;
    day.position_pnl = snapshot.position_pnl;
    day.total_capital = total_capital;
    day.positions_count = int(snapshot.positions.size());
    double yesterday = 0.0;
    day.positions.reserve(snapshot.positions.size());
    for (const PositionPnL& p : snapshot.positions) {
        JournalPosition row;
        row.code = p.holding.code;
        row.name = p.name();
        row.shares = p.holding.quantity;
        row.cost_price = p.holding.cost_price;
        if (p.quote) {
            row.close = p.quote->price;
            row.prev_close = p.quote->prev_close;
            day.market_value += double(p.holding.quantity) * p.quote->price;
            // A position without a previous close still counts in the market value but adds
            // nothing to the base of the percentage.
            if (p.quote->prev_close > 0)
                yesterday += double(p.holding.quantity) * p.quote->prev_close;
        }
        row.today_pnl = p.today_pnl;
        row.position_pnl = p.position_pnl;
        day.positions.append(std::move(row));
    }
    // The core's rule (day_change_pct): today's P&L over yesterday's market value.
    if (yesterday > 0)
        day.today_pct = snapshot.today_pnl / yesterday * 100.0;
    return day;
}

QList<Holding> holdings_of(const AccountSnapshot& snapshot)
{
    QList<Holding> out;
    out.reserve(snapshot.positions.size());
    for (const PositionPnL& p : snapshot.positions)
        out.append(p.holding);
    return out;
}

QList<JournalDay> fill_in_days(const QList<Holding>& holdings, const QHash<QString, DatedCloses>& closes,
                               const QString& first, const QString& before, const QSet<QString>& known,
                               std::optional<double> total_capital)
{
    if (holdings.isEmpty())
        return {};
    // Every date any series carries in the range is a trading day.
    QSet<QString> dates;
    // The dates of all series are united, so a day one stock lacks is still looked at below. One
    // holding without a series ends the whole fill-in.
    for (const Holding& h : holdings) {
        const auto it = closes.constFind(h.code);
        if (it == closes.constEnd())
            return {};
        for (const DatedClose& c : *it) {
            if (c.date >= first && c.date < before && !known.contains(c.date))
                dates.insert(c.date);
        }
    }
    QStringList ordered(dates.cbegin(), dates.cend());
    // The set has no order; sorting the ISO text puts the days oldest first.
    std::sort(ordered.begin(), ordered.end());
    QList<JournalDay> out;
    for (const QString& date : std::as_const(ordered)) {
        JournalDay day;
        day.date = date;
        day.filled_in = true;
        day.total_capital = total_capital;
        day.positions_count = int(holdings.size());
        double yesterday = 0.0;
        bool complete = true;
        for (const Holding& h : holdings) {
            // On a const hash the brackets return a copy, which the reference keeps alive; the
            // iterators below point into it.
            const DatedCloses& series = closes[h.code];
            const auto at =
                std::find_if(series.cbegin(), series.cend(), [&date](const DatedClose& c) { return c.date == date; });
            // The first close of a series has none before it, and std::prev() must not step back
            // from the beginning.
            if (at == series.cend() || at == series.cbegin()) {
                complete = false;
                break;
            }
            JournalPosition row;
            row.code = h.code;
            row.name = h.name;
            row.shares = h.quantity;
            row.cost_price = h.cost_price;
            row.close = at->close;
            row.prev_close = std::prev(at)->close;
            const double shares = double(h.quantity);
            row.position_pnl = (row.close - h.cost_price) * shares;
            // Bought that day: measured against what was paid, as live.
            const bool bought_that_day = h.bought_date && *h.bought_date == date && h.cost_price > 0;
            // 100 shares bought that day at 10.00 and closing at 10.50 after a previous close of
            // 9.80 gain 50, not 70.
            row.today_pnl = bought_that_day ? row.position_pnl : (row.close - row.prev_close) * shares;
            yesterday += shares * row.prev_close;
            day.today_pnl += row.today_pnl;
            day.position_pnl += row.position_pnl;
            day.market_value += shares * row.close;
            day.positions.append(std::move(row));
        }
        // The totals summed before the break cover only some of the holdings, so the day is
        // dropped whole.
        if (!complete)
            continue;
        if (yesterday > 0)
            day.today_pct = day.today_pnl / yesterday * 100.0;
        out.append(std::move(day));
    }
    return out;
}

PeriodSummary summarize(const QList<JournalDay>& days)
{
    // Percentages are chained, not added: +2 and -1 give 1.02 × 0.99 = 1.0098, so 0.98. A day
    // without a percentage still counts in pnl and days.
    PeriodSummary s;
    double growth = 1.0;
    bool any_pct = false;
    for (const JournalDay& d : days) {
        s.pnl += d.today_pnl;
        ++s.days;
        if (d.today_pct) {
            growth *= 1.0 + *d.today_pct / 100.0;
            any_pct = true;
        }
    }
    if (any_pct)
        s.pct = (growth - 1.0) * 100.0;
    return s;
}

}  // namespace zorvane
