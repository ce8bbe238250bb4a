#include "market/chart_fetch.h"

#include "market/quote.h"
#include "models/errors.h"

namespace zorvane {
namespace {

const QString UNKNOWN_ERROR = QStringLiteral("未知错误");

}  // namespace

namespace detail {

ChartFetchWorker::ChartFetchWorker(std::shared_ptr<QuoteService> service, Holding holding, int generation,
                                   bool fetch_quote, QObject* parent)
    : QThread(parent), _service(std::move(service)), _holding(std::move(holding)), _generation(generation),
      _fetch_quote(fetch_quote)
{
}

std::optional<Quote> ChartFetchWorker::quote_of_holding() const
{
    const QHash<QString, Quote> quotes = _service->fetch_quotes({_holding});
    const auto it = quotes.constFind(_holding.padded_code());
    if (it == quotes.cend())
        return std::nullopt;
    return *it;
}

void ChartFetchWorker::run()
{
    MinuteSeries series;
    std::optional<QString> minute_error;
    try {
        series = _service->fetch_minute_bars(_holding);
    } catch (const std::exception& e) {
        minute_error = error_text(e);
    } catch (...) {
        minute_error = UNKNOWN_ERROR;
    }

    if (minute_error) {
        const QString head = QStringLiteral("分时: ") + *minute_error;
        if (!_fetch_quote) {
            emit finished_err(head, _generation);
            return;
        }
        // Outside trading hours the minute services may have nothing while the quote
        // still tells the day's figures: a quote alone is a usable answer.
        std::optional<Quote> quote;
        try {
            quote = quote_of_holding();
        } catch (const std::exception& e) {
            emit finished_err(head + QStringLiteral("；行情: ") + error_text(e), _generation);
            return;
        } catch (...) {
            emit finished_err(head + QStringLiteral("；行情: ") + UNKNOWN_ERROR, _generation);
            return;
        }
        if (quote)
            emit finished_ok({}, 0.0, quote, _generation);
        else
            emit finished_err(head, _generation);
        return;
    }

    std::optional<Quote> quote;
    if (_fetch_quote) {
        try {
            quote = quote_of_holding();
        } catch (...) {
            // The bars are the chart; a quote that fails this time leaves the last one.
        }
    }
    emit finished_ok(series.bars, series.prev_close, quote, _generation);
}

}  // namespace detail

}  // namespace zorvane
