/*
 * Stops worker threads in two passes: all are asked to end before any is waited for, so they wind
 * down side by side.
 */
#include "models/worker_threads.h"

#include <QDeadlineTimer>

namespace zorvane {

void retire_threads(const QList<QPointer<QThread>>& workers, const QObject* receiver, int wait_ms)
{
    for (const QPointer<QThread>& worker : workers) {
        if (!worker)
            continue;
        if (receiver)
            QObject::disconnect(worker, nullptr, receiver, nullptr);
        worker->requestInterruption();
    }
    if (wait_ms <= 0)
        return;
    // One deadline covers every wait: three slow workers with 500 ms take 500 ms together, not
    // 1500.
    const QDeadlineTimer deadline(wait_ms);
    for (const QPointer<QThread>& worker : workers) {
        if (worker && worker->wait(deadline))
            delete worker.data();
    }
}

}  // namespace zorvane
