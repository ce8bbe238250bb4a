#include "market/quote.h"

#include "market/eastmoney_quotes.h"
#include "market/quote_numbers.h"
#include "market/tencent_quotes.h"
#include "models/errors.h"
#include "net/endpoints.h"

#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <charconv>
#include <cmath>
#include <optional>

namespace zorvane {
namespace {

// Prices are below ten million yuan a share; turnover below 10^16 yuan.
constexpr double MAX_PRICE = 1e7;
constexpr double MAX_AMOUNT = 1e16;

// from_chars over ASCII text, taking a leading "+" as QString::toDouble does.
std::optional<double> from_ascii(const char* begin, const char* end);

// Exact powers of ten: every one up to 10^22 is a double without rounding.
constexpr double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal ("11.730", "-0.5", "99493686") read without a library call: its digits
// as an integer m below 2^53 and k digits after the point give m / 10^k, and one division
// of two exact doubles is rounded as the decimal itself would be, so the result is
// from_chars' to the last bit. Nothing when the field is not of that form or too long;
// the general reading takes it then.
std::optional<double> plain_decimal(const char16_t* chars, qsizetype n)
{
    qsizetype i = 0;
    const bool negative = n > 0 && chars[0] == u'-';
    if (negative)
        ++i;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int before_point = 0;
    int after_point = -1;  // -1: no point seen
    for (; i < n; ++i) {
        const char16_t c = chars[i];
        if (c >= u'0' && c <= u'9') {
            if (++digits > 15)
                return std::nullopt;
            mantissa = mantissa * 10 + std::uint64_t(c - u'0');
            if (after_point >= 0)
                ++after_point;
            else
                ++before_point;
        } else if (c == u'.' && after_point < 0) {
            after_point = 0;
        } else {
            return std::nullopt;
        }
    }
    // "1." and ".5" are numbers too, but not the service's; the general reading decides.
    if (before_point == 0 || after_point == 0)
        return std::nullopt;
    double value = double(mantissa);
    if (after_point > 0)
        value /= POWERS_OF_TEN[after_point];
    return negative ? -value : value;
}

}  // namespace

namespace detail {

// Without allocating; no group separators.
std::optional<double> read_number(QStringView field)
{
    if (const std::optional<double> value = plain_decimal(field.utf16(), field.size()))
        return value;
    char ascii[64];
    // Other ASCII numbers (a sign, an exponent, many digits) go straight to from_chars.
    if (const qsizetype n = field.size(); n > 0 && n <= qsizetype(sizeof ascii)) {
        const char16_t* const chars = field.utf16();
        qsizetype i = 0;
        for (; i < n; ++i) {
            const char16_t c = chars[i];
            if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
                break;
            ascii[i] = char(c);
        }
        if (i == n)
            return from_ascii(ascii, ascii + n);
    }
    field = field.trimmed();
    const qsizetype n = field.size();
    if (n == 0)
        return std::nullopt;
    // Long fields, words and non-ASCII text never come from the service itself; they take
    // Qt's own (slower) reading so that the result is the same whatever the text.
    const auto slow = [field]() -> std::optional<double> {
        bool ok = false;
        const double value = field.toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    };
    if (n > qsizetype(sizeof ascii))
        return slow();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = field[i].unicode();
        // Words ("inf", "nan", "Infinity") are spelled differently by the two readers.
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (c >= 0x80 || (letter && c != u'e' && c != u'E'))
            return slow();
        ascii[i] = char(c);
    }
    return from_ascii(ascii, ascii + n);
}

}  // namespace detail

namespace {

std::optional<double> from_ascii(const char* begin, const char* const end)
{
    // from_chars knows no leading plus sign; a second sign after it stays unreadable.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '+' || *begin == '-')
            return std::nullopt;
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace

namespace detail {

// Prices of ten million yuan or more are not prices.
double price_or_zero(QStringView field)
{
    const std::optional<double> value = read_number(field);
    return value ? price_or_zero(*value) : 0.0;
}

double amount_or_zero(QStringView field)
{
    const std::optional<double> value = read_number(field);
    return value ? amount_or_zero(*value) : 0.0;
}

double price_or_zero(double value)
{
    return std::isfinite(value) && value >= 0 && value < MAX_PRICE ? value : 0.0;
}

double amount_or_zero(double value)
{
    return std::isfinite(value) && value >= 0 && value < MAX_AMOUNT ? value : 0.0;
}

std::optional<qint64> share_count(double number, double factor)
{
    const double shares = number * factor;
    if (!std::isfinite(shares) || std::fabs(shares) > 9.0e18)
        return std::nullopt;
    return shares > 0 ? qint64(std::trunc(shares)) : 0;
}

}  // namespace detail

namespace {

using detail::amount_or_zero;
using detail::price_or_zero;
using detail::read_number;

// \w of the line pattern: letters and digits of any script, and the underscore.
bool is_word_char(char32_t c)
{
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    return QChar::isLetterOrNumber(c);
}

// The end of the run of word characters starting at `from`.
qsizetype word_end(QStringView text, qsizetype from)
{
    qsizetype i = from;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            if (!is_word_char(QChar::surrogateToUcs4(c, text[i + 1])))
                break;
            i += 2;
            continue;
        }
        if (!is_word_char(c.unicode()))
            break;
        ++i;
    }
    return i;
}

// The commas among `n` characters. Counted in 16-bit lanes a block at a time, which the
// compiler turns into eight comparisons an instruction; a 64-bit count (std::count) spent
// most of its time widening.
qsizetype count_commas(const char16_t* chars, qsizetype n)
{
    constexpr qsizetype BLOCK = 4096;  // fewer commas than a 16-bit counter holds
    qsizetype commas = 0;
    for (qsizetype block = 0; block < n; block += BLOCK) {
        const qsizetype end = std::min(n, block + BLOCK);
        std::uint16_t in_block = 0;
        for (qsizetype i = block; i < end; ++i)
            in_block = std::uint16_t(in_block + (chars[i] == u','));
        commas += in_block;
    }
    return commas;
}

// Fields 30 and 31 of a payload: the date and time the exchange stamped the quote with.
// `start` is where field 10 begins. Anything not of the form 2026-10-13 / 15:00:03 is left out.
void read_quote_moment(QStringView payload, qsizetype start, Quote& quote)
{
    constexpr int DATE_FIELD = 30;
    constexpr int TIME_FIELD = 31;
    const char16_t* const chars = payload.utf16();
    const qsizetype n = payload.size();
    int field = 10;
    QStringView date;
    QStringView time;
    for (qsizetype i = start; i <= n && field <= TIME_FIELD; ++i) {
        if (i < n && chars[i] != u',')
            continue;
        if (field == DATE_FIELD)
            date = payload.sliced(start, i - start);
        else if (field == TIME_FIELD)
            time = payload.sliced(start, i - start);
        ++field;
        start = i + 1;
    }
    const auto digits_at = [](QStringView text, std::initializer_list<int> places) {
        return std::all_of(places.begin(), places.end(), [text](int at) { return text[at].isDigit(); });
    };
    if (date.size() == 10 && date[4] == u'-' && date[7] == u'-' && digits_at(date, {0, 1, 2, 3, 5, 6, 8, 9}))
        quote.date = date.toString();
    if (time.size() == 8 && time[2] == u':' && time[5] == u':' && digits_at(time, {0, 1, 3, 4, 6, 7}))
        quote.time = time.toString();
}

// Builds the quote of one payload ("name,open,prev_close,price,..."), or nothing when
// the payload is short or its volume is not a share count.
std::optional<Quote> read_quote_payload(QStringView code, QStringView payload)
{
    constexpr int USED_FIELDS = 10;
    constexpr int MIN_FIELDS = 32;
    // A quote has at least 32 fields (31 commas); only the first ten are read, the split
    // stopping at the tenth field.
    const char16_t* const chars = payload.utf16();
    const qsizetype n = payload.size();
    if (count_commas(chars, n) < MIN_FIELDS - 1)
        return std::nullopt;
    QStringView f[USED_FIELDS];
    int fields = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; fields < USED_FIELDS; ++i) {
        if (chars[i] != u',')
            continue;
        f[fields++] = payload.sliced(start, i - start);
        start = i + 1;
    }
    // Bid and ask matter only when there is no last price (before the first trade).
    const double current = price_or_zero(f[3]);
    const double open = price_or_zero(f[1]);
    const double price =
        current > 0 ? current : resolve_trade_price(current, price_or_zero(f[6]), price_or_zero(f[7]), open);
    const double high = price_or_zero(f[4]);
    const double low = price_or_zero(f[5]);
    // A volume that is not a finite number within 64 bits cannot become a share count.
    const std::optional<double> volume_read = read_number(f[8]);
    const double volume = volume_read ? *volume_read : 0.0;
    if (!std::isfinite(volume) || std::fabs(volume) > 9.0e18)
        return std::nullopt;
    Quote quote(code.toString(), f[0].toString(), price, price_or_zero(f[2]), open, high == 0 ? price : high,
                low == 0 ? price : low, qint64(std::trunc(volume)), amount_or_zero(f[9]));
    read_quote_moment(payload, start, quote);
    return quote;
}

// Whether the answer (by symbol) holds a quote of at least one of the asked symbols.
bool has_any_symbol(const QHash<QString, Quote>& quotes, const QStringList& symbols)
{
    return std::any_of(symbols.cbegin(), symbols.cend(),
                       [&quotes](const QString& symbol) { return quotes.contains(symbol); });
}

}  // namespace

HeaderList finance_default_headers()
{
    return {
        {"User-Agent", BROWSER_USER_AGENT},
        {"Referer", SINA_REFERER},
        {"Connection", "close"},
    };
}

QuoteService::QuoteService(double timeout) : m_timeout(timeout), m_http(finance_default_headers()) {}

std::optional<QString> QuoteService::preferred_trends_host() const
{
    std::lock_guard lock(m_mutex);
    return m_preferred_trends_host;
}

void QuoteService::set_preferred_trends_host(const std::optional<QString>& host)
{
    std::lock_guard lock(m_mutex);
    m_preferred_trends_host = host;
}

double resolve_trade_price(double current, double bid, double ask, double open)
{
    if (current > 0)
        return current;
    if (bid > 0 && ask > 0)
        return std::fabs(bid - ask) < 1e-8 ? bid : (bid + ask) / 2.0;
    if (bid > 0)
        return bid;
    if (ask > 0)
        return ask;
    return open;
}

namespace {

template <typename Keep>
void scan_sina_quotes(const QString& text, Keep&& keep)
{
    // Every `hq_str_<symbol>="<payload>"`, scanned by hand: this runs on every refresh
    // for every holding, and a regular expression with per-field strings cost 20 times
    // as much.
    static constexpr QStringView marker = u"hq_str_";
    const QStringView all(text);
    const qsizetype n = all.size();
    qsizetype from = 0;
    while (true) {
        // The next marker is normally a few characters on ("\";\nvar "): a plain scan finds
        // it sooner than a general search would start up.
        qsizetype at = -1;
        for (qsizetype i = from; i + marker.size() <= n; ++i) {
            if (all[i] == u'h' && all.sliced(i, marker.size()) == marker) {
                at = i;
                break;
            }
        }
        if (at < 0)
            break;
        const qsizetype symbol_start = at + marker.size();
        const qsizetype symbol_end = word_end(all, symbol_start);
        if (symbol_end == symbol_start || symbol_end + 1 >= n || all[symbol_end] != u'=' ||
            all[symbol_end + 1] != u'"') {
            from = at + 1;
            continue;
        }
        const qsizetype payload_start = symbol_end + 2;
        const qsizetype payload_end = all.indexOf(u'"', payload_start);
        if (payload_end < 0)
            break;  // no closing quote anywhere after: nothing further can match either
        from = payload_end + 1;
        const QStringView payload = all.sliced(payload_start, payload_end - payload_start);
        if (payload.isEmpty())
            continue;
        // The code is the symbol without its market prefix (sh600519 gives 600519).
        const QStringView symbol = all.sliced(symbol_start, symbol_end - symbol_start);
        const QStringView code = symbol.size() > 2 ? symbol.sliced(2) : QStringView();
        if (std::optional<Quote> quote = read_quote_payload(code, payload))
            keep(symbol, std::move(*quote));
    }
}

}  // namespace

QHash<QString, Quote> parse_sina_quotes(const QString& text)
{
    QHash<QString, Quote> quotes;
    // A quote line is some 250 characters: room for them all without growing.
    quotes.reserve(text.size() / 256 + 1);
    scan_sina_quotes(text, [&quotes](QStringView, Quote&& quote) {
        QString key = quote.code;
        quotes.emplace(std::move(key), std::move(quote));
    });
    return quotes;
}

QHash<QString, Quote> parse_sina_quotes_by_symbol(const QString& text)
{
    QHash<QString, Quote> quotes;
    quotes.reserve(text.size() / 256 + 1);
    scan_sina_quotes(text, [&quotes](QStringView symbol, Quote&& quote) { quotes.insert(symbol.toString(), quote); });
    return quotes;
}

QHash<QString, Quote> QuoteService::fetch_quotes(const QList<Holding>& holdings) const
{
    return fetch_quotes_with_source(holdings).quotes;
}

QuoteFetch QuoteService::fetch_quotes_with_source(const QList<Holding>& holdings) const
{
    return fetch_quotes_with_source(holdings, {});
}

QuoteFetch QuoteService::fetch_quotes_with_source(const QList<Holding>& holdings,
                                                  const QStringList& index_symbols) const
{
    QuoteFetch fetch;
    const QuoteRequest request = quote_request(holdings, index_symbols);
    if (request.symbols.isEmpty())
        return fetch;
    QList<QuoteSourceFailure> failures;
    for (const QuoteSource source : QUOTE_SOURCES) {
        if (!m_sources.take_turn(source, quote_clock().now_ms())) {
            failures.append({source, m_sources.last_reason(source)});
            continue;
        }
        try {
            split_answer(_ask(source, request), request, fetch.quotes, fetch.indices);
        } catch (const HttpError& e) {
            if (e.kind() == HttpError::Kind::Cancelled) {
                m_sources.abandon(source);
                throw;
            }
            m_sources.failed(source, e.message(), quote_clock().now_ms());
            failures.append({source, e.message()});
            continue;
        } catch (const std::exception& e) {
            m_sources.failed(source, error_text(e), quote_clock().now_ms());
            failures.append({source, error_text(e)});
            continue;
        }
        m_sources.succeeded(source);
        fetch.source = source;
        fetch.passed_over = failures;
        return fetch;
    }
    m_sources.all_failed();
    throw Error(combined_failure_text(failures));
}

QHash<QString, Quote> QuoteService::_ask(QuoteSource source, const QuoteRequest& request) const
{
    const HttpTimeouts timeouts{1500, int(std::lround(std::min(3.0, m_timeout) * 1000)), m_limits.quotes_ms};
    QHash<QString, Quote> quotes;
    switch (source) {
    case QuoteSource::Sina:
        quotes = _ask_sina(request, timeouts);
        break;
    case QuoteSource::Tencent:
        quotes = _ask_tencent(request, timeouts);
        break;
    case QuoteSource::Eastmoney:
        return _ask_eastmoney(request, timeouts);
    }
    // An answer without a single asked stock (an empty page, garbage) is the source's
    // failure, never a refresh that values everything at nothing.
    if (!has_any_symbol(quotes, request.symbols))
        throw Error(no_quotes_text());
    return quotes;
}

void QuoteService::_pace(const QString& host) const
{
    const QuoteClock clock = quote_clock();
    const qint64 now = clock.now_ms();
    const qint64 at = m_sources.reserve_host(host, now);
    if (at > now)
        clock.sleep_ms(at - now);
}

QHash<QString, Quote> QuoteService::_ask_sina(const QuoteRequest& request, const HttpTimeouts& timeouts) const
{
    _pace(QStringLiteral("sina_quote"));
    const QString url = endpoints().sina_quote + QStringLiteral("/list=") + request.symbols.join(u',');
    const HttpResponse response = m_http.get(url, {}, {{"Referer", SINA_REFERER}}, timeouts);
    return parse_sina_quotes_by_symbol(response.text_gbk());
}

QHash<QString, Quote> QuoteService::_ask_tencent(const QuoteRequest& request, const HttpTimeouts& timeouts) const
{
    _pace(QStringLiteral("tencent_quote"));
    const QString url = endpoints().tencent_quote + QStringLiteral("/q=") + request.symbols.join(u',');
    const HttpResponse response = m_http.get(url, {}, {{"Referer", TENCENT_REFERER}}, timeouts);
    return parse_tencent_quotes_by_symbol(response.text_gbk());
}

QHash<QString, Quote> QuoteService::_ask_eastmoney(const QuoteRequest& request, const HttpTimeouts& timeouts) const
{
    const Endpoints hosts = endpoints();
    const QueryList query{
        {QStringLiteral("fltt"), QStringLiteral("2")},
        {QStringLiteral("secids"), request.secids.join(u',')},
        {QStringLiteral("fields"), QString::fromLatin1(EASTMONEY_QUOTE_FIELDS)},
    };
    // The delayed host first, as for every other Eastmoney quote; the live host when it
    // fails. The reason of the last host tried is the source's.
    QString reason;
    const std::pair<QString, QString> roles[] = {{QStringLiteral("eastmoney_delay"), hosts.eastmoney_delay},
                                                 {QStringLiteral("eastmoney_live"), hosts.eastmoney_live}};
    for (const auto& [role, host] : roles) {
        try {
            _pace(role);
            const HttpResponse response = m_http.get(host + QStringLiteral("/api/qt/ulist.np/get"), query,
                                                     {{"Referer", EASTMONEY_QUOTE_REFERER}}, timeouts);
            QHash<QString, Quote> quotes = parse_eastmoney_quotes_by_symbol(response.body);
            if (has_any_symbol(quotes, request.symbols))
                return quotes;
            reason = no_quotes_text();
        } catch (const HttpError& e) {
            if (e.kind() == HttpError::Kind::Cancelled)
                throw;
            reason = e.message();
        }
    }
    throw Error(reason);
}

MinuteSeries QuoteService::fetch_minute_bars(const Holding& holding)
{
    const Endpoints hosts = endpoints();
    try {
        MinuteSeries series = fetch_eastmoney_minutes(
            m_http, m_timeout, holding.eastmoney_secid(), trends_host_order(hosts, preferred_trends_host()),
            [this](const QString& host) { set_preferred_trends_host(host); }, m_limits.minute_bars_ms);
        if (!series.bars.isEmpty())
            return series;
    } catch (...) {
        // Whatever went wrong at Eastmoney, Tencent gets its turn and its answer or
        // failure is the one the chart shows.
    }
    return fetch_tencent_minutes(m_http, m_timeout, hosts.tencent_data, holding.sina_symbol(), m_limits.minute_bars_ms);
}

}  // namespace zorvane
