#include "app/refresh_worker.h"

#include "models/errors.h"
#include "holdings/pnl.h"
#include "market/quote.h"

#include <algorithm>

namespace zorvane::detail {

QuoteWorker::QuoteWorker(std::shared_ptr<const QuoteService> service, QList<Holding> holdings,
                         QList<QString> extra_codes, QStringList index_symbols, QObject* parent)
    : QThread(parent), m_service(std::move(service)), m_holdings(std::move(holdings)),
      m_extra_codes(std::move(extra_codes)), m_index_symbols(std::move(index_symbols))
{
}

void QuoteWorker::run()
{
    try {
        // One request for everything: the holdings, then the watched stocks not held.
        QList<Holding> quoted = m_holdings;
        for (const QString& code : std::as_const(m_extra_codes)) {
            const bool held =
                std::any_of(quoted.cbegin(), quoted.cend(), [&code](const Holding& h) { return h.code == code; });
            if (!held)
                quoted.append(Holding(code, QString(), 0, 0.0));
        }
        QuoteFetch fetch;
        if (quoted.isEmpty()) {
            // Nothing of the user's to price: the index line is asked for, and its failure is
            // no failure of the account, which stays empty either way.
            try {
                fetch = m_service->fetch_quotes_with_source(quoted, m_index_symbols);
            } catch (const std::exception&) {
                fetch = QuoteFetch{};
            }
        } else {
            fetch = m_service->fetch_quotes_with_source(quoted, m_index_symbols);
        }
        AccountSnapshot snapshot = build_account_snapshot(m_holdings, fetch.quotes);
        set_snapshot_source(snapshot, fetch);
        QHash<QString, Quote> quotes = fetch.quotes;
        for (auto it = fetch.indices.cbegin(); it != fetch.indices.cend(); ++it)
            quotes.insert(it.key(), it.value());
        emit finished_ok(snapshot, quotes);
    } catch (const std::exception& e) {
        emit finished_err(error_text(e));
    } catch (...) {
        emit finished_err(QStringLiteral("刷新时发生未知错误"));
    }
}

}  // namespace zorvane::detail
