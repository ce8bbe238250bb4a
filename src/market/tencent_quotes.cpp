/*
 * Scans an answer for v_symbol="..." assignments and turns each quoted payload into a Quote. One
 * scanner finds the assignments and hands the readable ones to a callback; the two public parsers
 * differ only in the key they store under. An unreadable payload is dropped and the scan goes on,
 * so one bad line does not cost the others. When a key occurs twice, the later quote replaces the
 * earlier one.
 */
#include "market/tencent_quotes.h"

#include "market/quote.h"
#include "market/quote_numbers.h"

#include <QStringView>
#include <algorithm>
#include <optional>

namespace zorvane {
namespace {

// Fields of a quote line, 0-based. The line has some 88; everything up to the low is
// needed, the turnover after it is read when present.
constexpr int NAME = 1;
constexpr int CODE = 2;
constexpr int PRICE = 3;
constexpr int PREV_CLOSE = 4;
constexpr int OPEN = 5;
constexpr int VOLUME_LOTS = 6;
constexpr int BID1 = 9;
constexpr int STAMP = 30;  // the exchange moment: 20261123150003
constexpr int ASK1 = 19;
constexpr int HIGH = 33;
constexpr int LOW = 34;
constexpr int PRICE_VOLUME_AMOUNT = 35;  // "1439.00/56976/8223838967": the turnover in yuan
constexpr int AMOUNT_10K = 37;           // the turnover in units of 10,000 yuan
constexpr int MIN_FIELDS = LOW + 1;
// Splitting stops after this many fields, so an index above AMOUNT_10K needs this bound raised
// with it.
constexpr int USED_FIELDS = AMOUNT_10K + 1;

constexpr double SHARES_PER_LOT = 100.0;

// The underscore counts, so v_pv_none_match is read as the single symbol pv_none_match.
bool is_word_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Prefers the yuan figure at the end of the combined field, then the 10,000 yuan field, and gives
// 0 when the line ends before both.
double turnover(const QStringView (&f)[USED_FIELDS], int fields)
{
    if (fields > PRICE_VOLUME_AMOUNT) {
        const QStringView parts = f[PRICE_VOLUME_AMOUNT];
        const qsizetype slash = parts.lastIndexOf(u'/');
        // Exactly two slashes mean three parts; with any other number the last part need not be
        // the turnover.
        if (slash >= 0 && parts.count(u'/') == 2) {
            const double yuan = detail::amount_or_zero(parts.sliced(slash + 1));
            if (yuan > 0)
                return yuan;
        }
    }
    if (fields > AMOUNT_10K)
        return detail::amount_or_zero(f[AMOUNT_10K]) * 10000.0;
    return 0.0;
}

std::optional<Quote> read_line(QStringView payload)
{
    QStringView f[USED_FIELDS];
    int fields = 0;
    qsizetype start = 0;
    // The index runs one past the end so that the last field, which has no "~" after it, is closed
    // too: "a~b" gives two fields.
    for (qsizetype i = 0; i <= payload.size() && fields < USED_FIELDS; ++i) {
        if (i < payload.size() && payload[i] != u'~')
            continue;
        f[fields++] = payload.sliced(start, i - start);
        start = i + 1;
    }
    if (fields < MIN_FIELDS)
        return std::nullopt;
    const QString code = f[CODE].trimmed().toString();
    if (code.isEmpty())
        return std::nullopt;
    const double open = detail::price_or_zero(f[OPEN]);
    const double price = resolve_trade_price(detail::price_or_zero(f[PRICE]), detail::price_or_zero(f[BID1]),
                                             detail::price_or_zero(f[ASK1]), open);
    // An unreadable volume counts as 0 lots, but a volume for which share_count gives nothing
    // drops the whole line.
    const std::optional<double> lots = detail::read_number(f[VOLUME_LOTS]);
    const std::optional<qint64> volume = detail::share_count(lots.value_or(0.0), SHARES_PER_LOT);
    if (!volume)
        return std::nullopt;
    const double high = detail::price_or_zero(f[HIGH]);
    const double low = detail::price_or_zero(f[LOW]);
    // A high or low of 0 takes the resolved price, so the day's range does not reach down to zero.
    Quote quote(code, f[NAME].toString(), price, detail::price_or_zero(f[PREV_CLOSE]), open, high == 0 ? price : high,
                low == 0 ? price : low, *volume, turnover(f, fields));
    const QStringView stamp = f[STAMP];
    // The length check keeps the slices below in range. Its last six digits, such as 150003,
    // become 15:00:03; with any other form the date and time are not set here.
    if (stamp.size() == 14 && std::all_of(stamp.begin(), stamp.end(), [](QChar c) { return c.isDigit(); })) {
        quote.date = QStringLiteral("%1-%2-%3").arg(stamp.sliced(0, 4), stamp.sliced(4, 2), stamp.sliced(6, 2));
        quote.time = QStringLiteral("%1:%2:%3").arg(stamp.sliced(8, 2), stamp.sliced(10, 2), stamp.sliced(12, 2));
    }
    return quote;
}

// The symbol passed to keep is a view into text, so a callback that stores it must make a copy.
template <typename Keep>
void scan_tencent_quotes(const QString& text, Keep&& keep)
{
    static constexpr QStringView marker = u"v_";
    const QStringView all(text);
    const qsizetype n = all.size();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = all.indexOf(marker, from);
        if (at < 0)
            break;
        qsizetype symbol_end = at + marker.size();
        while (symbol_end < n && is_word_char(all[symbol_end]))
            ++symbol_end;
        if (symbol_end == at + marker.size() || symbol_end + 1 >= n || all[symbol_end] != u'=' ||
            all[symbol_end + 1] != u'"') {
            // Moving past this marker's start keeps the search from finding it again forever.
            from = at + 1;
            continue;
        }
        const qsizetype payload_start = symbol_end + 2;
        const qsizetype payload_end = all.indexOf(u'"', payload_start);
        // Without a closing quote the text is cut off: the rest is given up, and quotes already
        // kept stay.
        if (payload_end < 0)
            break;
        // The search resumes behind the closing quote, so a "v_" inside a payload is not taken for
        // a new line.
        from = payload_end + 1;
        const QStringView symbol = all.sliced(at + marker.size(), symbol_end - at - marker.size());
        if (std::optional<Quote> quote = read_line(all.sliced(payload_start, payload_end - payload_start)))
            keep(symbol, std::move(*quote));
    }
}

}  // namespace

QHash<QString, Quote> parse_tencent_quotes(const QString& text)
{
    QHash<QString, Quote> quotes;
    scan_tencent_quotes(text, [&quotes](QStringView, Quote&& quote) { quotes.insert(quote.code, quote); });
    return quotes;
}

// Keeps lines with equal codes apart: sh000001 and sz000001 share the code 000001, under which one
// would replace the other.
QHash<QString, Quote> parse_tencent_quotes_by_symbol(const QString& text)
{
    QHash<QString, Quote> quotes;
    scan_tencent_quotes(text,
                        [&quotes](QStringView symbol, Quote&& quote) { quotes.insert(symbol.toString(), quote); });
    return quotes;
}

}  // namespace zorvane
