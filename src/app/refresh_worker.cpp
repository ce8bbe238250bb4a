#include "app/refresh_worker.h"

#include "models/errors.h"
#include "holdings/pnl.h"
#include "market/quote.h"

namespace zorvane::detail {

QuoteWorker::QuoteWorker(std::shared_ptr<const QuoteService> service, QList<Holding> holdings, QObject* parent)
    : QThread(parent), m_service(std::move(service)), m_holdings(std::move(holdings))
{
}

void QuoteWorker::run()
{
    try {
        const QHash<QString, Quote> quotes = m_service->fetch_quotes(m_holdings);
        const AccountSnapshot snapshot = build_account_snapshot(m_holdings, quotes);
        emit finished_ok(snapshot);
    } catch (const std::exception& e) {
        emit finished_err(error_text(e));
    } catch (...) {
        emit finished_err(QStringLiteral("刷新时发生未知错误"));
    }
}

}  // namespace zorvane::detail
