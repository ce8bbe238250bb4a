#include "ai/ai_worker.h"

#include "ai/ai_client.h"
#include "models/errors.h"
#include "market/market_enrich.h"
#include "holdings/pnl.h"
#include "market/quote.h"

#include <utility>

namespace zorvane::detail {

AiWorker::AiWorker(AiSettings settings, AiRequest request, QObject* parent)
    : QThread(parent), m_settings(std::move(settings)), m_request(std::move(request))
{
}

void AiWorker::run()
{
    try {
        const PromptPair prompt = _build_prompt();
        _check_interrupted();
        emit status(QStringLiteral("正在生成分析报告"));
        const QString answer =
            stream_chat(m_settings.api_base, m_settings.api_key, m_settings.model, prompt.user_content,
                        prompt.system_prompt, 120.0, [this](const QString& piece) { _on_piece(piece); });
        emit finished_ok(answer);
    } catch (const AiAnswerCut& cut) {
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
        notify = !m_signalled && !m_pending.isEmpty();
        m_signalled = m_signalled || notify;
    }
    if (notify)
        emit chunk_available();
}

QString AiWorker::take_pending()
{
    QMutexLocker lock(&m_mutex);
    m_signalled = false;
    return std::exchange(m_pending, QString());
}

PromptPair AiWorker::_build_prompt()
{
    const AiRequest& r = m_request;
    if (r.kind == u"stock" && r.position) {
        emit status(QStringLiteral("正在拉取估值、资金流、均线、RSI、F10与新闻"));
        // The quote is the one the user saw in the panel; only the market data is new.
        MarketEnrichService enrich;
        const MarketEnrichment enrichment = enrich.fetch(r.position->holding);
        _check_interrupted();
        return build_single_prompt(*r.position, enrichment);
    }
    if (r.kind == u"pick" && !r.pick_code.isEmpty()) {
        emit status(QStringLiteral("正在拉取行情、估值、财务与新闻"));
        const QString code = r.pick_code.rightJustified(6, u'0');
        Holding holding(code, QString(), 0, 0.0);
        const QHash<QString, Quote> quotes = QuoteService().fetch_quotes({holding});
        std::optional<Quote> quote;
        if (const auto it = quotes.constFind(code); it != quotes.constEnd())
            quote = *it;
        if (quote && !quote->name.isEmpty())
            holding = Holding(code, quote->name, 0, 0.0);
        const PositionPnL position = calc_position_pnl(holding, quote);
        _check_interrupted();
        MarketEnrichService enrich;
        const MarketEnrichment enrichment = enrich.fetch(holding);
        _check_interrupted();
        return build_pick_prompt(position, enrichment, r.total_capital, r.snapshot);
    }
    if (r.kind == u"portfolio" && r.snapshot) {
        emit status(QStringLiteral("正在整理整仓材料"));
        return build_portfolio_prompt(*r.snapshot, r.total_capital);
    }
    throw Error(QStringLiteral("分析请求不完整：缺少持仓或股票代码。"));
}

// The enrichment service turns a stop request into warnings and carries on; nothing it
// returned after the request may go to the model.
void AiWorker::_check_interrupted() const
{
    if (isInterruptionRequested())
        throw Error(QStringLiteral("分析已停止。"));
}

}  // namespace zorvane::detail
