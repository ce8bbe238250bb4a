#pragma once

#include "models/market_enrichment.h"
#include "models/records.h"
#include "net/http.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace zorvane {

// Daily closing prices, oldest first; every element is greater than 0.
using CloseSeries = std::vector<double>;

// Gathers public market data about one stock for an AI analysis: valuation, fund flow,
// daily-close indicators, company profile, financial indicators, news and
// announcements, from the Eastmoney, Tencent and Sina finance services. Blocking; one
// instance per analysis, used by one worker thread.
//
// The fill steps are public so that each can be run alone; `fetch` runs them all.
class MarketEnrichService {
public:
    // Every pause of the service goes through this function (seconds). The default one
    // sleeps for real and returns early when the calling QThread is asked to stop.
    using SleepFunction = std::function<void(double seconds)>;

    explicit MarketEnrichService(double timeout = 6.0, SleepFunction sleep = {});

    // The longest one request may take as a whole, however the bytes trickle in.
    static constexpr int REQUEST_LIMIT_MS = 15000;

    double timeout() const { return m_timeout; }

    // Runs the seven fill steps with short pauses between them. Never fails: each failed
    // kind of data becomes one line in `errors`.
    MarketEnrichment fetch(const Holding& holding);

    // GET with `retries` attempts; after each failed attempt it pauses 0.35 s times the
    // attempt number and starts over with a fresh HTTP client. Raises the last error
    // (HttpError, or Error for a body that is not JSON). An empty `referer` keeps the
    // default one.
    nlohmann::json _get_json(const QString& url, const QueryList& params, const QByteArray& referer = {},
                             int retries = 3);

    // The lenient number reading of the finance services: absent for null, "-", "",
    // unreadable text, infinite or NaN values and non-numbers.
    static std::optional<double> _safe_float(const nlohmann::json& value);
    static std::optional<double> _safe_float(const QString& text);

    // The headers sent with every request of the service.
    static HeaderList default_headers();

    // Valuation and fund flow (market_enrich.cpp).
    void _fill_valuation(const Holding& holding, MarketEnrichment& out);
    void _fill_valuation_tencent(const Holding& holding, MarketEnrichment& out);
    void _fill_fund_flow(const Holding& holding, MarketEnrichment& out);

    // Daily closes and the indicators computed from them (market_indicators.cpp).
    void _fill_ma(const Holding& holding, MarketEnrichment& out);
    CloseSeries _closes_from_eastmoney(const Holding& holding);
    CloseSeries _closes_from_sina(const Holding& holding);
    CloseSeries _closes_from_tencent(const Holding& holding);

    // Company profile, financial indicators, news and announcements (company_data.cpp).
    void _fill_profile(const Holding& holding, MarketEnrichment& out);
    void _fill_finance(const Holding& holding, MarketEnrichment& out);
    void _fill_news(const Holding& holding, MarketEnrichment& out);
    void _fill_announcements(const Holding& holding, MarketEnrichment& out);

private:
    void _sleep(double seconds) const;
    // Connect 3.0 s, read `m_timeout`: the single-attempt requests outside _get_json.
    HttpTimeouts single_request_timeouts() const;

    double m_timeout;
    SleepFunction m_sleep;
    HttpClient m_session;
};

// Readers of the parsed answers, free of any fetching; they throw Error for an answer
// of the wrong shape.

// Eastmoney's stock/get valuation fields; false (nothing stored) when "data" is empty.
bool read_valuation_answer(const nlohmann::json& answer, MarketEnrichment& out);
// Tencent's "~"-separated quote: fills the valuation fields that are still empty.
void read_tencent_valuation(const QString& text, MarketEnrichment& out);
// Eastmoney's ulist.np fund flow of the first row; false when there is no row.
bool read_fund_flow_answer(const nlohmann::json& answer, MarketEnrichment& out);

// Sleeps for `seconds`, returning early when the calling QThread is asked to stop.
void interruptible_sleep(double seconds);

}  // namespace zorvane
