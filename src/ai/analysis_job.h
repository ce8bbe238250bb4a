#pragma once

// One analysis up to the model: the material each kind needs (quote, market data, the
// holdings), the prompt built from it, and the rule for whether an AI service is set up.
// The analysis window's worker and `zorvane-cli analyze` both run it, so they report the
// same steps and fail with the same words.

#include "ai/ai_prompt.h"
#include "models/records.h"
#include "storage/ui_settings.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zorvane {

// What one analysis is about; the window records it so that "重新分析" repeats it.
struct AiRequest {
    QString kind;                             // "stock", "portfolio" or "pick"; empty while nothing was asked
    std::optional<PositionPnL> position;      // stock
    std::optional<AccountSnapshot> snapshot;  // portfolio; pick: the current holdings
    QString pick_code;                        // pick, up to six digits (padded before use)
    std::optional<double> total_capital;      // portfolio, pick
    // A caller without a snapshot (the terminal program) names the holdings instead:
    // they are quoted afresh, and so is a stock's position.
    QList<Holding> holdings;
    bool fetch_quotes = false;
};

// What the job reports while it gathers: `status` gets each step's text (for example
// "正在拉取估值、资金流、均线、RSI、F10与新闻"); `check_stop` throws when the caller wants the
// run to end, and is called after each step that may take long.
struct AnalysisHooks {
    std::function<void(const QString&)> status;
    std::function<void()> check_stop;
};

// Gathers what the request needs and builds its prompt; throws Error with the user's
// words on a failure ("分析请求不完整：缺少持仓或股票代码。" for a request without its subject).
PromptPair build_analysis_prompt(const AiRequest& request, const AnalysisHooks& hooks);

// The status shown while the model writes.
QString analysis_writing_status();

// Whether the settings name a usable AI service: a key, or a model server on this
// computer or the local network (allows_empty_key), which may need none.
bool ai_configured(const AiSettings& settings);

// What the user is told when ai_configured() is false.
QString ai_not_configured_text();

}  // namespace zorvane
