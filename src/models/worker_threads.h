#pragma once

// Ending worker threads that a window or batch no longer wants.

#include <QList>
#include <QPointer>
#include <QThread>

namespace zorvane {

// Retires superseded workers: each one still alive is detached from `receiver` (its
// signals to it are dropped) and asked to stop; then all are waited for together, for at
// most `wait_ms` (0: not at all), and the ones that have ended are deleted. A worker still
// running is never destroyed: it deletes itself when it ends, through the
// finished → deleteLater connection its owner made when starting it.
void retire_threads(const QList<QPointer<QThread>>& workers, const QObject* receiver, int wait_ms);

// The same for a list of a worker type.
template <class Worker>
void retire_workers(QList<QPointer<Worker>>& workers, const QObject* receiver, int wait_ms)
{
    QList<QPointer<QThread>> threads;
    threads.reserve(workers.size());
    for (const QPointer<Worker>& worker : std::as_const(workers))
        threads.append(QPointer<QThread>(worker.data()));
    workers.clear();
    retire_threads(threads, receiver, wait_ms);
}

}  // namespace zorvane
