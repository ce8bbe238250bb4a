/*
 * Turns the body of a quote list into Quote objects, keyed either by code or by market prefix plus
 * code. Both public functions run the same scan, which parses the body, walks data.diff and hands
 * each readable entry to a callback that stores it. read_entry builds one quote through small
 * field readers that give 0 or an empty text for what they cannot read. A bad entry therefore
 * costs only itself, and an unusable answer gives an empty hash.
 */
#include "market/eastmoney_quotes.h"

#include "market/quote.h"
#include "market/quote_numbers.h"
#include "models/json_depth.h"

#include <QDateTime>
#include <QTimeZone>
#include <optional>
#include <string_view>

namespace zorvane {
namespace {

using Json = nlohmann::json;

constexpr double SHARES_PER_LOT = 100.0;

// f124 is the moment of the quote in seconds since 1970; the exchanges keep Beijing time.
constexpr qint64 FIRST_STAMP = 946'684'800;   // 2000-01-01
constexpr qint64 LAST_STAMP = 4'102'444'800;  // 2100-01-01
constexpr int BEIJING_OFFSET_S = 8 * 3600;

// The pointer refers into the entry and is valid only while the parsed answer lives. An absent key
// gives nullptr, whereas a JSON null gives a pointer to a null value.
const Json* field(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it == entry.end() ? nullptr : &*it;
}

// A figure of the list: a number, or a text holding one ("-" and anything else read as
// nothing).
std::optional<double> number_at(const Json& entry, const char* key)
{
    const Json* value = field(entry, key);
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string())
        return detail::read_number(QString::fromStdString(value->get_ref<const std::string&>()));
    return std::nullopt;
}

double price_at(const Json& entry, const char* key)
{
    const std::optional<double> value = number_at(entry, key);
    return value ? detail::price_or_zero(*value) : 0.0;
}

double amount_at(const Json& entry, const char* key)
{
    const std::optional<double> value = number_at(entry, key);
    return value ? detail::amount_or_zero(*value) : 0.0;
}

QString text_at(const Json& entry, const char* key)
{
    const Json* value = field(entry, key);
    if (!value)
        return {};
    if (value->is_string())
        return QString::fromStdString(value->get_ref<const std::string&>());
    // Codes and market numbers may arrive unquoted: the number 1 becomes "1", which the market
    // comparison in the scan relies on.
    if (value->is_number_integer() || value->is_number_unsigned())
        return QString::fromStdString(value->dump());
    return {};
}

std::optional<Quote> read_entry(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const QString code = text_at(entry, "f12").trimmed();
    if (code.isEmpty())
        return std::nullopt;
    // Lots become shares, so 12 lots count as 1200. A missing volume counts as 0, but a volume
    // that share_count refuses drops the whole entry.
    const std::optional<qint64> volume = detail::share_count(number_at(entry, "f5").value_or(0.0), SHARES_PER_LOT);
    if (!volume)
        return std::nullopt;
    const double open = price_at(entry, "f17");
    // The list has no bid or ask: a stock without a price yet is valued at its open.
    const double price = resolve_trade_price(price_at(entry, "f2"), 0.0, 0.0, open);
    const double high = price_at(entry, "f15");
    const double low = price_at(entry, "f16");
    // A high or low of 0 means no figure yet, so the price stands in and the day's range does not
    // reach down to zero.
    Quote quote(code, text_at(entry, "f14"), price, price_at(entry, "f18"), open, high == 0 ? price : high,
                low == 0 ? price : low, *volume, amount_at(entry, "f6"));
    // The range is checked before the cast because converting a double that does not fit qint64 is
    // undefined. NaN fails both comparisons, and the quote then keeps its date and time as
    // constructed.
    if (const std::optional<double> stamp = number_at(entry, "f124");
        stamp && *stamp >= FIRST_STAMP && *stamp < LAST_STAMP) {
        // The fixed offset keeps the result independent of the computer's own time zone: 946684800
        // gives 2000-01-01 08:00:00.
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(qint64(*stamp), QTimeZone(BEIJING_OFFSET_S));
        quote.date = moment.date().toString(Qt::ISODate);
        quote.time = moment.time().toString(QStringLiteral("HH:mm:ss"));
    }
    return quote;
}

template <typename Keep>
void scan_eastmoney_quotes(const QByteArray& body, Keep&& keep)
{
    const Json answer = parse_bounded_json(std::string_view(body.constData(), size_t(body.size())));
    if (!answer.is_object())
        return;
    const Json* data = field(answer, "data");
    if (!data || !data->is_object())
        return;
    const Json* diff = field(*data, "diff");
    // A list normally; some of the service's hosts write it as an object keyed "0", "1", ….
    if (!diff || !(diff->is_array() || diff->is_object()))
        return;
    // Iterating a JSON object visits its values, so one loop serves both shapes of the list.
    for (const Json& entry : *diff) {
        if (std::optional<Quote> quote = read_entry(entry)) {
            // Market 1 is Shanghai; market 0 holds Shenzhen and Beijing, told apart by code.
            const QString market = text_at(entry, "f13").trimmed();
            const QString prefix =
                market == u"1" ? QStringLiteral("sh") : Holding(quote->code, {}, 0, 0.0).market_prefix();
            // std::move is only a cast here and the callback takes a reference, so the code can
            // still be read for the symbol whichever argument is evaluated first.
            keep(prefix + quote->code, std::move(*quote));
        }
    }
}

}  // namespace

QHash<QString, Quote> parse_eastmoney_quotes(const QByteArray& body)
{
    QHash<QString, Quote> quotes;
    // When two markets share a code, the later entry replaces the earlier one.
    scan_eastmoney_quotes(body, [&quotes](const QString&, Quote&& quote) { quotes.insert(quote.code, quote); });
    return quotes;
}

QHash<QString, Quote> parse_eastmoney_quotes_by_symbol(const QByteArray& body)
{
    QHash<QString, Quote> quotes;
    // With the prefix in the key, sh000001 and sz000001 stay separate entries.
    scan_eastmoney_quotes(body, [&quotes](const QString& symbol, Quote&& quote) { quotes.insert(symbol, quote); });
    return quotes;
}

}  // namespace zorvane
