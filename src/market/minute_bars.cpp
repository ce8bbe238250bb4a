#include "market/minute_bars.h"

#include "models/errors.h"
#include "net/http.h"
#include "models/json_depth.h"
#include "models/json_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zorvane {
namespace {

using Json = nlohmann::json;

const QString TRENDS2_PATH = QStringLiteral("/api/qt/stock/trends2/get");
const QString TENCENT_MINUTE_PATH = QStringLiteral("/appstock/app/minute/query");

// Every figure read here is a price; ten million or more is none.
constexpr double MAX_PRICE = 1e7;

double price_or_zero(double value)
{
    return std::isfinite(value) && std::fabs(value) < MAX_PRICE ? value : 0.0;
}

constexpr double SHARES_PER_LOT = 100.0;

// A day's traded amount in yuan: any finite, non-negative figure (it may well exceed a
// price's range); anything else reads as 0.
double number_or_amount(const QString& field)
{
    bool ok = false;
    const double value = field.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) && value > 0 ? value : 0.0;
}

// The lenient number rule of the quote services: an empty or unreadable field is 0.
// "inf", "nan" and absurd magnitudes read as numbers but mean nothing on a chart (and
// would break its range arithmetic), so they count as 0 too.
double number_or_zero(const QString& field)
{
    bool ok = false;
    const double value = field.trimmed().toDouble(&ok);
    return ok ? price_or_zero(value) : 0.0;
}

double number_or_zero(const Json& value)
{
    if (value.is_number())
        return price_or_zero(value.get<double>());
    if (value.is_string())
        return number_or_zero(QString::fromStdString(value.get<std::string>()));
    return 0.0;
}

// A minute's volume is a share count: a field that is not a number the size of one
// makes the whole entry unreadable.
std::optional<qint64> read_volume(const QStringList& fields, int index)
{
    if (index >= fields.size())
        return qint64(0);
    bool ok = false;
    const double value = fields.at(index).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) >= 9.0e18)
        return std::nullopt;
    return qint64(std::trunc(value));
}

std::optional<Json> parse_json(const QByteArray& body)
{
    Json doc = parse_bounded_json(std::string_view(body.constData(), size_t(body.size())));
    if (doc.is_discarded())
        return std::nullopt;
    return doc;
}

// The member `key` of `node` when `node` is an object that has it, else null.
const Json& member(const Json& node, const std::string& key)
{
    static const Json null_value;
    if (!node.is_object())
        return null_value;
    const auto it = node.find(key);
    return it == node.end() ? null_value : *it;
}

int read_ms(double service_timeout, double cap_seconds)
{
    return int(std::lround(std::min(cap_seconds, service_timeout) * 1000.0));
}

}  // namespace

std::optional<MinuteBar> parse_trends_entry(const QString& entry)
{
    const QStringList f = entry.split(u',');
    if (f.size() < 3)
        return std::nullopt;
    QString time = f.at(0).mid(f.at(0).lastIndexOf(u' ') + 1);
    if (time.size() > 5)
        time.truncate(5);
    const double open = number_or_zero(f.at(1));
    const double last = number_or_zero(f.at(2));
    const double average = f.size() > 7 ? number_or_zero(f.at(7)) : 0.0;
    // In the opening call auction a minute has an opening (indicative) price but no
    // trade yet, so its last price and average are 0.
    const double price = last != 0 ? last : open != 0 ? open : average;
    if (price <= 0)
        return std::nullopt;
    const std::optional<qint64> volume = read_volume(f, 5);
    if (!volume)
        return std::nullopt;
    // An average that is no price (0, or negative in a broken answer) gives way to the price.
    return MinuteBar(time, price, average > 0 ? average : price, *volume);
}

Trends2Answer parse_trends2_answer(const QByteArray& body)
{
    const std::optional<Json> doc = parse_json(body);
    if (!doc || !doc->is_object())
        throw Error(QStringLiteral("东方财富分时数据格式错误"));
    Trends2Answer answer;
    const Json& data = member(*doc, "data");
    const Json& trends = member(data, "trends");
    answer.has_series = trends.is_array() && !trends.empty();
    if (!answer.has_series)
        return answer;

    const Json& pre_close = member(data, "preClose");
    if (pre_close.is_null())
        answer.prev_close = 0.0;
    else if (pre_close.is_number())
        answer.prev_close = number_or_zero(pre_close);

    for (const Json& entry : trends) {
        if (!entry.is_string())
            continue;
        if (auto bar = parse_trends_entry(QString::fromStdString(entry.get<std::string>())))
            answer.bars.append(*bar);
    }
    return answer;
}

std::optional<MinuteBar> parse_tencent_minute_row(const QString& row)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression hhmm(QStringLiteral("^[0-9]{4}$"));
    const QStringList f = row.split(blanks, Qt::SkipEmptyParts);
    if (f.size() < 2)
        return std::nullopt;
    QString time = f.at(0).trimmed();
    if (hhmm.match(time).hasMatch())
        time.insert(2, u':');
    else
        time.truncate(5);
    // Rows after the close belong to the after-hours session, which the chart leaves out.
    if (QString::compare(time, QStringLiteral("15:00")) > 0)
        return std::nullopt;
    const double price = number_or_zero(f.at(1));
    if (price <= 0)
        return std::nullopt;
    const std::optional<qint64> volume = read_volume(f, 2);
    if (!volume)
        return std::nullopt;
    // Volume (lots) and amount (yuan) are the day's running totals, so their ratio is the
    // average traded price so far. Without an amount there is no average line.
    const double amount = f.size() > 3 ? number_or_amount(f.at(3)) : 0.0;
    double average = 0.0;
    if (amount > 0 && *volume > 0)
        average = price_or_zero(amount / (double(*volume) * SHARES_PER_LOT));
    return MinuteBar(time, price, average, *volume);
}

MinuteSeries parse_tencent_minute(const QByteArray& body, const QString& symbol)
{
    const std::optional<Json> doc = parse_json(body);
    if (!doc) {
        const JsonErrorPosition pos = json_error_position(QString::fromUtf8(body));
        throw Error(QStringLiteral("腾讯分时数据格式错误（第 %1 行第 %2 列）").arg(pos.line).arg(pos.column));
    }
    const std::string key = symbol.toStdString();
    const Json& node = member(member(*doc, "data"), key);
    MinuteSeries series;
    const Json& rows = member(member(node, "data"), "data");
    qint64 previous_total = 0;
    if (rows.is_array()) {
        for (const Json& row : rows) {
            if (!row.is_string())
                continue;
            auto bar = parse_tencent_minute_row(QString::fromStdString(row.get<std::string>()));
            if (!bar)
                continue;
            // The chart wants each minute's own volume: the step of the running total.
            // A total that goes back (a broken answer) counts as a minute without trades.
            const qint64 running = bar->volume;
            bar->volume = std::max<qint64>(0, running - previous_total);
            previous_total = std::max(previous_total, running);
            series.bars.append(*bar);
        }
    }
    const Json& qt = member(member(node, "qt"), key);
    if (qt.is_array() && qt.size() > 4)
        series.prev_close = number_or_zero(qt.at(4));
    return series;
}

QStringList trends_host_order(const Endpoints& endpoints, const std::optional<QString>& preferred)
{
    // After the close the live host tends to drop connections, so the delayed-data host
    // leads and the live host comes last.
    QStringList hosts{endpoints.eastmoney_delay, endpoints.eastmoney_history, endpoints.eastmoney_live};
    if (preferred) {
        const qsizetype at = hosts.indexOf(*preferred);
        if (at > 0)
            hosts.move(at, 0);
    }
    return hosts;
}

MinuteSeries fetch_eastmoney_minutes(const HttpClient& http, double timeout, const QString& secid,
                                     const QStringList& hosts, const std::function<void(const QString&)>& delivered,
                                     int limit_ms)
{
    const QueryList query{
        {QStringLiteral("fields1"), QStringLiteral("f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13")},
        {QStringLiteral("fields2"), QStringLiteral("f51,f52,f53,f54,f55,f56,f57,f58")},
        {QStringLiteral("ut"), QString::fromLatin1(EASTMONEY_UT)},
        {QStringLiteral("ndays"), QStringLiteral("1")},
        {QStringLiteral("iscr"), QStringLiteral("1")},  // include the call-auction minutes
        {QStringLiteral("secid"), secid},
    };
    const HeaderList headers{{"Referer", EASTMONEY_QUOTE_REFERER}};
    const HttpTimeouts timeouts{1200, read_ms(timeout, 3.0), limit_ms};

    std::exception_ptr last_error;
    for (const QString& host : hosts) {
        Trends2Answer answer;
        try {
            answer = parse_trends2_answer(http.get(host + TRENDS2_PATH, query, headers, timeouts).body);
        } catch (...) {
            last_error = std::current_exception();
            continue;
        }
        if (!answer.has_series)
            continue;
        if (delivered)
            delivered(host);
        if (!answer.prev_close)
            throw Error(QStringLiteral("东方财富分时昨收价无法识别"));
        return {answer.bars, *answer.prev_close};
    }
    if (last_error)
        std::rethrow_exception(last_error);
    return {};
}

MinuteSeries fetch_tencent_minutes(const HttpClient& http, double timeout, const QString& host, const QString& symbol,
                                   int limit_ms)
{
    const HttpResponse response =
        http.get(host + TENCENT_MINUTE_PATH, {{QStringLiteral("code"), symbol}}, {{"Referer", TENCENT_REFERER}},
                 HttpTimeouts{1500, read_ms(timeout, 4.0), limit_ms});
    MinuteSeries series = parse_tencent_minute(response.body, symbol);
    if (series.bars.isEmpty())
        throw Error(QStringLiteral("腾讯分时无数据"));
    return series;
}

}  // namespace zorvane
