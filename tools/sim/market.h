#pragma once

// The simulated market. Every number is a pure function of the seed, the stock, the date
// and the simulated time of day, so every service the simulator plays (Sina, Eastmoney,
// Tencent) tells the same story: the previous close in a quote is the last daily close of
// the kline, and the last minute bar is the quote's price.
//
// The daily closes follow a slow swing plus a mean-reverting random walk; each day's
// minute path is a Brownian bridge from the open to that day's close, so a finished day
// ends exactly on its daily close. Inside a minute the price moves every 3 seconds.
// Every simulated day is a trading day; the days before it skip weekends.

#include "universe.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QtGlobal>
#include <map>
#include <mutex>
#include <vector>

namespace zorvane::sim {

enum class Phase {
    Overnight,  // before 09:00: the quote services still show the last trading day
    PreOpen,    // 09:00-09:15: the day is reset, nothing traded yet
    Auction,    // 09:15-09:25: opening call auction, only an indicative price
    Matched,    // 09:25-09:30: the auction has matched, continuous trading not yet begun
    Morning,    // 09:30-11:30
    Lunch,      // 11:30-13:00
    Afternoon,  // 13:00-15:00
    Closed,     // from 15:00
};

struct MinuteEntry {
    QString time;  // "09:31"
    double open = 0.0;
    double close = 0.0;  // 0 in an auction minute: nothing has traded yet
    double high = 0.0;
    double low = 0.0;
    qint64 volume = 0;  // shares
    double amount = 0.0;
    double average = 0.0;  // average traded price so far; 0 in auction minutes
};

struct DailyBar {
    QDate date;
    double open = 0.0;
    double close = 0.0;
    double high = 0.0;
    double low = 0.0;
    qint64 volume = 0;  // shares
    double amount = 0.0;
};

struct Snapshot {
    QDate date;  // the trading day the figures belong to
    QTime time;  // the moment they were taken
    Phase phase = Phase::Closed;
    double prev_close = 0.0;
    double open = 0.0;   // 0 until the auction has matched
    double price = 0.0;  // 0 until the auction has matched
    double high = 0.0;
    double low = 0.0;
    qint64 volume = 0;  // shares
    double amount = 0.0;
    double bid = 0.0;  // during the auction: the indicative price, as is the ask
    double ask = 0.0;
    qint64 bid_volume = 0;
    qint64 ask_volume = 0;
    double limit_up = 0.0;
    double limit_down = 0.0;
    std::vector<MinuteEntry> minutes;  // the day so far, auction minutes first

    // The price to value the stock at: the last trade, else the indicative price, else
    // the previous close.
    double mark() const;
    double change_pct() const;
    bool has_traded() const { return price > 0; }
};

class Market {
public:
    explicit Market(quint64 seed);
    Market(const Market&) = delete;
    Market& operator=(const Market&) = delete;

    const std::vector<StockInfo>& stocks() const;
    const StockInfo* find(const QString& code) const;
    // "sh600519": the prefix must be the stock's own market.
    const StockInfo* find_symbol(const QString& symbol) const;
    // "1.600519" (Shanghai) or "0.000001" (Shenzhen).
    const StockInfo* find_secid(const QString& secid) const;

    // What a quote service shows at `now`: yesterday's final figures before 09:00, a reset
    // day until the auction, then today as it unfolds.
    Snapshot quote(const StockInfo& stock, const QDateTime& now) const;
    // What an intraday chart service shows at `now`, with the minutes: the last trading
    // day's whole series before the auction starts, then today so far.
    Snapshot chart(const StockInfo& stock, const QDateTime& now) const;
    // The last `count` daily bars up to `now`, oldest first; today's bar is included once
    // the auction has matched.
    std::vector<DailyBar> daily_bars(const StockInfo& stock, const QDateTime& now, int count) const;

    static QDate previous_trading_day(const QDate& date);
    static int trading_index(const QDate& date);

private:
    struct DayPath;

    // Closes of the `count` trading days before `last`, then `last` itself, oldest first.
    std::vector<double> closes_through(const StockInfo& stock, const QDate& last, int count) const;
    DayPath day_path(const StockInfo& stock, const QDate& day, double prev_close, double close) const;
    Snapshot day_snapshot(const StockInfo& stock, const QDate& day, const QTime& time, bool with_minutes) const;

    double uniform(const StockInfo& stock, qint64 a, qint64 b, quint64 salt) const;
    double normal(const StockInfo& stock, qint64 a, qint64 b, quint64 salt) const;

    quint64 m_seed;
    mutable std::mutex m_mutex;
    mutable std::map<QString, std::vector<double>> m_closes;  // by code, from the epoch on
    mutable std::map<QString, double> m_walk;                 // the walk's state after the last close
};

// Prices move in steps of 0.01 yuan.
double round2(double value);

}  // namespace zorvane::sim
