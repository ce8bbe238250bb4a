#pragma once

#include "models/records.h"
#include "net/http.h"
#include "market/minute_bars.h"
#include "market/quote_sources.h"

#include <QHash>
#include <QList>
#include <mutex>
#include <optional>

namespace zorvane {

// Market data for the user's stocks: real-time quotes (Sina, falling back to Tencent and
// then Eastmoney) and intraday minute bars. Blocking; called on worker threads. Safe to
// use from two threads at once; the quote sources' rests and pacing are this object's.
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

    // One request for all holdings to the first source that answers with a quote of at
    // least one of them: Sina, else Tencent, else Eastmoney (its delayed host, then the
    // live one). Unknown or malformed quote lines are skipped. When every source fails,
    // raises Error with each source's reason ("新浪：…；腾讯：…；东方财富：…").
    QHash<QString, Quote> fetch_quotes(const QList<Holding>& holdings) const;
    // The same, with the source that served.
    QuoteFetch fetch_quotes_with_source(const QList<Holding>& holdings) const;
    // With the market indices `index_symbols` in the same request, after the stocks.
    QuoteFetch fetch_quotes_with_source(const QList<Holding>& holdings, const QStringList& index_symbols) const;

    // Today's minute series of the holding's stock (with the call auction) and its
    // previous close: Eastmoney's trends2 hosts first, Tencent when they give nothing.
    // Raises Tencent's failure (HttpError, or Error "腾讯分时无数据") when both fail.
    // May move the preferred trends host.
    MinuteSeries fetch_minute_bars(const Holding& holding);

    // The trends host that answered last (read and replaced as a whole).
    std::optional<QString> preferred_trends_host() const;
    void set_preferred_trends_host(const std::optional<QString>& host);

    const HttpClient& http() const { return m_http; }
    const QuoteSourceState& quote_sources() const { return m_sources; }

private:
    // One source's answer by symbol; raises when it holds none of the asked symbols.
    QHash<QString, Quote> _ask(QuoteSource source, const QuoteRequest& request) const;
    QHash<QString, Quote> _ask_sina(const QuoteRequest& request, const HttpTimeouts& timeouts) const;
    QHash<QString, Quote> _ask_tencent(const QuoteRequest& request, const HttpTimeouts& timeouts) const;
    QHash<QString, Quote> _ask_eastmoney(const QuoteRequest& request, const HttpTimeouts& timeouts) const;
    // Waits until the host of `role` ("sina_quote", …) may be asked again.
    void _pace(const QString& role) const;

    double m_timeout;
    ExchangeLimits m_limits;
    HttpClient m_http;
    mutable std::mutex m_mutex;
    std::optional<QString> m_preferred_trends_host;
    mutable QuoteSourceState m_sources;
};

// The headers every finance request of the quote service carries.
HeaderList finance_default_headers();

// Parses a Sina hq answer ("var hq_str_sh600519=\"...\";" lines) into quotes by code.
QHash<QString, Quote> parse_sina_quotes(const QString& text);
// The same keyed by the symbol the line names (sh000001, sz000001): an index and a stock
// may share a code.
QHash<QString, Quote> parse_sina_quotes_by_symbol(const QString& text);

// The trade price of a Sina quote line; during the opening call auction the current
// price is 0 and the bid/ask carry the indicative matching price.
double resolve_trade_price(double current, double bid, double ask, double open);

}  // namespace zorvane
