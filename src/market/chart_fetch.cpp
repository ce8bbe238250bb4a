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
    : QThread(parent), m_service(std::move(service)), m_holding(std::move(holding)), m_generation(generation),
      m_fetch_quote(fetch_quote)
{
}

std::optional<Quote> ChartFetchWorker::quote_of_holding() const
{
    const QHash<QString, Quote> quotes = m_service->fetch_quotes({m_holding});
    const auto it = quotes.constFind(m_holding.padded_code());
    if (it == quotes.cend())
        return std::nullopt;
    return *it;
}

void ChartFetchWorker::run()
{
    MinuteSeries series;
    std::optional<QString> minute_error;
    try {
        series = m_service->fetch_minute_bars(m_holding);
    } catch (const std::exception& e) {
        minute_error = error_text(e);
    } catch (...) {
        minute_error = UNKNOWN_ERROR;
    }

    if (minute_error) {
        const QString head = QStringLiteral("分时: ") + *minute_error;
        if (!m_fetch_quote) {
            emit finished_err(head, m_generation);
            return;
        }
        // Outside trading hours the minute services may have nothing while the quote
        // still tells the day's figures: a quote alone is a usable answer.
        std::optional<Quote> quote;
        try {
            quote = quote_of_holding();
        } catch (const std::exception& e) {
            emit finished_err(head + QStringLiteral("；行情: ") + error_text(e), m_generation);
            return;
        } catch (...) {
            emit finished_err(head + QStringLiteral("；行情: ") + UNKNOWN_ERROR, m_generation);
            return;
        }
        if (quote)
            emit finished_ok({}, 0.0, quote, m_generation);
        else
            emit finished_err(head, m_generation);
        return;
    }

    std::optional<Quote> quote;
    if (m_fetch_quote) {
        try {
            quote = quote_of_holding();
        } catch (...) {
            // The bars are the chart; a quote that fails this time leaves the last one.
        }
    }
    emit finished_ok(series.bars, series.prev_close, quote, m_generation);
}

}  // namespace detail

}  // namespace zorvane
