#pragma once

// The real-time quote services, in the order they are asked, and what one quote service
// object remembers of them: which failed and rests (30 s, then 1, 2, 4 … up to 10
// minutes, one probe when the rest is over, forgotten on the first success), and when
// each host was last asked (never twice within 2 s).

#include "models/records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <mutex>

namespace zorvane {

enum class QuoteSource { Sina, Tencent, Eastmoney };

inline constexpr std::array<QuoteSource, 3> QUOTE_SOURCES{QuoteSource::Sina, QuoteSource::Tencent,
                                                          QuoteSource::Eastmoney};

// "sina", "tencent", "eastmoney": the machine-readable name (zorvane-cli's JSON).
QString quote_source_key(QuoteSource source);
// "新浪", "腾讯", "东方财富".
QString quote_source_label(QuoteSource source);

struct QuoteSourceFailure {
    QuoteSource source = QuoteSource::Sina;
    QString reason;
};

// The quotes of one fetch and the source that gave them.
struct QuoteFetch {
    QHash<QString, Quote> quotes;
    // The market indices asked with the stocks, by symbol (sh000001).
    QHash<QString, Quote> indices;
    QuoteSource source = QuoteSource::Sina;
    // The sources ahead of `source` that did not serve (failed now, or still resting
    // after failing), in order, with their reasons.
    QList<QuoteSourceFailure> passed_over;
};

// The line that tells the user a fall-back serves: "行情源：腾讯（新浪不可用：…）";
// empty when the first source served.
QString quote_source_note(const QuoteFetch& fetch);

// "新浪：服务器返回错误 403；腾讯：…；东方财富：…".
QString combined_failure_text(const QList<QuoteSourceFailure>& failures);

// Writes the fetch's source into a snapshot built from its quotes.
void set_snapshot_source(AccountSnapshot& snapshot, const QuoteFetch& fetch);

// The text of a source whose answer held no quote for any asked stock.
QString no_quotes_text();

// The stocks of one quote request in each service's spelling, in the order of the
// holdings, duplicates kept. Every source builds its request from this.
struct QuoteRequest {
    QStringList codes;    // 600519
    QStringList symbols;  // sh600519 (Sina, Tencent)
    QStringList secids;   // 1.600519 (Eastmoney)
    // Market indices asked after the stocks (their symbols are in `symbols` too).
    QStringList index_symbols;
};
// `index_symbols` (sh000001, sz399001) follow the stocks in the request, each once.
QuoteRequest quote_request(const QList<Holding>& holdings, const QStringList& index_symbols = {});

// One source's answer by symbol, split into the stocks' quotes by code and the indices'
// by symbol. An index symbol that is also a stock's is the stock's.
void split_answer(const QHash<QString, Quote>& by_symbol, const QuoteRequest& request, QHash<QString, Quote>& quotes,
                  QHash<QString, Quote>& indices);

// A monotonic clock in milliseconds and a way to wait on it. Tests replace it to move
// time on without waiting.
struct QuoteClock {
    std::function<qint64()> now_ms;
    std::function<void(qint64 ms)> sleep_ms;
};
QuoteClock system_quote_clock();
// The clock every quote service reads (thread-safe copy); an empty clock restores the
// system's.
QuoteClock quote_clock();
void set_quote_clock(QuoteClock clock);

// The rest and pacing state of one quote service object. Thread-safe.
class QuoteSourceState {
public:
    static constexpr qint64 HOST_FLOOR_MS = 2000;
    static constexpr qint64 FIRST_REST_MS = 30'000;
    static constexpr qint64 LONGEST_REST_MS = 600'000;

    // How long a source rests after its n-th failure in a row (n ≥ 1).
    static qint64 rest_ms(int failures);

    // Whether `source` is to be asked now. A resting source is passed over while another
    // serves; once its rest is over one caller gets to probe it. When the last fetch
    // found no source at all, every source is asked.
    bool take_turn(QuoteSource source, qint64 now_ms);
    void succeeded(QuoteSource source);
    // A turn taken but not used (the caller was stopped): the source is neither
    // better nor worse for it.
    void abandon(QuoteSource source);
    void failed(QuoteSource source, const QString& reason, qint64 now_ms);
    // The last fetch failed at every source.
    void all_failed();
    QString last_reason(QuoteSource source) const;
    int failures(QuoteSource source) const;

    // The moment a request to `host` (a host role: "sina_quote", "eastmoney_live", …)
    // may go out, at least HOST_FLOOR_MS after the one before it; the moment is
    // reserved for the caller.
    qint64 reserve_host(const QString& host, qint64 now_ms);

private:
    struct Rest {
        int failures = 0;
        qint64 until_ms = 0;
        bool probing = false;
        QString reason;
    };

    mutable std::mutex m_mutex;
    std::array<Rest, QUOTE_SOURCES.size()> m_rest;
    bool m_last_fetch_served = true;
    std::map<QString, qint64> m_host_last_ms;
};

}  // namespace zorvane
