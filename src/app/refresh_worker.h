#pragma once

#include "models/records.h"

#include <QList>
#include <QString>
#include <QThread>
#include <memory>

namespace zorvane {

class QuoteService;

namespace detail {

// One refresh on its own thread: quotes for a copy of the holdings, then the account
// snapshot. Hands back exactly one of its two signals and ends. Touches nothing of the
// GUI; the quote service is shared with the controller, which never starts a second
// refresh while this one runs.
class QuoteWorker : public QThread {
    Q_OBJECT
public:
    QuoteWorker(std::shared_ptr<const QuoteService> service, QList<Holding> holdings, QObject* parent = nullptr);

signals:
    void finished_ok(const zorvane::AccountSnapshot& snapshot);
    void finished_err(const QString& message);

protected:
    void run() override;

private:
    std::shared_ptr<const QuoteService> m_service;
    QList<Holding> m_holdings;
};

}  // namespace detail
}  // namespace zorvane
