/*
 * Gets a stock's recent daily closes by asking up to four sources in turn and returning the first
 * non-empty list. fetch_dated_closes sends its requests through the enrichment service, so the
 * service's retries and pauses apply here too. Each answer goes to the reader for its format, and
 * both readers pass their rows through append_close, the one place that decides which rows count.
 * A source that fails or has no rows hands over to the next.
 */
#include "market/daily_closes.h"

#include "market/enrich_json.h"
#include "market/market_indicators.h"
#include "models/errors.h"
#include "net/endpoints.h"

#include <QDate>
#include <QStringList>
#include <algorithm>
#include <exception>

namespace zorvane {
namespace {

using detail::Json;

// Rows that fail a check are dropped silently, so a list may hold fewer rows than were asked for.
void append_close(DatedCloses& out, const QString& date, std::optional<double> close)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative prices.
    if (!close || !(*close > 0) || *close >= MAX_CLOSE_PRICE)
        return;
    // Ten characters are the length of an ISO date, so "2026-10-13 15:00" is stored as
    // "2026-10-13".
    const QString day = date.trimmed().left(10);
    if (!QDate::fromString(day, Qt::ISODate).isValid())
        return;
    out.append(DatedClose{day, *close});
}

}  // namespace

DatedCloses read_eastmoney_dated_closes(const Json& answer)
{
    const Json& klines = detail::list_at(detail::object_at(answer, "data"), "klines");
    DatedCloses out;
    for (const Json& row : klines) {
        // "date,open,close,high,low,volume,..."
        if (!row.is_string())
            detail::throw_shape_error(QStringLiteral("klines 的行不是文本"));
        // The close is the third field: "2026-10-13,10.0,10.5" gives 10.5, while a row with fewer
        // than three fields is skipped.
        const QStringList fields = QString::fromStdString(row.get_ref<const std::string&>()).split(u',');
        if (fields.size() < 3)
            continue;
        append_close(out, fields.at(0), MarketEnrichService::_safe_float(fields.at(2)));
    }
    return out;
}

DatedCloses read_tencent_dated_closes(const Json& answer, const QString& symbol)
{
    // Held in a local because constData() points into it and must stay valid during the lookup.
    const QByteArray key = symbol.toUtf8();
    const Json& stock = detail::object_at(detail::object_at(answer, "data"), key.constData());
    DatedCloses out;
    for (const Json& row : detail::list_at(stock, "day")) {
        // ["date", "open", "close", "high", "low", "volume"]
        if (!row.is_array() || row.size() < 3 || !row.at(0).is_string())
            continue;
        append_close(out, QString::fromStdString(row.at(0).get<std::string>()),
                     MarketEnrichService::_safe_float(row.at(2)));
    }
    return out;
}

DatedCloses fetch_dated_closes(MarketEnrichService& service, const Holding& holding, int count)
{
    // A count of 500 asks for 120 rows, and 0 or less asks for 1.
    const QString limit = QString::number(std::clamp(count, 1, 120));
    const QueryList query{
        {QStringLiteral("secid"), holding.eastmoney_secid()},
        {QStringLiteral("fields1"), QStringLiteral("f1,f2,f3,f4,f5,f6")},
        {QStringLiteral("fields2"), QStringLiteral("f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61")},
        {QStringLiteral("klt"), QStringLiteral("101")},  // daily bars
        {QStringLiteral("fqt"), QStringLiteral("0")},    // unadjusted
        {QStringLiteral("end"), QStringLiteral("20500101")},
        {QStringLiteral("lmt"), limit},
        {QStringLiteral("ut"), QString::fromLatin1(EASTMONEY_UT)},
    };
    std::exception_ptr last_error;
    const Endpoints e = endpoints();
    for (const QString& host : {e.eastmoney_history, e.eastmoney_delay, e.eastmoney_live}) {
        try {
            DatedCloses closes = read_eastmoney_dated_closes(
                service._get_json(host + QStringLiteral("/api/qt/stock/kline/get"), query, EASTMONEY_QUOTE_REFERER, 2));
            if (!closes.isEmpty())
                return closes;
        } catch (...) {
            // An empty answer from a later source does not clear this, so one failure is enough to
            // make the final outcome that error.
            last_error = std::current_exception();
        }
    }
    try {
        const QString symbol = holding.sina_symbol();
        DatedCloses closes =
            read_tencent_dated_closes(service._get_json(e.tencent_data + QStringLiteral("/appstock/app/fqkline/get"),
                                                        QueryList{{QStringLiteral("param"),
                                                                   symbol + QStringLiteral(",day,,,") + limit + u','}},
                                                        TENCENT_REFERER, 1),
                                      symbol);
        if (!closes.isEmpty())
            return closes;
    } catch (...) {
        last_error = std::current_exception();
    }
    if (last_error)
        std::rethrow_exception(last_error);
    // Reached only when every source answered without a usable row.
    throw Error(QStringLiteral("日K无数据"));
}

}  // namespace zorvane
