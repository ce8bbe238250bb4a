/*
 * Works out prices, volumes and auction states for a stock at a given moment by hashing the seed,
 * the stock's code, the day and a salt, so asking again gives the same figures. closes_through()
 * builds the daily closes, day_path() hangs one day's minutes between two of them, and
 * day_snapshot() replays that day up to a given second. quote(), chart() and daily_bars() choose
 * the days and call these. The only state that changes is the cache of closes and walk values,
 * which grows day by day from the epoch under m_mutex.
 */
#include "market.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zorvane::sim {
namespace {

constexpr int MINUTES = 240;          // continuous trading minutes of a day
constexpr int BUCKETS = 20;           // the price moves every 3 seconds
constexpr int AUCTION_SECONDS = 600;  // 09:15-09:25

// Salts that keep the random streams of a stock apart.
enum Salt : quint64 {
    // The values must stay distinct, also after the 1000 that normal() adds and the 100 added to
    // AUCTION for the indicative price; two equal salts would make two streams move together.
    // Changing one changes the simulated market for every seed.
    CLOSE = 1,
    GAP = 3,
    STEP = 5,
    WIGGLE_UP = 7,
    WIGGLE_DOWN = 9,
    UP_FIRST = 11,
    VOLUME = 13,
    DAY_VOLUME = 15,
    AUCTION = 17,
    PHASE = 19,
};

// Each step can be undone, so different inputs never give the same output, while inputs that
// differ by one bit, such as neighbouring minutes, end up far apart.
quint64 splitmix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Depends on the text alone and so is the same in every run, which Qt's qHash with its per-process
// seed does not promise.
quint64 code_key(const QString& code)
{
    quint64 h = 1469598103934665603ULL;
    for (const QChar c : code) {
        h ^= c.unicode();
        h *= 1099511628211ULL;
    }
    return h;
}

qint64 round_lot(double shares)
{
    // Rounds to whole lots of 100 shares and never below one lot: 250 becomes 300, and 0 becomes
    // 100. Divisions by a traded volume rely on this minimum.
    return std::max<qint64>(100, qint64(std::llround(shares / 100.0)) * 100);
}

// Trading volume is heavier after the open and before the close than at midday.
double volume_profile(int k)
{
    // x is the middle of minute k as a fraction of the day. The weight is about 2.92 for k = 1,
    // 0.55 around k = 120 and 2.12 for k = 240; only the ratios matter, since day_path() divides
    // by their sum.
    const double x = (k - 0.5) / MINUTES;
    return 0.55 + 1.6 * std::pow(2.0 * x - 1.0, 4) + (k <= 5 ? 0.8 : 0.0);
}

int seconds_of(const QTime& t)
{
    return t.hour() * 3600 + t.minute() * 60 + t.second();
}

constexpr int at(int h, int m)
{
    return h * 3600 + m * 60;
}

// A minute is labelled by its end, so trades from 09:30:00 to 09:30:59 stand under 09:31.
QString minute_label(int k)
{
    // k = 1..120: 09:31-11:30; k = 121..240: 13:01-15:00.
    const int minutes = k <= 120 ? 9 * 60 + 30 + k : 13 * 60 + (k - 120);
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

}  // namespace

double round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

double Snapshot::mark() const
{
    if (price > 0)
        return price;
    if (bid > 0)
        return bid;
    return prev_close;
}

double Snapshot::change_pct() const
{
    return prev_close > 0 ? round2((mark() - prev_close) / prev_close * 100.0) : 0.0;
}

// One day worked out in full, whatever the time of day; callers cut it off at the moment they
// need. Index 0 holds a value only in anchor, and bucket() reads anchor[k - 1], so k must be at
// least 1.
struct Market::DayPath {
    double open = 0.0;
    double close = 0.0;
    double limit_up = 0.0;
    double limit_down = 0.0;
    std::array<double, MINUTES + 1> anchor{};  // price at the end of minute k; anchor[0] = open
    std::array<double, MINUTES + 1> high{};
    std::array<double, MINUTES + 1> low{};
    std::array<bool, MINUTES + 1> up_first{};
    std::array<qint64, MINUTES + 1> volume{};
    qint64 auction_volume = 0;
    qint64 opening_volume = 0;  // the trades at 09:30:00 sharp

    // The price at 3-second step b (0..19) of minute k: from the minute's start through
    // its two extremes to its end, so the high and low of a finished minute are exact.
    double bucket(int k, int b) const
    {
        // With anchors 10.00 and 10.02, high 10.06, low 9.98 and the high first, step 3 gives
        // 10.03, step 6 the high, step 13 the low and step 19 the closing 10.02. Step 0 repeats
        // the previous minute's end, so the minutes join without a gap.
        const double first = up_first[k] ? high[k] : low[k];
        const double second = up_first[k] ? low[k] : high[k];
        const auto lerp = [](double a, double z, double t) { return a + (z - a) * t; };
        double p;
        if (b <= 6)
            p = lerp(anchor[k - 1], first, b / 6.0);
        else if (b <= 13)
            p = lerp(first, second, (b - 6) / 7.0);
        else
            p = lerp(second, anchor[k], (b - 13) / 6.0);
        return round2(p);
    }
};

Market::Market(quint64 seed) : m_seed(seed) {}

const std::vector<StockInfo>& Market::stocks() const
{
    return universe();
}

const StockInfo* Market::find(const QString& code) const
{
    for (const StockInfo& s : universe()) {
        if (s.code == code)
            return &s;
    }
    return nullptr;
}

const StockInfo* Market::find_symbol(const QString& symbol) const
{
    const StockInfo* s = find(symbol.mid(2));
    return s && s->market_prefix() == symbol.left(2).toLower() ? s : nullptr;
}

// "1.000001" gives null: the code belongs to a Shenzhen stock, whose market is 0. A text without a
// dot leaves an empty code to look up.
const StockInfo* Market::find_secid(const QString& secid) const
{
    const StockInfo* s = find(secid.section(u'.', 1));
    if (!s)
        return nullptr;
    const QString market = secid.section(u'.', 0, 0);
    return market == (s->is_shanghai() ? u"1" : u"0") ? s : nullptr;
}

QDate Market::previous_trading_day(const QDate& date)
{
    QDate d = date.addDays(-1);
    while (d.dayOfWeek() > 5)
        d = d.addDays(-1);
    return d;
}

double Market::uniform(const StockInfo& stock, qint64 a, qint64 b, quint64 salt) const
{
    quint64 h = splitmix(m_seed ^ code_key(stock.code));
    h = splitmix(h ^ quint64(a));
    // The shifts keep b and the salt in separate bits as long as b is below 2^32 and the salt
    // below 4096.
    h = splitmix(h ^ (quint64(b) << 20) ^ (salt << 52));
    // The top 53 bits fill a double's precision. Adding 0.5 keeps the result above 0, so the
    // logarithm in normal() stays finite and no normal value exceeds about 8.7 in size.
    return (double(h >> 11) + 0.5) / 9007199254740992.0;  // (0, 1)
}

// The Box-Muller transform: two independent uniform numbers make one normal one. The second comes
// from the same day and minute under another salt.
double Market::normal(const StockInfo& stock, qint64 a, qint64 b, quint64 salt) const
{
    const double u1 = uniform(stock, a, b, salt);
    const double u2 = uniform(stock, a, b, salt + 1000);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

int Market::trading_index(const QDate& date)
{
    // Weekdays since the epoch (a Monday); a weekend day takes the next Monday's place,
    // which is what it is when the simulator runs on a weekend.
    static const QDate epoch(2010, 1, 4);
    const qint64 days = std::max<qint64>(0, epoch.daysTo(date));
    // Counting from the epoch Monday as day 0, Friday is index 4; Saturday, Sunday and the next
    // Monday, days 5, 6 and 7, all give 5.
    return int(days / 7 * 5 + std::min<qint64>(days % 7, 5));
}

std::vector<double> Market::closes_through(const StockInfo& stock, const QDate& last, int count) const
{
    const int last_index = trading_index(last);
    // Held while both maps are read and extended. The mutex is not recursive, so nothing called
    // from here may lock it; uniform() and normal() do not.
    std::lock_guard lock(m_mutex);
    std::vector<double>& series = m_closes[stock.code];
    if (series.empty())
        series.reserve(size_t(last_index) + 64);
    // Walk forward from the epoch once and keep the result, so every caller sees the
    // very same closes whichever day it starts from.
    const double phase = uniform(stock, 0, 0, PHASE) * 2.0 * std::numbers::pi;
    // Stays half a percentage point inside the daily limit: with a limit of 0.10 a close after
    // 10.00 lies between 9.05 and 10.95, leaving room for rounding and for intraday moves beyond
    // it.
    const double limit = stock.limit() - 0.005;
    double& walk = m_walk[stock.code];
    while (int(series.size()) <= last_index) {
        const qint64 i = qint64(series.size());
        // The walk loses 4% of its value each day before the new shock, which pulls it back to 0.
        // It must advance exactly once per close pushed, or the stored state no longer belongs to
        // the end of the series.
        walk = 0.96 * walk + 0.8 * stock.daily_vol * normal(stock, i, 0, CLOSE);
        const double swing =
            stock.trend_amp * std::sin(2.0 * std::numbers::pi * double(i) / stock.trend_period + phase);
        double close = stock.ref_price * std::exp(swing + walk);
        if (!series.empty())
            close = std::clamp(close, series.back() * (1.0 - limit), series.back() * (1.0 + limit));
        series.push_back(round2(close));
    }
    const int first = std::max(0, last_index - count);
    // Returns a copy made while the lock is still held; another thread may extend the series later
    // and move its storage.
    return {series.begin() + first, series.begin() + last_index + 1};
}

Market::DayPath Market::day_path(const StockInfo& stock, const QDate& day, double prev_close, double close) const
{
    DayPath p;
    const qint64 jd = day.toJulianDay();
    p.limit_up = round2(prev_close * (1.0 + stock.limit()));
    p.limit_down = round2(prev_close * (1.0 - stock.limit()));
    const auto clamp = [&p](double v) { return std::clamp(round2(v), p.limit_down, p.limit_up); };
    // The overnight gap is drawn with 0.35 of the daily volatility and cannot pass the day's
    // limits.
    p.open = clamp(prev_close * std::exp(0.35 * stock.daily_vol * normal(stock, jd, 0, GAP)));
    p.close = close;

    // A Brownian bridge from the open to the day's close.
    const double sigma = 0.9 * stock.daily_vol / std::sqrt(double(MINUTES));
    std::array<double, MINUTES + 1> walk{};
    for (int k = 1; k <= MINUTES; ++k)
        walk[k] = walk[k - 1] + sigma * normal(stock, jd, k, STEP);
    const double drift = std::log(close / p.open);
    p.anchor[0] = p.open;
    for (int k = 1; k < MINUTES; ++k) {
        const double t = double(k) / MINUTES;
        // Subtracting t times the walk's final value takes out its own drift. At t = 1 the walk
        // cancels and open * exp(drift) is the close, which is stored directly after the loop to
        // avoid a rounding difference.
        p.anchor[k] = clamp(p.open * std::exp(drift * t + walk[k] - t * walk[MINUTES]));
    }
    p.anchor[MINUTES] = close;

    // turnover is a percentage of the floating shares: 1,000,000,000 shares with a float ratio of
    // 0.8 and a turnover of 1.5 give 12,000,000 before the daily variation.
    const double day_shares = stock.total_shares * stock.float_ratio * stock.turnover / 100.0 *
                              std::exp(0.25 * normal(stock, jd, 0, DAY_VOLUME));
    double profile_sum = 0.0;
    for (int k = 1; k <= MINUTES; ++k)
        profile_sum += volume_profile(k);
    for (int k = 1; k <= MINUTES; ++k) {
        const double lo = std::min(p.anchor[k - 1], p.anchor[k]);
        const double hi = std::max(p.anchor[k - 1], p.anchor[k]);
        const double price = p.anchor[k];
        // The wiggle only widens the range, so both anchors of the minute lie within low and high,
        // and the limits hold as well.
        p.high[k] = std::min(p.limit_up, round2(hi + price * sigma * 0.6 * std::fabs(normal(stock, jd, k, WIGGLE_UP))));
        p.low[k] =
            std::max(p.limit_down, round2(lo - price * sigma * 0.6 * std::fabs(normal(stock, jd, k, WIGGLE_DOWN))));
        p.up_first[k] = uniform(stock, jd, k, UP_FIRST) < 0.5;
        p.volume[k] = round_lot(day_shares * 0.985 * volume_profile(k) / profile_sum *
                                std::exp(0.35 * normal(stock, jd, k, VOLUME)));
    }
    p.auction_volume = round_lot(day_shares * 0.012 * std::exp(0.3 * normal(stock, jd, 0, AUCTION)));
    // Comes on top of the first minute's volume, which is not reduced by it.
    p.opening_volume = round_lot(double(p.volume[1]) * 0.15);
    return p;
}

// Replays the day from its start to time, returning early in the phases before the auction
// matches. Price and open are still 0 then, which is what mark() and has_traded() go by.
Snapshot Market::day_snapshot(const StockInfo& stock, const QDate& day, const QTime& time, bool with_minutes) const
{
    const std::vector<double> closes = closes_through(stock, day, 1);
    const double prev_close = closes.front();
    const DayPath p = day_path(stock, day, prev_close, closes.back());
    const qint64 jd = day.toJulianDay();
    const int sec = seconds_of(time);

    Snapshot s;
    s.date = day;
    s.time = time;
    s.prev_close = prev_close;
    s.limit_up = p.limit_up;
    s.limit_down = p.limit_down;

    if (sec < at(9, 15)) {
        s.phase = Phase::PreOpen;
        return s;
    }

    // The indicative price drifts from the previous close towards the opening price and
    // lands on it when the auction matches at 09:25.
    const auto indicative = [&](int auction_sec) {
        // The steps run from 0 to 199, and the last begins at 09:24:57. There progress is 1, the
        // noise vanishes and the price is the open. At 09:15 it has already gone 35% of the way:
        // from 10.00 towards 10.20 it starts near 10.07, noise aside.
        const int q = std::clamp(auction_sec / 3, 0, AUCTION_SECONDS / 3 - 1);
        const double progress = q / double(AUCTION_SECONDS / 3 - 1);
        const double noise = (1.0 - progress) * 0.25 * stock.daily_vol * normal(stock, jd, q, AUCTION + 100);
        const double v = prev_close * std::exp(std::log(p.open / prev_close) * (0.35 + 0.65 * progress) + noise);
        return std::clamp(round2(v), p.limit_down, p.limit_up);
    };

    if (sec < at(9, 25)) {
        s.phase = Phase::Auction;
        const int u = sec - at(9, 15);
        s.bid = s.ask = indicative(u);
        const double progress = u / double(AUCTION_SECONDS);
        s.bid_volume = round_lot(double(p.auction_volume) * (0.3 + 0.7 * progress));
        s.ask_volume = round_lot(double(p.auction_volume) * 0.04 * (1.0 - progress) + 100);
        if (with_minutes) {
            for (int m = 0; m <= u / 60; ++m) {
                MinuteEntry e;
                e.time = QStringLiteral("09:%1").arg(15 + m);
                // Ends the current minute at the present second: at 09:17:10, u is 130, and the
                // third entry covers 120 to 130 and not the full 179.
                const int last = std::min(u, m * 60 + 59);
                e.open = indicative(m * 60);
                e.high = e.low = e.open;
                for (int v = m * 60; v <= last; v += 3) {
                    e.high = std::max(e.high, indicative(v));
                    e.low = std::min(e.low, indicative(v));
                }
                s.minutes.push_back(e);
            }
        }
        return s;
    }

    // From 09:25 on: the auction has matched at the open.
    s.open = p.open;
    s.high = s.low = p.open;
    s.volume = p.auction_volume;
    s.amount = double(p.auction_volume) * p.open;
    if (with_minutes) {
        for (int m = 0; m < 10; ++m) {
            MinuteEntry e;
            e.time = QStringLiteral("09:%1").arg(15 + m);
            e.open = indicative(m * 60);
            e.high = e.low = e.open;
            for (int v = m * 60; v < m * 60 + 60; v += 3) {
                e.high = std::max(e.high, indicative(v));
                e.low = std::min(e.low, indicative(v));
            }
            s.minutes.push_back(e);
        }
        s.minutes.push_back(
            {QStringLiteral("09:25"), p.open, p.open, p.open, p.open, p.auction_volume, s.amount, p.open});
    }

    int k_done = 0;      // minutes finished
    int partial_b = -1;  // 3-second step reached inside minute k_done + 1, -1 when none
    if (sec < at(9, 30)) {
        s.phase = Phase::Matched;
    } else {
        int trading = 0;
        if (sec < at(11, 30)) {
            s.phase = Phase::Morning;
            trading = sec - at(9, 30);
        } else if (sec < at(13, 0)) {
            s.phase = Phase::Lunch;
            trading = 7200;
        } else if (sec < at(15, 0)) {
            s.phase = Phase::Afternoon;
            trading = 7200 + sec - at(13, 0);
        } else {
            s.phase = Phase::Closed;
            trading = 14400;
        }
        // trading counts seconds without the lunch break. At 13:00:45 it is 7245, so 120 minutes
        // are done and step 15 of minute 121 is reached. At lunch and after the close no minute is
        // in progress and partial_b stays -1.
        k_done = trading / 60;
        if (k_done < MINUTES && (s.phase == Phase::Morning || s.phase == Phase::Afternoon))
            partial_b = (trading % 60) / 3;

        s.volume += p.opening_volume;
        s.amount += double(p.opening_volume) * p.open;
        if (with_minutes)
            s.minutes.push_back({QStringLiteral("09:30"), p.open, p.open, p.open, p.open, p.opening_volume,
                                 double(p.opening_volume) * p.open, s.amount / double(s.volume)});
    }

    s.price = p.open;
    // Adds minute k up to step last_b to the running totals. It must be called in order of k,
    // because the average is taken from all volume and amount so far and the last call sets the
    // price.
    const auto add_minute = [&](int k, int last_b) {
        MinuteEntry e;
        e.time = minute_label(k);
        e.open = p.bucket(k, 0);
        e.high = e.low = e.open;
        for (int b = 0; b <= last_b; ++b) {
            e.high = std::max(e.high, p.bucket(k, b));
            e.low = std::min(e.low, p.bucket(k, b));
        }
        e.close = p.bucket(k, last_b);
        // An unfinished minute has traded in proportion to its steps: with 4,000 shares in the
        // whole minute and last_b = 4, 5 of 20 steps give 1,000.
        e.volume = last_b == BUCKETS - 1 ? p.volume[k] : round_lot(double(p.volume[k]) * (last_b + 1) / BUCKETS);
        e.amount = double(e.volume) * (e.open + e.close + e.high + e.low) / 4.0;
        s.volume += e.volume;
        s.amount += e.amount;
        s.high = std::max(s.high, e.high);
        s.low = std::min(s.low, e.low);
        s.price = e.close;
        e.average = std::round(s.amount / double(s.volume) * 1000.0) / 1000.0;
        if (with_minutes)
            s.minutes.push_back(e);
    };
    for (int k = 1; k <= k_done; ++k)
        add_minute(k, BUCKETS - 1);
    if (partial_b >= 0)
        add_minute(k_done + 1, partial_b);

    s.bid = s.price;
    s.ask = s.price < s.limit_up ? round2(s.price + 0.01) : 0.0;  // nobody sells at the upper limit
    // The order sizes follow the last finished minute; before one has finished, the first minute
    // stands in.
    s.bid_volume = round_lot(double(p.volume[std::max(1, k_done)]) * 0.08);
    s.ask_volume = s.ask > 0 ? round_lot(double(p.volume[std::max(1, k_done)]) * 0.06) : 0;
    s.amount = std::round(s.amount * 100.0) / 100.0;
    return s;
}

Snapshot Market::quote(const StockInfo& stock, const QDateTime& now) const
{
    const QTime t = now.time();
    // The earlier day is taken at 15:00:03, past the close, so the snapshot is complete and
    // carries that day's date and Phase::Closed.
    if (seconds_of(t) < at(9, 0))
        return day_snapshot(stock, previous_trading_day(now.date()), QTime(15, 0, 3), false);
    return day_snapshot(stock, now.date(), t, false);
}

Snapshot Market::chart(const StockInfo& stock, const QDateTime& now) const
{
    const QTime t = now.time();
    // Switches days at 09:15, later than quote(): from 09:00 to 09:15 the quote is already reset
    // while the chart still shows the previous day's minutes.
    if (seconds_of(t) < at(9, 15))
        return day_snapshot(stock, previous_trading_day(now.date()), QTime(15, 0, 3), true);
    return day_snapshot(stock, now.date(), t, true);
}

std::vector<DailyBar> Market::daily_bars(const StockInfo& stock, const QDateTime& now, int count) const
{
    const bool today_open = seconds_of(now.time()) >= at(9, 25);
    const QDate last = today_open ? now.date() : previous_trading_day(now.date());
    count = std::max(1, count);
    const std::vector<double> closes = closes_through(stock, last, count);

    std::vector<QDate> days{last};
    for (int i = 1; i < count; ++i)
        days.push_back(previous_trading_day(days.back()));
    std::reverse(days.begin(), days.end());

    std::vector<DailyBar> bars;
    bars.reserve(days.size());
    for (size_t i = 0; i < days.size(); ++i) {
        // Today's bar must stop at the present moment, so it comes from the replay; earlier days
        // are whole and need no 3-second steps.
        if (today_open && i + 1 == days.size()) {
            const Snapshot s = day_snapshot(stock, days[i], now.time(), false);
            bars.push_back({days[i], s.open, s.price, s.high, s.low, s.volume, s.amount});
            continue;
        }
        const DayPath p = day_path(stock, days[i], closes[i], closes[i + 1]);
        // The initialiser goes by position, and close stands before high and low in DailyBar.
        DailyBar bar{days[i], p.open, p.close, p.open, p.open, p.auction_volume + p.opening_volume, 0.0};
        bar.amount = double(bar.volume) * p.open;
        for (int k = 1; k <= MINUTES; ++k) {
            bar.high = std::max(bar.high, p.high[k]);
            bar.low = std::min(bar.low, p.low[k]);
            bar.volume += p.volume[k];
            // The same average of four prices as in day_snapshot(), so a finished day's turnover
            // agrees between the quote and the bar.
            bar.amount += double(p.volume[k]) * (p.anchor[k - 1] + p.anchor[k] + p.high[k] + p.low[k]) / 4.0;
        }
        bar.amount = std::round(bar.amount * 100.0) / 100.0;
        bars.push_back(bar);
    }
    return bars;
}

}  // namespace zorvane::sim
