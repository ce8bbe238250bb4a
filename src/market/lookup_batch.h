#pragma once

// Stock lookups for the holdings editor, off the GUI thread: each typed code or name is
// resolved by its own worker, at most MAX_PARALLEL at a time, and all outcomes are handed
// back together, in the order of the queries, once the last one is in.

#include "models/stock_hit.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <optional>

namespace zorvane {

// One lookup's result: the stock, or the text of the error the lookup raised.
struct LookupOutcome {
    std::optional<StockHit> hit;
    // Without a hit: the stocks a name part fits, for the user to choose from.
    QList<StockHit> candidates;
    QString error;
    // The lookup itself refused the query (its texts are meant for the user, after a
    // row prefix); false for an unexpected failure.
    bool invalid_input = false;
};

namespace detail {

// Resolves one query on its own thread and signals the outcome once.
class LookupWorker : public QThread {
    Q_OBJECT
public:
    LookupWorker(int index, const QString& query);

signals:
    void resolved(int index, const zorvane::LookupOutcome& outcome);

protected:
    void run() override;

private:
    int m_index;
    QString m_query;
};

}  // namespace detail

// A lookup's error as the editors show it: a failed name lookup gets the hint that a
// six-digit code needs no service.
QString lookup_error_for_user(const QString& message);

class StockLookupBatch : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_PARALLEL = 4;

    explicit StockLookupBatch(QObject* parent = nullptr);
    ~StockLookupBatch() override;

    // Starts resolving `queries` (a batch still running is cancelled first). An empty
    // list finishes at once, from the event loop.
    void start(const QStringList& queries);

    // Forgets the running batch: its lookups are asked to stop and nothing is signalled.
    void cancel();

    bool is_running() const { return m_running; }

signals:
    // One outcome per query, in the order of the queries.
    void finished(const QList<zorvane::LookupOutcome>& outcomes);

private:
    void _launch_next();
    void _on_resolved(int index, const LookupOutcome& outcome);
    void _stop_all(int wait_ms);

    QStringList m_queries;
    QList<LookupOutcome> m_outcomes;
    int m_next = 0;
    int m_pending = 0;
    bool m_running = false;
    QList<QPointer<detail::LookupWorker>> m_workers;  // started by the running batch
};

}  // namespace zorvane

Q_DECLARE_METATYPE(zorvane::LookupOutcome)
