/*
 * Loads a stock's daily closes and computes moving averages, RSI and MACD from them. _fill_ma
 * drives the work: it tries three loaders in turn until one yields at least MIN_CLOSES closes,
 * then _apply_closes writes the results into the record. Each loader sends the request and leaves
 * the parsed answer to its own reader function, which needs no network. The calculations rely on
 * closes being ordered oldest first. Load and calculation failures end up as lines in the record's
 * errors, and a later successful run removes them.
 */
#include "market/market_indicators.h"

#include "net/endpoints.h"
#include "market/enrich_json.h"
#include "models/errors.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace zorvane {
namespace {

using detail::Json;

// Needs its own comparison in is_indicator_warning, since it contains none of the keywords
// searched for there.
const QString SHORT_SERIES_WARNING = QStringLiteral("日K样本不足");

// Warnings left by an earlier indicator run that a successful run makes obsolete.
bool is_indicator_warning(const QString& warning)
{
    // The failure texts built in _fill_ma start with "均线/RSI/MACD" and are found by these words. A
    // reworded warning must keep one of them, or it would outlive a later success.
    return warning.contains(u"均线") || warning.contains(u"RSI") || warning.contains(u"MACD") ||
           warning == SHORT_SERIES_WARNING;
}

// Plain mean of the last n closes. The size check also protects the loop start, as closes.size() -
// n is unsigned and would wrap around for a shorter series.
std::optional<double> moving_average(const CloseSeries& closes, std::size_t n)
{
    if (closes.size() < n)
        return std::nullopt;
    double sum = 0.0;
    for (std::size_t i = closes.size() - n; i < closes.size(); ++i)
        sum += closes[i];
    return round_decimals(sum / double(n), 2);
}

}  // namespace

// Rounds by writing the value as decimal text and reading it back, which avoids the extra error of
// scaling by a power of ten. The exact stored value decides: 2.675 is held slightly below that
// figure and becomes 2.67 with two decimals.
double round_decimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // The largest double written in fixed notation has 309 digits before the point.
    char buffer[400];
    // The upper limit keeps the text inside the buffer: sign, 309 digits, point and 40 decimals
    // make 351 characters. A negative count is treated as 0.
    const int places = std::clamp(decimals, 0, 40);
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    if (written.ec != std::errc())
        return value;
    double rounded = value;
    std::from_chars(buffer, written.ptr, rounded);
    return rounded;
}

// An empty series throws before anything is written, so the record keeps its old values. A short
// one leaves single indicators absent: 30 closes give MA5, MA10, MA20 and RSI, but no MA60 and no
// MACD.
void _apply_closes(MarketEnrichment& out, const CloseSeries& closes)
{
    if (closes.empty())
        throw Error(QStringLiteral("没有收盘价"));
    out.last_close = closes.back();
    out.ma5 = moving_average(closes, 5);
    out.ma10 = moving_average(closes, 10);
    out.ma20 = moving_average(closes, 20);
    out.ma60 = moving_average(closes, 60);
    out.ma_arrange = _describe_ma_arrange(out.ma5, out.ma10, out.ma20, out.ma60);
    out.rsi14 = _calc_rsi(closes, 14);
    const MacdValues macd = _calc_macd(closes);
    out.macd_dif = macd.dif;
    out.macd_dea = macd.dea;
    out.macd_hist = macd.hist;
    // Comes last, so an exception in the calculations above leaves the earlier warnings in place.
    out.errors.removeIf(is_indicator_warning);
}

// Compares the averages that are present, from short to long; three are enough, so a missing MA60
// does not prevent a verdict. 12, 11, 10 falls towards the longer averages and counts as 多头排列. Two
// equal neighbours rule out both directions and give 均线交织.
QString _describe_ma_arrange(std::optional<double> ma5, std::optional<double> ma10, std::optional<double> ma20,
                             std::optional<double> ma60)
{
    std::vector<double> values;
    for (const auto& ma : {ma5, ma10, ma20, ma60}) {
        if (ma)
            values.push_back(*ma);
    }
    if (values.size() < 3)
        return QStringLiteral("数据不足");
    bool falling = true;  // each shorter average above the next longer one
    bool rising = true;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        falling = falling && values[i] > values[i + 1];
        rising = rising && values[i] < values[i + 1];
    }
    if (falling)
        return QStringLiteral("多头排列（短均线在上）");
    if (rising)
        return QStringLiteral("空头排列（短均线在下）");
    return QStringLiteral("均线交织");
}

// Averages the first `period` gains and losses plainly, then smooths in each later change with
// weight 1/period. With period 2, closes 10, 11, 10.5, 11.5 start at gain 0.5 and loss 0.25; the
// last change makes them 0.75 and 0.125, so rs is 6 and the RSI 85.71.
std::optional<double> _calc_rsi(const CloseSeries& closes, int period)
{
    // n closes give n - 1 changes, hence one close more than the period. Testing the period first
    // keeps a negative one out of the unsigned cast and zero out of the divisions.
    if (period < 1 || closes.size() < std::size_t(period) + 1)
        return std::nullopt;
    std::vector<double> gains;
    std::vector<double> losses;
    gains.reserve(closes.size() - 1);
    losses.reserve(closes.size() - 1);
    for (std::size_t i = 1; i < closes.size(); ++i) {
        const double change = closes[i] - closes[i - 1];
        gains.push_back(change > 0 ? change : 0.0);
        losses.push_back(change < 0 ? -change : 0.0);
    }
    double avg_gain = 0.0;
    double avg_loss = 0.0;
    for (int i = 0; i < period; ++i) {
        avg_gain += gains[std::size_t(i)];
        avg_loss += losses[std::size_t(i)];
    }
    avg_gain /= period;
    avg_loss /= period;
    for (std::size_t i = std::size_t(period); i < gains.size(); ++i) {
        avg_gain = (avg_gain * (period - 1) + gains[i]) / period;
        avg_loss = (avg_loss * (period - 1) + losses[i]) / period;
    }
    // Avoids dividing by a zero loss. A series that did not move at all also ends here and gets
    // 100.
    if (avg_loss <= 1e-12)
        return 100.0;
    const double rs = avg_gain / avg_loss;
    return round_decimals(100.0 - 100.0 / (1.0 + rs), 2);
}

// Both limits belong to the outer zones: 70 is already 偏超买区, 69.99 is still neutral.
QString _rsi_zone(std::optional<double> rsi)
{
    if (!rsi)
        return QStringLiteral("—");
    if (*rsi >= 70)
        return QStringLiteral("偏超买区");
    if (*rsi <= 30)
        return QStringLiteral("偏超卖区");
    return QStringLiteral("中性区");
}

// Starts from the first value and returns one result per input, so the indexes of two averages
// over the same series match; _calc_macd subtracts them on that basis. For 10, 13 and period 2, k
// is 2/3 and the result is 10, 12.
std::vector<double> _ema(const std::vector<double>& values, int period)
{
    std::vector<double> out;
    if (values.empty())
        return out;
    // In floating point: period + 1 overflows an int for the largest period.
    const double k = 2.0 / (double(period) + 1.0);
    out.reserve(values.size());
    out.push_back(values.front());
    for (std::size_t i = 1; i < values.size(); ++i)
        out.push_back(values[i] * k + out.back() * (1 - k));
    return out;
}

MacdValues _calc_macd(const CloseSeries& closes)
{
    if (closes.size() < 35)
        return {};
    const std::vector<double> ema12 = _ema(closes, 12);
    const std::vector<double> ema26 = _ema(closes, 26);
    std::vector<double> dif(closes.size());
    for (std::size_t i = 0; i < closes.size(); ++i)
        dif[i] = ema12[i] - ema26[i];
    const std::vector<double> dea = _ema(dif, 9);
    const double last_dif = dif.back();
    const double last_dea = dea.back();
    // Taken from the unrounded values, so it can differ from what the shown figures suggest:
    // 0.1234 and 0.1216 print as 0.123 and 0.122, yet the bar is 0.004.
    const double hist = 2 * (last_dif - last_dea);
    return {round_decimals(last_dif, 3), round_decimals(last_dea, 3), round_decimals(hist, 3)};
}

void MarketEnrichService::_fill_ma(const Holding& holding, MarketEnrichment& out)
{
    using Loader = CloseSeries (MarketEnrichService::*)(const Holding&);
    static constexpr Loader loaders[] = {
        &MarketEnrichService::_closes_from_eastmoney,
        &MarketEnrichService::_closes_from_sina,
        &MarketEnrichService::_closes_from_tencent,
    };
    CloseSeries closes;
    std::optional<QString> last_error;
    // A source is passed over when it throws and also when its series is too short.
    for (const Loader loader : loaders) {
        try {
            closes = (this->*loader)(holding);
        } catch (...) {
            // The failed assignment left the previous source's short series in place, so it is
            // dropped here.
            closes.clear();
            last_error = detail::current_error_text();
        }
        if (closes.size() >= MIN_CLOSES)
            break;
    }
    if (closes.size() < MIN_CLOSES) {
        // An error from any of the sources takes precedence over the short-series text, even if a
        // later source answered with too few closes.
        out.errors.append(last_error ? QStringLiteral("均线/RSI/MACD拉取失败：") + *last_error : SHORT_SERIES_WARNING);
        return;
    }
    try {
        _apply_closes(out, closes);
    } catch (...) {
        out.errors.append(QStringLiteral("均线/RSI/MACD计算失败：") + detail::current_error_text());
    }
}

// Tries three hosts with two attempts each and returns the first series that is not empty, even if
// it is shorter than MIN_CLOSES. Host failures are swallowed, so when all three fail _fill_ma sees
// an empty series and no error text from here.
CloseSeries MarketEnrichService::_closes_from_eastmoney(const Holding& holding)
{
    // read_eastmoney_closes takes the third column of a row as the close, so a change to fields2
    // has to be matched there.
    const QueryList query{
        {QStringLiteral("secid"), holding.eastmoney_secid()},
        {QStringLiteral("fields1"), QStringLiteral("f1,f2,f3,f4,f5,f6")},
        {QStringLiteral("fields2"), QStringLiteral("f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61")},
        {QStringLiteral("klt"), QStringLiteral("101")},  // daily bars
        {QStringLiteral("fqt"), QStringLiteral("1")},    // forward-adjusted
        {QStringLiteral("end"), QStringLiteral("20500101")},
        {QStringLiteral("lmt"), QStringLiteral("120")},
        {QStringLiteral("ut"), QString::fromLatin1(EASTMONEY_UT)},
    };
    const Endpoints e = endpoints();
    for (const QString& host : {e.eastmoney_history, e.eastmoney_delay, e.eastmoney_live}) {
        try {
            const Json answer =
                _get_json(host + QStringLiteral("/api/qt/stock/kline/get"), query, EASTMONEY_QUOTE_REFERER, 2);
            CloseSeries closes = read_eastmoney_closes(answer);
            if (!closes.empty())
                return closes;
        } catch (...) {
            // this host gave nothing usable; the next one may
        }
    }
    return {};
}

// Makes one request without the retries of _get_json; an exception goes up to _fill_ma, which
// notes it and moves to the next source.
CloseSeries MarketEnrichService::_closes_from_sina(const Holding& holding)
{
    const QueryList query{
        {QStringLiteral("symbol"), holding.sina_symbol()},
        {QStringLiteral("scale"), QStringLiteral("240")},  // minutes per bar: one trading day
        {QStringLiteral("ma"), QStringLiteral("5")},
        {QStringLiteral("datalen"), QStringLiteral("120")},
    };
    const HttpResponse response =
        m_session.get(endpoints().sina_market +
                          QStringLiteral("/quotes_service/api/json_v2.php/CN_MarketData.getKLineData"),
                      query, {{"Referer", SINA_REFERER}}, single_request_timeouts());
    return read_sina_closes(detail::parse_json(response.body));
}

CloseSeries MarketEnrichService::_closes_from_tencent(const Holding& holding)
{
    // The same symbol is sent in the query and used by the reader as the key under "data".
    const QString symbol = holding.sina_symbol();
    const QueryList query{{QStringLiteral("param"), symbol + QStringLiteral(",day,,,120,qfq")}};
    const HttpResponse response = m_session.get(endpoints().tencent_data + QStringLiteral("/appstock/app/fqkline/get"),
                                                query, {{"Referer", TENCENT_REFERER}}, single_request_timeouts());
    return read_tencent_closes(detail::parse_json(response.body), symbol);
}

namespace {

// A close is usable when it is a price: above 0 and below ten million.
void append_close(CloseSeries& closes, std::optional<double> close)
{
    // Unusable bars are dropped without a placeholder, so the series can be shorter than the
    // answer and two neighbouring closes need not be consecutive trading days.
    if (close && *close > 0 && *close < MAX_CLOSE_PRICE)
        closes.push_back(*close);
}

}  // namespace

// A row that is not text rejects the whole answer, while one with fewer than three fields is just
// skipped. The closes keep the order of the answer; nothing sorts them later, and the last one is
// taken as the newest.
CloseSeries read_eastmoney_closes(const Json& answer)
{
    const Json& klines = detail::list_at(detail::object_at(answer, "data"), "klines");
    CloseSeries closes;
    for (const Json& row : klines) {
        // "date,open,close,high,low,volume,..."
        if (!row.is_string())
            detail::throw_shape_error(QStringLiteral("klines 的行不是文本"));
        const QStringList fields = QString::fromStdString(row.get_ref<const std::string&>()).split(u',');
        if (fields.size() < 3)
            continue;
        append_close(closes, MarketEnrichService::_safe_float(fields.at(2)));
    }
    return closes;
}

CloseSeries read_sina_closes(const Json& answer)
{
    // Returns an empty series instead of throwing, which _fill_ma treats as too short.
    if (!answer.is_array())
        return {};
    CloseSeries closes;
    for (const Json& bar : answer)
        append_close(closes, MarketEnrichService::_safe_float(detail::member(detail::as_object(bar), "close")));
    return closes;
}

CloseSeries read_tencent_closes(const Json& answer, const QString& symbol)
{
    const QByteArray key = symbol.toUtf8();
    const Json& stock = detail::object_at(detail::object_at(answer, "data"), key.constData());
    // Forward-adjusted bars, or plain ones for instruments (indices) that have none.
    const Json* rows = &detail::list_at(stock, "qfqday");
    // rows is a pointer so that it can be switched to the other list here, which a reference would
    // not allow.
    if (rows->empty())
        rows = &detail::list_at(stock, "day");
    CloseSeries closes;
    for (const Json& row : *rows) {
        // ["date", "open", "close", "high", "low", "volume"]
        if (!row.is_array() || row.size() < 3)
            continue;
        append_close(closes, MarketEnrichService::_safe_float(row.at(2)));
    }
    return closes;
}

}  // namespace zorvane
