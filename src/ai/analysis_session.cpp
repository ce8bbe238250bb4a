/*
 * Starts analyses on worker threads, relays the current worker's signals, and turns a run into a
 * storable report. Each start or retirement raises a generation number, and a relayed signal
 * counts only while its number is still the latest. Replaced workers move to a retired list until
 * their threads end, so callers retire the current worker before starting another.
 */
#include "ai/analysis_session.h"

#include "ai/ai_client.h"
#include "models/worker_threads.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace zorvane {

// How long destroying the session waits for analyses to stop. A stop request ends a
// request in progress within about 50 ms, so this is only reached by a stuck thread.
constexpr int DESTROY_WAIT_MS = 3000;

QString analysis_failure_text(const QString& reason)
{
    return QStringLiteral("模型不可用：") + reason;
}

QString saved_report_status(const AnalysisReport& report)
{
    // The three values are filled in by one arg() call, so a "%2" inside a title is not taken for
    // a placeholder. A finished report gets no suffix, whatever its incomplete flag says.
    return QStringLiteral("历史报告（只读）：%1 · %2%3")
        .arg(report.title, report.started.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             report.finished     ? QString()
             : report.incomplete ? QStringLiteral("（不完整）")
                                 : QStringLiteral("（已停止）"));
}

std::optional<AnalysisReport> report_of_run(const AnalysisRun& run, const QString& body, bool finished, bool incomplete,
                                            const QDateTime& now)
{
    if (body.isEmpty())
        return std::nullopt;
    AnalysisReport report;
    report.title = run.title;
    report.kind = run.request.kind;
    report.code =
        run.request.kind == u"stock" && run.request.position ? run.request.position->code() : run.request.pick_code;
    report.model = run.settings.model.trimmed();
    report.started = run.started;
    // If the clock was set back during the run the difference is negative and is stored as 0: a
    // start at 10:00:00 and an end at 09:59:50 give 0, not -10.
    report.duration_s = std::max<qint64>(0, run.started.secsTo(now));
    report.finished = finished;
    report.incomplete = !finished && incomplete;
    // A model may quote what it was sent; the key never goes to disk.
    report.body = mask_key(body, run.settings.api_key.trimmed());
    return report;
}

AnalysisSession::AnalysisSession(QObject* parent) : QObject(parent) {}

AnalysisSession::~AnalysisSession()
{
    stop_all(DESTROY_WAIT_MS);
}

void AnalysisSession::start(const AnalysisRun& run)
{
    m_run = run;
    // The worker gets no parent, so destroying the session does not delete a thread that is still
    // running; it deletes itself through the finished connection below.
    auto* worker = new detail::AiWorker(run.settings, run.request);
    const quint64 generation = ++m_generation;
    // Captures the number by value, so each lambda compares its own run's number with the live
    // counter.
    const auto current = [this, generation] { return generation == m_generation; };
    connect(worker, &detail::AiWorker::status, this, [this, current](const QString& text) {
        if (current())
            emit status(text);
    });
    connect(worker, &detail::AiWorker::chunk_available, this, [this, current] {
        if (current())
            emit chunk_available();
    });
    connect(worker, &detail::AiWorker::finished_ok, this, [this, current](const QString& answer) {
        if (current())
            emit finished_ok(answer);
    });
    connect(worker, &detail::AiWorker::finished_err, this, [this, current](const QString& error) {
        if (current())
            emit finished_err(error);
    });
    connect(worker, &detail::AiWorker::finished_stopped, this, [this, current](const QString& reason) {
        if (current())
            emit finished_stopped(reason, false);
    });
    connect(worker, &detail::AiWorker::finished_incomplete, this, [this, current](const QString& reason) {
        if (current())
            emit finished_stopped(reason, true);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    // Started only after all connections are made, so no early signal is missed.
    worker->start();
}

QString AnalysisSession::take_pending()
{
    return m_worker ? m_worker->take_pending() : QString();
}

void AnalysisSession::retire(int wait_ms)
{
    if (!m_worker)
        return;
    // Disconnecting does not recall signals already queued to this thread; raising the number
    // makes their lambdas drop them.
    ++m_generation;
    detail::AiWorker* worker = m_worker;
    m_worker = nullptr;
    // Cuts only the connections to the session; the one from finished to deleteLater has the
    // worker as receiver and stays.
    disconnect(worker, nullptr, this, nullptr);
    if (worker->isRunning()) {
        worker->requestInterruption();
        if (wait_ms > 0)
            worker->wait(QDeadlineTimer(wait_ms));
    }
    // Workers that have deleted themselves leave null pointers here, which are cleared before the
    // next is added.
    m_retired.removeAll(nullptr);
    m_retired.append(worker);
}

void AnalysisSession::stop_all(int wait_ms)
{
    // Retiring without a wait puts the current worker in the list, so wait_ms covers all of them
    // together.
    retire(0);
    retire_workers(m_retired, this, wait_ms);
}

}  // namespace zorvane
