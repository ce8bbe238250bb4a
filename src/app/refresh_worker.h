#pragma once

#include "models/records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QThread>
#include <memory>

namespace zorvane {

class QuoteService;

namespace detail {

// One refresh on its own thread: quotes for a copy of the holdings, then the account
// snapshot. Stocks watched by price alerts but not held (`extra_codes`) are quoted in the
// same request, and so are the market indices of the panel's index line (`index_symbols`,
// last); they reach the caller with the quotes (the indices under their symbols, such as
// "sh000001", which no six-digit code can equal), never the snapshot. Hands back
// exactly one of its two signals and ends. Touches nothing of the GUI; the quote service
// is shared with the controller, which never starts a second refresh while this one runs.
class QuoteWorker : public QThread {
    Q_OBJECT
public:
    QuoteWorker(std::shared_ptr<const QuoteService> service, QList<Holding> holdings, QList<QString> extra_codes = {},
                QStringList index_symbols = {}, QObject* parent = nullptr);

signals:
    // `quotes`: every quote of the request by code, held stocks and extra codes alike.
    void finished_ok(const zorvane::AccountSnapshot& snapshot, const QHash<QString, zorvane::Quote>& quotes);
    void finished_err(const QString& message);

protected:
    void run() override;

private:
    std::shared_ptr<const QuoteService> m_service;
    QList<Holding> m_holdings;
    QList<QString> m_extra_codes;
    QStringList m_index_symbols;
};

}  // namespace detail
}  // namespace zorvane
