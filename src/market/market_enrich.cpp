/*
 * Collects the extra market data for one holding by running a fixed series of fill steps that all
 * write into the same MarketEnrichment. JSON requests go through _get_json, which retries, pauses
 * and renews the HTTP session, and the parsed answer goes to a free reader function that copies
 * the figures out. The valuation and fund flow steps try their hosts in order, and valuation falls
 * back to Tencent at the end. Those two steps turn failures into texts in out.errors, so the data
 * gathered by other steps survives.
 */
#include "market/market_enrich.h"

#include "net/endpoints.h"
#include "market/enrich_json.h"
#include "models/errors.h"

#include <QStringList>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

namespace zorvane {
namespace {

using detail::Json;

// When every source answered but none had figures, there is no error text to show.
const QString NO_DATA_TEXT = QStringLiteral("无返回数据");

// For example, 1.5 gives 1500, and anything above an hour gives 3600000.
int to_ms(double seconds)
{
    // Guards the int conversion against absurd time-outs from a caller.
    return int(std::lround(std::clamp(seconds, 0.0, 3600.0) * 1000.0));
}

// The Eastmoney push hosts that serve valuation and fund flow, in the order they are tried.
QStringList quote_hosts()
{
    const Endpoints e = endpoints();
    return {e.eastmoney_delay, e.eastmoney_live};
}

// A figure that is already there wins, so a fallback source can only fill gaps and never
// overwrites.
void fill_if_empty(std::optional<double>& field, const std::optional<double>& value, double scale = 1.0)
{
    // A figure scaled beyond the range of a double means nothing; it stays empty.
    if (!field && value && std::isfinite(*value * scale))
        field = *value * scale;
}

}  // namespace

// Sleeps on the calling thread but returns early once that thread is asked to stop. The caller is
// not told which of the two happened.
void interruptible_sleep(double seconds)
{
    using namespace std::chrono;
    // The negated comparison also returns at once for NaN.
    if (!(seconds > 0))
        return;
    // The steady clock keeps the wait right when the system time is changed.
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    QThread* thread = QThread::currentThread();
    while (true) {
        if (thread && thread->isInterruptionRequested())
            return;
        const auto now = steady_clock::now();
        if (now >= deadline)
            return;
        // Sleeping in slices of at most 20 ms bounds how long a stop request goes unnoticed; the
        // last slice is cut to the time left.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, milliseconds(20)));
    }
}

HeaderList MarketEnrichService::default_headers()
{
    return {
        {"User-Agent", BROWSER_USER_AGENT},
        {"Referer", EASTMONEY_QUOTE_REFERER},
        {"Connection", "close"},
    };
}

// An empty sleep function is replaced by interruptible_sleep, so _sleep can call m_sleep without a
// check.
MarketEnrichService::MarketEnrichService(double timeout, SleepFunction sleep)
    : m_timeout(timeout), m_sleep(sleep ? std::move(sleep) : SleepFunction(&interruptible_sleep)),
      m_session(default_headers())
{
}

void MarketEnrichService::_sleep(double seconds) const
{
    m_sleep(seconds);
}

// For the request that bypasses _get_json. It uses the configured time-out as it is, without the
// eight-second minimum applied there.
HttpTimeouts MarketEnrichService::single_request_timeouts() const
{
    return {3000, to_ms(m_timeout), REQUEST_LIMIT_MS};
}

MarketEnrichment MarketEnrichService::fetch(const Holding& holding)
{
    using Step = void (MarketEnrichService::*)(const Holding&, MarketEnrichment&);
    // The order matters for the result's errors and for the pauses: seven steps have six pauses
    // between them, 0.9 seconds in all.
    static constexpr Step steps[] = {
        &MarketEnrichService::_fill_valuation,
        &MarketEnrichService::_fill_fund_flow,
        &MarketEnrichService::_fill_ma,
        &MarketEnrichService::_fill_profile,
        &MarketEnrichService::_fill_finance,
        &MarketEnrichService::_fill_news,
        &MarketEnrichService::_fill_announcements,
    };
    MarketEnrichment out;
    bool first = true;
    for (const Step step : steps) {
        // The pauses space out the calls so the services do not see a burst.
        if (!first)
            _sleep(0.15);
        first = false;
        (this->*step)(holding, out);
    }
    // An analysis without indicators is much weaker, so a failed indicator run gets a
    // second chance after a short pause.
    if (!out.ma5 || !out.rsi14) {
        // The second run writes into the same result, so what the other steps gathered is kept. It
        // happens once at most, whatever it yields.
        _sleep(0.3);
        _fill_ma(holding, out);
    }
    return out;
}

// The retries argument is the total number of attempts, not the extra ones. After the last failed
// attempt the last exception is rethrown, so callers see the original error type.
Json MarketEnrichService::_get_json(const QString& url, const QueryList& params, const QByteArray& referer, int retries)
{
    HeaderList headers;
    if (!referer.isEmpty())
        headers.emplace_back("Referer", referer);
    // The configured time-out can raise this limit but not lower it below eight seconds: 5 gives
    // 8000 ms and 12 gives 12000 ms.
    const HttpTimeouts timeouts{3000, to_ms(std::max(8.0, m_timeout)), REQUEST_LIMIT_MS};
    std::exception_ptr last_error;
    for (int attempt = 1; attempt <= retries; ++attempt) {
        try {
            const HttpResponse response = m_session.get(url, params, headers, timeouts);
            // Parsing sits inside the try, so a body that is not JSON counts as a failed attempt
            // and is requested again.
            return detail::parse_json(response.body);
        } catch (...) {
            last_error = std::current_exception();
        }
        // The pause grows with each attempt and also follows the last one: two failed attempts
        // wait 0.35 and then 0.7 seconds before the error leaves.
        _sleep(0.35 * attempt);
        // Nothing of a failed exchange (pooled connections, state) is carried over.
        m_session = HttpClient(default_headers());
    }
    if (last_error)
        std::rethrow_exception(last_error);
    // Reached only when retries is below 1, because the loop then never runs.
    throw Error(QStringLiteral("未发出请求"));
}

// Gives a value only when the whole trimmed text is one finite number; an empty text and the "-"
// placeholder mean no figure.
std::optional<double> MarketEnrichService::_safe_float(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == u"-")
        return std::nullopt;
    QByteArray bytes = trimmed.toUtf8();
    // from_chars knows no leading plus sign; a second sign after it stays unreadable.
    if (bytes.startsWith('+') && bytes.size() > 1 && bytes.at(1) != '+' && bytes.at(1) != '-')
        bytes.remove(0, 1);
    double value = 0.0;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars ignores the locale, so the decimal point is always a dot. It stops at the first
    // character it cannot use, hence the test on ptr: "12.5%" is refused, not read as 12.5. It
    // also accepts "inf" and "nan", which the finite test removes.
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> MarketEnrichService::_safe_float(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return _safe_float(QString::fromStdString(value.get_ref<const std::string&>()));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        return number;
    }
    default:
        // null, booleans, lists and objects carry no figure
        return std::nullopt;
    }
}

// Tries each Eastmoney host, then Tencent, and stops at the first that delivers. An error text is
// added only after all of them came up short.
void MarketEnrichService::_fill_valuation(const Holding& holding, MarketEnrichment& out)
{
    const QueryList query{
        {QStringLiteral("fltt"), QStringLiteral("2")},
        {QStringLiteral("invt"), QStringLiteral("2")},
        {QStringLiteral("secid"), holding.eastmoney_secid()},
        {QStringLiteral("fields"), QStringLiteral("f57,f58,f162,f163,f167,f116,f117,f168,f170")},
    };
    // Stays empty while sources merely answer without data, which selects NO_DATA_TEXT in the
    // message below.
    std::optional<QString> last_error;
    for (const QString& host : quote_hosts()) {
        try {
            if (!read_valuation_answer(_get_json(host + QStringLiteral("/api/qt/stock/get"), query), out))
                continue;
            return;
        } catch (...) {
            last_error = detail::current_error_text();
        }
    }
    try {
        _fill_valuation_tencent(holding, out);
        // Only a price-earnings or price-to-book figure counts as success. Other figures Tencent
        // supplied remain in the result even when the error is recorded.
        if (out.pe_ttm || out.pb)
            return;
    } catch (...) {
        last_error = detail::current_error_text();
    }
    out.errors.append(QStringLiteral("估值拉取失败：") + last_error.value_or(NO_DATA_TEXT));
}

void MarketEnrichService::_fill_valuation_tencent(const Holding& holding, MarketEnrichment& out)
{
    const QString url = endpoints().tencent_quote + QStringLiteral("/q=") + holding.sina_symbol();
    // The answer is plain text, not JSON, so the session is used directly with a single attempt.
    // An exception here is caught by _fill_valuation.
    const HttpResponse response = m_session.get(url, {}, {{"Referer", TENCENT_REFERER}}, single_request_timeouts());
    // The quote string is GBK like Sina's; the figures we read are ASCII either way.
    read_tencent_valuation(response.text_gbk(), out);
}

// Works like the valuation step but has no further source after the Eastmoney hosts.
void MarketEnrichService::_fill_fund_flow(const Holding& holding, MarketEnrichment& out)
{
    const QueryList query{
        {QStringLiteral("fltt"), QStringLiteral("2")},
        {QStringLiteral("secids"), holding.eastmoney_secid()},
        {QStringLiteral("fields"), QStringLiteral("f62,f184,f66,f69,f72,f75,f78,f81,f84,f87")},
    };
    std::optional<QString> last_error;
    for (const QString& host : quote_hosts()) {
        try {
            if (!read_fund_flow_answer(_get_json(host + QStringLiteral("/api/qt/ulist.np/get"), query), out))
                continue;
            return;
        } catch (...) {
            last_error = detail::current_error_text();
        }
    }
    out.errors.append(QStringLiteral("资金流向拉取失败：") + last_error.value_or(NO_DATA_TEXT));
}

// Returns false for a missing or empty data object, which sends the caller on to the next host.
// The result is written only after that check, so a refused answer leaves it untouched.
bool read_valuation_answer(const Json& answer, MarketEnrichment& out)
{
    const Json& data = detail::object_at(answer, "data");
    if (data.empty())
        return false;
    // These assignments overwrite: a figure that is missing or "-" becomes empty, unlike in the
    // Tencent reader.
    out.pe_ttm = MarketEnrichService::_safe_float(detail::member(data, "f162"));
    out.pe_static = MarketEnrichService::_safe_float(detail::member(data, "f163"));
    out.pb = MarketEnrichService::_safe_float(detail::member(data, "f167"));
    out.total_mv = MarketEnrichService::_safe_float(detail::member(data, "f116"));
    out.float_mv = MarketEnrichService::_safe_float(detail::member(data, "f117"));
    out.turnover_pct = MarketEnrichService::_safe_float(detail::member(data, "f168"));
    out.change_pct = MarketEnrichService::_safe_float(detail::member(data, "f170"));
    return true;
}

// Expects one assignment such as v_sh600519="1~…~…"; and takes its figures by position. Text of
// another form returns quietly and leaves the result as it was.
void read_tencent_valuation(const QString& text, MarketEnrichment& out)
{
    if (!text.contains(u'~'))
        return;
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return;
    QString payload = text.mid(eq + 1).trimmed();
    const auto strip = [&payload](QChar c) {
        while (payload.startsWith(c))
            payload.remove(0, 1);
        while (payload.endsWith(c))
            payload.chop(1);
    };
    // The semicolon stands outside the quotes, so it has to go first; otherwise the closing quote
    // would not be at the end and would stay in the last field.
    strip(u';');
    strip(u'"');
    const QStringList fields = payload.split(u'~');
    // The highest position read below is 46, so 47 fields are the least that make every access
    // valid.
    if (fields.size() < 47)
        return;
    // Tencent gives the market values in units of 100 million yuan.
    constexpr double hundred_million = 100000000.0;
    fill_if_empty(out.change_pct, MarketEnrichService::_safe_float(fields.at(32)));
    fill_if_empty(out.turnover_pct, MarketEnrichService::_safe_float(fields.at(38)));
    fill_if_empty(out.pe_ttm, MarketEnrichService::_safe_float(fields.at(39)));
    // A field of 12.5 is stored as 1250000000 yuan, the unit the Eastmoney reader's figures share.
    fill_if_empty(out.float_mv, MarketEnrichService::_safe_float(fields.at(44)), hundred_million);
    fill_if_empty(out.total_mv, MarketEnrichService::_safe_float(fields.at(45)), hundred_million);
    fill_if_empty(out.pb, MarketEnrichService::_safe_float(fields.at(46)));
}

bool read_fund_flow_answer(const Json& answer, MarketEnrichment& out)
{
    const Json& diff = detail::list_at(detail::object_at(answer, "data"), "diff");
    // The emptiness test must come first, since front() on an empty array is undefined.
    if (diff.empty() || detail::is_blank(diff.front()))
        return false;
    // One stock is asked for, so only the first row is read. A row that is neither blank nor an
    // object raises an Error, which _fill_fund_flow records before trying the next host.
    const Json& row = detail::as_object(diff.front());
    out.main_net = MarketEnrichService::_safe_float(detail::member(row, "f62"));
    out.main_net_pct = MarketEnrichService::_safe_float(detail::member(row, "f184"));
    out.super_net = MarketEnrichService::_safe_float(detail::member(row, "f66"));
    out.big_net = MarketEnrichService::_safe_float(detail::member(row, "f72"));
    out.mid_net = MarketEnrichService::_safe_float(detail::member(row, "f78"));
    out.small_net = MarketEnrichService::_safe_float(detail::member(row, "f84"));
    return true;
}

}  // namespace zorvane
