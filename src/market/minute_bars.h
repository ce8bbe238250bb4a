#pragma once

#include "models/records.h"
#include "net/endpoints.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zorvane {

class HttpClient;

// Today's intraday series of one stock and the close it is measured against.
struct MinuteSeries {
    QList<MinuteBar> bars;    // in the order the service sent them
    double prev_close = 0.0;  // 0.0 when unknown
};

// One entry of Eastmoney's trends2 "trends" array:
// "2024-01-05 09:31,open,last,high,low,volume,amount,average". Empty when the entry
// cannot be read or carries no usable price.
std::optional<MinuteBar> parse_trends_entry(const QString& entry);

// What one trends2 answer holds.
struct Trends2Answer {
    bool has_series = false;           // a non-empty "trends" array came back
    std::optional<double> prev_close;  // absent when "preClose" is not a number
    QList<MinuteBar> bars;             // the readable entries
};

// Reads a trends2 answer body. Throws Error when the body is not a JSON object.
Trends2Answer parse_trends2_answer(const QByteArray& body);

// One row of Tencent's minute answer: "0931 10.50 1200 12600.00" (time, price, the day's
// running volume in lots and running amount in yuan). The bar's volume is that running
// total; its average is amount / volume (0 without an amount). Empty when the row cannot
// be read, has no price, or lies after the close.
std::optional<MinuteBar> parse_tencent_minute_row(const QString& row);

// Reads Tencent's minute answer for `symbol` (sh600519), each bar carrying its own
// minute's volume (the steps of the running total). Throws Error when the body is not
// JSON; missing levels count as no data.
MinuteSeries parse_tencent_minute(const QByteArray& body, const QString& symbol);

// The trends2 base addresses in the order they are tried: delayed-data, history, live,
// with `preferred` moved to the front when it is one of them.
QStringList trends_host_order(const Endpoints& endpoints, const std::optional<QString>& preferred);

// The longest one minute-bar host may take as a whole, however the bytes trickle in.
inline constexpr int MINUTE_EXCHANGE_LIMIT_MS = 15000;

// Asks the trends2 hosts in turn until one answers with a series; `delivered` is called
// with that host. Without a series anywhere it throws the last host failure, or returns an
// empty series when every host answered without one.
MinuteSeries fetch_eastmoney_minutes(const HttpClient& http, double timeout, const QString& secid,
                                     const QStringList& hosts, const std::function<void(const QString&)>& delivered,
                                     int limit_ms = MINUTE_EXCHANGE_LIMIT_MS);

// Tencent's minute service at `host`; throws its network or HTTP error, or "腾讯分时无数据".
MinuteSeries fetch_tencent_minutes(const HttpClient& http, double timeout, const QString& host, const QString& symbol,
                                   int limit_ms = MINUTE_EXCHANGE_LIMIT_MS);

}  // namespace zorvane
