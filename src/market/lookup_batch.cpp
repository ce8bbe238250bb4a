#include "market/lookup_batch.h"

#include "market/stock_lookup.h"
#include "models/errors.h"
#include "models/worker_threads.h"

#include <QCoreApplication>
#include <QTimer>

namespace zorvane {
namespace {

// How long quitting the program waits for lookups to stop. A stop request ends a
// transfer within one poll of the HTTP client, so this is only a backstop.
constexpr int QUIT_WAIT_MS = 2000;

}  // namespace

QString lookup_error_for_user(const QString& message)
{
    // A name lookup fails while the lookup service cannot be reached, but a code needs no
    // service at all: say so, or the user is stuck until the network returns.
    if (message.startsWith(QStringLiteral("查询失败：")))
        return message + QStringLiteral("\n可直接输入 6 位股票代码");
    return message;
}

namespace detail {

LookupWorker::LookupWorker(int index, const QString& query) : m_index(index), m_query(query) {}

void LookupWorker::run()
{
    LookupOutcome outcome;
    try {
        StockResolution resolution = resolve_stock_candidates(m_query);
        outcome.hit = resolution.hit;
        outcome.candidates = std::move(resolution.candidates);
    } catch (const InvalidInputError& e) {
        outcome.error = e.message();
        outcome.invalid_input = true;
    } catch (const std::exception& e) {
        outcome.error = error_text(e);
    } catch (...) {
        outcome.error = QStringLiteral("查询失败：未知错误");
        outcome.invalid_input = true;
    }
    emit resolved(m_index, outcome);
}

}  // namespace detail

StockLookupBatch::StockLookupBatch(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<LookupOutcome>();
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { _stop_all(QUIT_WAIT_MS); });
}

StockLookupBatch::~StockLookupBatch()
{
    _stop_all(0);
}

void StockLookupBatch::start(const QStringList& queries)
{
    cancel();
    m_queries = queries;
    m_outcomes = QList<LookupOutcome>(queries.size());
    m_next = 0;
    m_pending = int(queries.size());
    m_running = true;
    if (queries.isEmpty()) {
        // Callers set up their busy state after start(); the answer comes after that.
        QTimer::singleShot(0, this, [this] {
            if (m_running && m_pending == 0) {
                m_running = false;
                emit finished({});
            }
        });
        return;
    }
    while (m_next < m_queries.size() && m_next < MAX_PARALLEL)
        _launch_next();
}

void StockLookupBatch::cancel()
{
    _stop_all(0);
    m_running = false;
    m_pending = 0;
    m_queries.clear();
    m_outcomes.clear();
}

void StockLookupBatch::_launch_next()
{
    const int index = m_next++;
    auto* worker = new detail::LookupWorker(index, m_queries.at(index));
    connect(worker, &detail::LookupWorker::resolved, this, &StockLookupBatch::_on_resolved);
    // Released only once its thread has ended, whether its answer was wanted or not.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_workers.removeIf([](const QPointer<detail::LookupWorker>& w) { return w.isNull(); });
    m_workers.append(worker);
    worker->start();
}

void StockLookupBatch::_on_resolved(int index, const LookupOutcome& outcome)
{
    if (!m_running || index < 0 || index >= m_outcomes.size())
        return;
    m_outcomes[index] = outcome;
    --m_pending;
    if (m_next < m_queries.size())
        _launch_next();
    if (m_pending > 0)
        return;
    m_running = false;
    const QList<LookupOutcome> outcomes = m_outcomes;
    m_queries.clear();
    m_outcomes.clear();
    emit finished(outcomes);
}

// Detaches every worker of this batch and asks it to stop. A worker that has ended is
// released at once; one still running releases itself when it ends, and is never
// destroyed while it runs.
void StockLookupBatch::_stop_all(int wait_ms)
{
    retire_workers(m_workers, this, wait_ms);
}

}  // namespace zorvane
