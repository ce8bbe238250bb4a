#include "cli/cli_analyze.h"

#include "ai/ai_client.h"
#include "ai/ai_prompt.h"
#include "ai/analysis_job.h"
#include "cli/cli_config.h"
#include "cli/cli_draft.h"
#include "cli/cli_markdown.h"
#include "cli/cli_terminal.h"
#include "cli/cli_text.h"
#include "holdings/pnl.h"
#include "market/market_enrich.h"
#include "market/quote.h"
#include "models/errors.h"
#include "storage/ui_settings.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zorvane::cli {
namespace {

// How long a stopped analysis may take to wind down before the process leaves anyway
// (a finance request in flight cannot be cut short).
constexpr int STOP_GRACE_MS = 300;

struct Outcome {
    int status = 0;
    QString message;
};

// A failure while gathering data or streaming, with the exit status and the words the
// desktop program uses for it.
struct StepFailure {
    int status;
    QString message;
};

void check_stop()
{
    if (QThread::currentThread()->isInterruptionRequested())
        throw StepFailure{130, QString()};
}

// The same material the analysis window gathers for each kind, with fresh quotes.
PromptPair build_prompt(const AnalyzeRequest& request, const QList<Holding>& holdings, std::optional<double> capital)
{
    AiRequest job;
    job.holdings = holdings;
    job.fetch_quotes = true;
    job.total_capital = capital;
    switch (request.kind) {
    case AnalyzeRequest::Kind::Stock:
        job.kind = QStringLiteral("stock");
        for (const Holding& h : holdings) {
            if (h.code == request.code)
                job.position = PositionPnL(h, std::nullopt);
        }
        break;
    case AnalyzeRequest::Kind::Pick:
        job.kind = QStringLiteral("pick");
        job.pick_code = request.code;
        break;
    case AnalyzeRequest::Kind::Portfolio:
        job.kind = QStringLiteral("portfolio");
        break;
    }
    AnalysisHooks hooks;
    hooks.status = [](const QString& text) { write_err(text + u'\n'); };
    hooks.check_stop = check_stop;
    return build_analysis_prompt(job, hooks);
}

}  // namespace

int run_analyze(const AnalyzeRequest& request)
{
    const auto provider = load_holdings();
    const QList<Holding> holdings = provider->get_holdings();
    const AiSettings settings = get_ai_settings(ui_settings_path_for(provider->path()));
    // The key was saved for another service: it goes nowhere until the user confirms it.
    if (settings.key_origin_changed) {
        write_err(QString::fromUtf8(AI_KEY_ORIGIN_CHANGED_TEXT) + u'\n');
        return 2;
    }
    if (!ai_configured(settings)) {
        write_err(ai_not_configured_text() + u'\n');
        return 2;
    }
    if (request.kind == AnalyzeRequest::Kind::Stock &&
        std::none_of(holdings.cbegin(), holdings.cend(), [&](const Holding& h) { return h.code == request.code; })) {
        write_err(QStringLiteral("持仓中没有 %1；分析候选股票请用 --pick %1\n").arg(request.code));
        return 2;
    }
    if (request.kind == AnalyzeRequest::Kind::Portfolio && holdings.isEmpty()) {
        write_err(QStringLiteral("当前没有持仓可分析。\n"));
        return 2;
    }
    const std::optional<double> capital = request.capital ? request.capital : provider->get_total_capital();
    const bool hide_draft = stdout_is_terminal();

    catch_interrupt();
    auto outcome = std::make_shared<Outcome>();
    auto cancel = std::make_shared<std::atomic_bool>(false);
    auto ended_with_newline = std::make_shared<std::atomic_bool>(true);
    auto done = std::make_shared<std::atomic_bool>(false);
    // The worker's own QThread object (Qt adopts the thread), for interruption requests; it
    // is withdrawn before the thread ends. A std::thread is joined to its very end, so the
    // TLS libraries keep per thread is released before the process exits.
    auto adopted = std::make_shared<std::pair<std::mutex, QThread*>>();
    adopted->second = nullptr;
    std::thread worker([=] {
        {
            const std::lock_guard lock(adopted->first);
            adopted->second = QThread::currentThread();
        }
        try {
            const PromptPair prompt = build_prompt(request, holdings, capital);
            check_stop();
            write_err(analysis_writing_status() + u'\n');
            DraftFilter filter;
            // On a terminal the answer is laid out for reading; piped, it stays Markdown.
            MarkdownPrinter layout(terminal_width(), true);
            bool told_drafting = false;
            const auto print = [&](const QString& text) {
                if (text.isEmpty())
                    return;
                write_out(text);
                ended_with_newline->store(text.endsWith(u'\n'));
            };
            try {
                stream_chat(
                    settings.api_base, settings.api_key, settings.model, prompt.user_content, prompt.system_prompt,
                    120.0,
                    [&](const QString& raw) {
                        // The answer is the service's text: no terminal commands.
                        const QString piece = without_controls(raw, true);
                        if (!hide_draft) {
                            print(piece);
                            return;
                        }
                        print(layout.feed(filter.feed(piece)));
                        if (!told_drafting && filter.drafting()) {
                            told_drafting = true;
                            write_err(QStringLiteral("推理中…\n"));
                        }
                    },
                    cancel.get());
            } catch (const AiAnswerCut& cut) {
                // What arrived was printed; the answer is not whole.
                check_stop();
                if (hide_draft)
                    print(filter.finish());
                throw StepFailure{1, cut.message()};
            } catch (const std::exception& e) {
                check_stop();
                throw StepFailure{1, QStringLiteral("模型不可用：") + error_text(e)};
            }
            if (hide_draft)
                print(layout.feed(filter.finish()) + layout.finish());
            outcome->status = 0;
        } catch (const StepFailure& f) {
            *outcome = Outcome{f.status, f.message};
        } catch (const std::exception& e) {
            *outcome = Outcome{QThread::currentThread()->isInterruptionRequested() ? 130 : 1, error_text(e)};
        } catch (...) {
            *outcome = Outcome{1, QStringLiteral("分析失败：未知错误")};
        }
        {
            const std::lock_guard lock(adopted->first);
            adopted->second = nullptr;
        }
        done->store(true);
    });
    const auto wait_done = [&](int ms) {
        for (int waited = 0; !done->load() && waited < ms; waited += 10)
            QThread::msleep(10);
        return done->load();
    };

    const auto finish_line = [&] {
        if (!ended_with_newline->load())
            write_out(QStringLiteral("\n"));
    };
    while (!wait_done(20)) {
        if (!interrupted())
            continue;
        cancel->store(true);
        {
            const std::lock_guard lock(adopted->first);
            if (adopted->second)
                adopted->second->requestInterruption();
        }
        const bool ended = wait_done(STOP_GRACE_MS);
        finish_line();
        write_err(QStringLiteral("已停止\n"));
        if (!ended)
            std::_Exit(130);  // a request still in flight; nothing of ours is left unwritten
        worker.join();
        return 130;
    }
    worker.join();
    finish_line();
    if (outcome->status == 130 || interrupted()) {
        write_err(QStringLiteral("已停止\n"));
        return 130;
    }
    if (outcome->status != 0)
        write_err(outcome->message + u'\n');
    return outcome->status;
}

}  // namespace zorvane::cli
