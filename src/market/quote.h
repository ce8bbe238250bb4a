#pragma once

#include "models/records.h"
#include "net/http.h"
#include "market/minute_bars.h"

#include <QHash>
#include <QList>
#include <mutex>
#include <optional>

namespace zorvane {

// Market data for the user's stocks: real-time quotes from Sina and intraday minute
// bars. Blocking; called on worker threads. Safe to use from two threads at once.
class QuoteService {
public:
    explicit QuoteService(double timeout = 5.0);

    // The longest an exchange may take as a whole, however slowly the bytes trickle in:
    // the quote request, and each minute-bar host in turn.
    struct ExchangeLimits {
        int quotes_ms = 10000;
        int minute_bars_ms = MINUTE_EXCHANGE_LIMIT_MS;
    };
    ExchangeLimits exchange_limits() const { return m_limits; }
    void set_exchange_limits(ExchangeLimits limits) { m_limits = limits; }

    double timeout() const { return m_timeout; }

    // One request for all holdings; raises HttpError on network, time-out or status
    // failures. Unknown or malformed quote lines are skipped.
    QHash<QString, Quote> fetch_quotes(const QList<Holding>& holdings) const;

    // Today's minute series of the holding's stock (with the call auction) and its
    // previous close: Eastmoney's trends2 hosts first, Tencent when they give nothing.
    // Raises Tencent's failure (HttpError, or Error "腾讯分时无数据") when both fail.
    // May move the preferred trends host.
    MinuteSeries fetch_minute_bars(const Holding& holding);

    // The trends host that answered last (read and replaced as a whole).
    std::optional<QString> preferred_trends_host() const;
    void set_preferred_trends_host(const std::optional<QString>& host);

    const HttpClient& http() const { return m_http; }

private:
    double m_timeout;
    ExchangeLimits m_limits;
    HttpClient m_http;
    mutable std::mutex m_mutex;
    std::optional<QString> m_preferred_trends_host;
};

// The headers every finance request of the quote service carries.
HeaderList finance_default_headers();

// Parses a Sina hq answer ("var hq_str_sh600519=\"...\";" lines) into quotes by code.
QHash<QString, Quote> parse_sina_quotes(const QString& text);

// The trade price of a Sina quote line; during the opening call auction the current
// price is 0 and the bid/ask carry the indicative matching price.
double resolve_trade_price(double current, double bid, double ask, double open);

}  // namespace zorvane
