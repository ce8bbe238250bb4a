#pragma once

#include "models/records.h"
#include "ai/ai_prompt.h"
#include "storage/ui_settings.h"

#include <QString>
#include <QThread>
#include <optional>

namespace zorvane {

// What one analysis is about; the window records it so that "重新分析" repeats it.
struct AiRequest {
    QString kind;  // "stock", "portfolio" or "pick"; empty while nothing was asked
    std::optional<PositionPnL> position;     // stock
    std::optional<AccountSnapshot> snapshot;  // portfolio; pick: the current holdings
    QString pick_code;                        // pick, six digits
    std::optional<double> total_capital;      // portfolio, pick
};

namespace detail {

// One analysis on its own thread: gathers the material (fresh quote and market data
// where the kind needs them), builds the prompt, streams the model's answer and hands
// every piece to the GUI thread. It holds only copies and catches every error; each run
// ends with exactly one of finished_ok and finished_err. requestInterruption() stops a
// request or pause in progress within a fraction of a second; the run then ends with
// finished_err.
class AiWorker : public QThread {
    Q_OBJECT
public:
    AiWorker(AiSettings settings, AiRequest request, QObject* parent = nullptr);

    const AiSettings& settings() const { return m_settings; }
    const AiRequest& request() const { return m_request; }

    // The system prompt and user message of the request, after fetching what it needs
    // (emits the kind's status). Throws on failures. Runs on the worker thread.
    PromptPair _build_prompt();

signals:
    void status(const QString& text);
    void chunk(const QString& piece);
    void finished_ok(const QString& answer);
    void finished_err(const QString& error);

protected:
    void run() override;

private:
    void _check_interrupted() const;

    const AiSettings m_settings;
    const AiRequest m_request;
};

}  // namespace detail

}  // namespace zorvane
