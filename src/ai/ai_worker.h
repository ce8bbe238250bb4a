#pragma once

#include "models/records.h"
#include "ai/ai_client.h"
#include "ai/ai_prompt.h"
#include "ai/analysis_job.h"
#include "storage/ui_settings.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <optional>

namespace zorvane {

namespace detail {

// One analysis on its own thread: gathers the material (fresh quote and market data
// where the kind needs them), builds the prompt, streams the model's answer and hands
// the answer to the GUI thread. It holds only copies and catches every error; each run
// ends with exactly one of finished_ok, finished_err and finished_stopped.
// requestInterruption() stops a request or pause in progress within about 50 ms; the
// run then ends with finished_err.
//
// However fast the service writes, the GUI thread gets at most one queued signal at a
// time: pieces gather in a pending text, `chunk_available` is emitted when it stops being
// empty, and the window takes the text when it is ready to show it (take_pending).
class AiWorker : public QThread {
    Q_OBJECT
public:
    AiWorker(AiSettings settings, AiRequest request, QObject* parent = nullptr);

    const AiSettings& settings() const { return m_settings; }
    const AiRequest& request() const { return m_request; }

    // Answers longer than this are cut off by the client: a service that never stops
    // must not fill the memory.
    static constexpr qsizetype MAX_ANSWER_CHARS = zorvane::MAX_ANSWER_CHARS;

    // The answer text that arrived since the last call (any thread; the window's).
    QString take_pending();

    // The system prompt and user message of the request, after fetching what it needs
    // (emits the kind's status). Throws on failures. Runs on the worker thread.
    PromptPair _build_prompt();

signals:
    void status(const QString& text);
    void chunk_available();
    void finished_ok(const QString& answer);
    void finished_err(const QString& error);
    // The answer was cut off at MAX_ANSWER_CHARS; everything before the cut was handed over.
    void finished_stopped(const QString& reason);
    // The stream closed before the answer's end; everything that arrived was handed over.
    void finished_incomplete(const QString& reason);

protected:
    void run() override;

private:
    void _check_interrupted() const;
    void _on_piece(const QString& piece);

    const AiSettings m_settings;
    const AiRequest m_request;

    QMutex m_mutex;
    QString m_pending;         // guarded by m_mutex
    bool m_signalled = false;  // guarded: a chunk_available is on its way
};

}  // namespace detail

}  // namespace zorvane
