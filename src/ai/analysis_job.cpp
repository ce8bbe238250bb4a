/*
 * Turns an analysis request into a prompt, choosing the path by the request's kind. A stock or
 * pick run first settles the quote and position, then fetches market data for the holding and
 * passes both to the prompt builder; a portfolio run needs only a snapshot. Status texts go out
 * through the hooks before the slow steps, and the stop hook, which ends the run by throwing, is
 * called between them.
 */
#include "ai/analysis_job.h"

#include "ai/ai_client.h"
#include "holdings/pnl.h"
#include "market/market_enrich.h"
#include "market/quote.h"
#include "market/quote_sources.h"
#include "models/errors.h"

#include <QHash>

namespace zorvane {
namespace {

// Both hooks are optional: a caller that leaves one empty simply gets no status or no stop check.
void report(const AnalysisHooks& hooks, const QString& text)
{
    if (hooks.status)
        hooks.status(text);
}

void check_stop(const AnalysisHooks& hooks)
{
    if (hooks.check_stop)
        hooks.check_stop();
}

// A failed quote request reads as a failed refresh, as on the ball.
QHash<QString, Quote> fetch_quotes(const QList<Holding>& holdings)
{
    try {
        return QuoteService().fetch_quotes(holdings);
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("刷新失败：") + error_text(e));
    }
}

AccountSnapshot fetch_snapshot(const QList<Holding>& holdings)
{
    // With no holdings the snapshot is built from empty lists, without a quote request.
    if (holdings.isEmpty())
        return build_account_snapshot({}, {});
    try {
        const QuoteFetch fetch = QuoteService().fetch_quotes_with_source(holdings);
        AccountSnapshot snapshot = build_account_snapshot(holdings, fetch.quotes);
        set_snapshot_source(snapshot, fetch);
        return snapshot;
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("刷新失败：") + error_text(e));
    }
}

std::optional<AccountSnapshot> holdings_snapshot(const AiRequest& r)
{
    // A snapshot already in the request wins over fetching. With neither a snapshot nor
    // fetch_quotes the result is empty, which a pick accepts.
    if (r.snapshot || !r.fetch_quotes)
        return r.snapshot;
    return fetch_snapshot(r.holdings);
}

PromptPair stock_prompt(const AiRequest& r, const AnalysisHooks& hooks)
{
    PositionPnL position = *r.position;
    if (r.fetch_quotes) {
        report(hooks, QStringLiteral("正在获取行情"));
        // The one-holding list yields a snapshot whose first position replaces the caller's, now
        // with a fresh quote.
        position = fetch_snapshot({position.holding}).positions.front();
        check_stop(hooks);
    }
    // Otherwise the quote is the one the user saw in the panel; only the market data is new.
    report(hooks, QStringLiteral("正在拉取估值、资金流、均线、RSI、F10与新闻"));
    MarketEnrichService enrich;
    const MarketEnrichment enrichment = enrich.fetch(position.holding);
    // Checked before the prompt is built, so data gathered after a stop request is dropped.
    check_stop(hooks);
    return build_single_prompt(position, enrichment);
}

PromptPair pick_prompt(const AiRequest& r, const AnalysisHooks& hooks)
{
    report(hooks, QStringLiteral("正在拉取行情、估值、财务与新闻"));
    const std::optional<AccountSnapshot> snapshot = holdings_snapshot(r);
    // Pads on the left, so "1" becomes "000001"; the same padded code is the key looked up in the
    // quotes below.
    const QString code = r.pick_code.rightJustified(6, u'0');
    // A candidate is not held yet, so it stands as a holding of zero shares at zero cost.
    Holding holding(code, QString(), 0, 0.0);
    const QHash<QString, Quote> quotes = fetch_quotes({holding});
    std::optional<Quote> quote;
    if (const auto it = quotes.constFind(code); it != quotes.constEnd())
        quote = *it;
    // The holding is rebuilt with the quoted name before the position and the market data are
    // derived from it; without a quote the name stays empty.
    if (quote && !quote->name.isEmpty())
        holding = Holding(code, quote->name, 0, 0.0);
    const PositionPnL position = calc_position_pnl(holding, quote);
    check_stop(hooks);
    MarketEnrichService enrich;
    const MarketEnrichment enrichment = enrich.fetch(holding);
    check_stop(hooks);
    return build_pick_prompt(position, enrichment, r.total_capital, snapshot);
}

}  // namespace

PromptPair build_analysis_prompt(const AiRequest& request, const AnalysisHooks& hooks)
{
    const AiRequest& r = request;
    if (r.kind == u"stock" && r.position)
        return stock_prompt(r, hooks);
    if (r.kind == u"pick" && !r.pick_code.isEmpty())
        return pick_prompt(r, hooks);
    // This condition guarantees that holdings_snapshot returns a value, which the dereference
    // below relies on.
    if (r.kind == u"portfolio" && (r.snapshot || r.fetch_quotes)) {
        report(hooks, QStringLiteral("正在整理整仓材料"));
        return build_portfolio_prompt(*holdings_snapshot(r), r.total_capital);
    }
    throw Error(QStringLiteral("分析请求不完整：缺少持仓或股票代码。"));
}

QString analysis_writing_status()
{
    return QStringLiteral("正在生成分析报告");
}

bool ai_configured(const AiSettings& settings)
{
    // A key made only of spaces counts as no key.
    return !settings.api_key.trimmed().isEmpty() || allows_empty_key(settings.api_base);
}

QString ai_not_configured_text()
{
    return QStringLiteral("请先在「设置 → 模型配置」中填写 API Key（OpenAI 兼容接口）。");
}

}  // namespace zorvane
