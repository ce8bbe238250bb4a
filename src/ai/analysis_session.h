#pragma once

// The analysis a window shows, apart from the window: the run on show (what was asked,
// with which settings, since when), the worker that streams it, and the workers it
// replaced that may still be winding down.

#include "ai/ai_worker.h"
#include "ai/analysis_job.h"
#include "storage/report_store.h"
#include "storage/ui_settings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace zorvane {

// Status texts of the analysis window.
inline constexpr const char* ANALYSIS_DRAFTING_TEXT = "推理中…";
inline constexpr const char* ANALYSIS_STOPPED_TEXT = "已停止";
// "模型不可用：<reason>", the notice under a failed answer.
QString analysis_failure_text(const QString& reason);
// The status line over a saved report opened from the history.
QString saved_report_status(const AnalysisReport& report);

// One analysis as it was started.
struct AnalysisRun {
    AiSettings settings;
    AiRequest request;
    QString title;      // the window title at the start
    QDateTime started;  // local clock
};

// The report of `run` with `body` (the answer's Markdown without its draft) at `now`; none
// when the body is empty. The key never reaches the report, even where the model quoted it.
std::optional<AnalysisReport> report_of_run(const AnalysisRun& run, const QString& body, bool finished, bool incomplete,
                                            const QDateTime& now);

// Runs one analysis at a time on a worker thread and passes on the signals of that worker
// only: a worker that was replaced or retired reaches nobody. GUI thread only.
class AnalysisSession : public QObject {
    Q_OBJECT
public:
    explicit AnalysisSession(QObject* parent = nullptr);
    // Workers that ended go now; one still running deletes itself when it ends.
    ~AnalysisSession() override;

    // Starts `run` on a new worker (the current one, if any, must have been retired).
    void start(const AnalysisRun& run);
    // The run started last (kept after it ends, for its report).
    const AnalysisRun& run() const { return m_run; }

    bool is_running() const { return m_worker && m_worker->isRunning(); }
    detail::AiWorker* worker() const { return m_worker; }
    // The answer text that arrived since the last call; empty without a worker.
    QString take_pending();

    // Detaches the current worker and asks it to stop, waiting at most `wait_ms` for it.
    // It is kept until its thread has ended.
    void retire(int wait_ms);
    // Retires the current worker and ends every retired one, waiting at most `wait_ms`
    // for them all together.
    void stop_all(int wait_ms);

signals:
    void status(const QString& text);
    void chunk_available();
    void finished_ok(const QString& answer);
    void finished_err(const QString& error);
    // Cut short: at the answer's cap, or (`incomplete`) the stream closed before its end.
    void finished_stopped(const QString& reason, bool incomplete);

private:
    AnalysisRun m_run;
    QPointer<detail::AiWorker> m_worker;
    QList<QPointer<detail::AiWorker>> m_retired;
    // Counts started and retired workers; a signal from an older one is dropped.
    quint64 m_generation = 0;
};

}  // namespace zorvane
