/*
 * Runs one analysis from request to streamed answer on a worker thread and reports through
 * signals. run() builds the prompt, then stream_chat passes each piece to _on_piece, which adds it
 * to a pending text that take_pending empties from another thread. That text and its notification
 * flag share one mutex.
 */
#include "ai/ai_worker.h"

#include "ai/ai_client.h"
#include "models/errors.h"

#include <utility>

namespace zorvane::detail {

AiWorker::AiWorker(AiSettings settings, AiRequest request, QObject* parent)
    : QThread(parent), m_settings(std::move(settings)), m_request(std::move(request))
{
}

void AiWorker::run()
{
    try {
        if (m_settings.key_origin_changed)
            throw Error(QString::fromUtf8(AI_KEY_ORIGIN_CHANGED_TEXT));
        // Gathering can take long, so a stop is checked once more before anything is sent to the
        // model.
        const PromptPair prompt = _build_prompt();
        _check_interrupted();
        emit status(analysis_writing_status());
        const QString answer =
            stream_chat(m_settings.api_base, m_settings.api_key, m_settings.model, prompt.user_content,
                        prompt.system_prompt, 120.0, [this](const QString& piece) { _on_piece(piece); });
        emit finished_ok(answer);
    } catch (const AiAnswerCut& cut) {
        // This handler stands before the general one, so a cut-off answer is reported as cut off
        // rather than as a failure.
        if (cut.reason() == AiAnswerCut::Reason::TooLong)
            emit finished_stopped(cut.message());
        else
            emit finished_incomplete(cut.message());
    } catch (const std::exception& e) {
        emit finished_err(error_text(e));
    } catch (...) {
        emit finished_err(QStringLiteral("分析失败：未知错误"));
    }
}

void AiWorker::_on_piece(const QString& piece)
{
    bool notify = false;
    {
        QMutexLocker lock(&m_mutex);
        m_pending += piece;
        // Only the first piece since the last take raises a signal; an empty piece with nothing
        // pending raises none.
        notify = !m_signalled && !m_pending.isEmpty();
        m_signalled = m_signalled || notify;
    }
    if (notify)
        emit chunk_available();
}

QString AiWorker::take_pending()
{
    QMutexLocker lock(&m_mutex);
    // Flag and text are reset under one lock, so a piece arriving afterwards signals anew.
    m_signalled = false;
    return std::exchange(m_pending, QString());
}

PromptPair AiWorker::_build_prompt()
{
    AnalysisHooks hooks;
    hooks.status = [this](const QString& text) { emit status(text); };
    hooks.check_stop = [this] { _check_interrupted(); };
    return build_analysis_prompt(m_request, hooks);
}

// The enrichment service turns a stop request into warnings and carries on; nothing it
// returned after the request may go to the model.
void AiWorker::_check_interrupted() const
{
    if (isInterruptionRequested())
        throw Error(QStringLiteral("分析已停止。"));
}

}  // namespace zorvane::detail
