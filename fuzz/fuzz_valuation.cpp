// Valuation (Eastmoney's stock/get and Tencent's "~" quote) and fund flow (ulist.np).

#include "fuzz_target.h"
#include "market/enrich_json.h"
#include "market/market_enrich.h"
#include "models/errors.h"
#include "net/http.h"

#include <QByteArray>
#include <cmath>

using namespace zorvane;

namespace {

// An empty optional passes; only a value that is present has to be finite.
void check_finite(const std::optional<double>& value)
{
    if (value)
        ZORVANE_FUZZ_CHECK(std::isfinite(*value));
}

}  // namespace

ZORVANE_FUZZ_TARGET(valuation)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    MarketEnrichment out;
    try {
        const nlohmann::json answer = detail::parse_json(bytes);
        // Each reader has its own try, so an answer that the valuation reader rejects still
        // reaches the fund-flow reader.
        try {
            read_valuation_answer(answer, out);
        } catch (const Error&) {
        }
        try {
            read_fund_flow_answer(answer, out);
        } catch (const Error&) {
        }
    } catch (const Error&) {
        // not JSON
    }
    // Runs even when the bytes were not JSON, since it takes decoded text. The readers fill the
    // same out, so the checks below see their combined result.
    read_tencent_valuation(decode_gbk(bytes), out);
    for (const auto* field :
         {&out.pe_ttm, &out.pe_static, &out.pb, &out.total_mv, &out.float_mv, &out.turnover_pct, &out.change_pct,
          &out.main_net, &out.main_net_pct, &out.super_net, &out.big_net, &out.mid_net, &out.small_net})
        check_finite(*field);
    return 0;
}
