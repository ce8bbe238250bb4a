// The three daily-close answers (Eastmoney, Sina, Tencent) and the indicators computed
// from what they give.

#include "fuzz_target.h"
#include "market/enrich_json.h"
#include "market/market_indicators.h"
#include "models/errors.h"

#include <QByteArray>

using namespace zorvane;

namespace {

void indicators(const CloseSeries& closes)
{
    for (const double close : closes)
        ZORVANE_FUZZ_CHECK(std::isfinite(close) && close > 0 && close < MAX_CLOSE_PRICE);
    if (closes.size() < MIN_CLOSES)
        return;
    MarketEnrichment out;
    _apply_closes(out, closes);
    if (out.rsi14)
        ZORVANE_FUZZ_CHECK(*out.rsi14 >= 0 && *out.rsi14 <= 100);
}

}  // namespace

ZORVANE_FUZZ_TARGET(klines)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    nlohmann::json answer;
    try {
        answer = detail::parse_json(bytes);
    } catch (const Error&) {
        return 0;
    }
    QString symbol = QStringLiteral("sh600519");
    if (answer.is_object()) {
        const auto it = answer.find("data");
        if (it != answer.end() && it->is_object() && !it->empty())
            symbol = QString::fromStdString(it->begin().key());
    }
    const auto guarded = [](auto&& read) {
        try {
            indicators(read());
        } catch (const Error&) {
            // an answer of the wrong shape: the loader moves on to the next service
        }
    };
    guarded([&] { return read_eastmoney_closes(answer); });
    guarded([&] { return read_sina_closes(answer); });
    guarded([&] { return read_tencent_closes(answer, symbol); });
    return 0;
}
