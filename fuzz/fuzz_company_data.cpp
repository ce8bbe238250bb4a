// Eastmoney's F10 pages (survey, business analysis, core conception, financial
// indicators, news) and the announcement service, each reader on the same answer.

#include "fuzz_target.h"
#include "market/company_data.h"
#include "market/enrich_json.h"
#include "models/errors.h"

#include <QByteArray>

using namespace zorvane;

ZORVANE_FUZZ_TARGET(company_data)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    nlohmann::json answer;
    try {
        answer = detail::parse_json(bytes);
    } catch (const Error&) {
        return 0;
    }
    MarketEnrichment out;
    const auto guarded = [](auto&& read) {
        try {
            read();
        } catch (const Error&) {
            // an answer of the wrong shape becomes one line in the enrichment's errors
        }
    };
    guarded([&] { read_company_survey(answer, out); });
    guarded([&] { read_business_analysis(answer, out); });
    guarded([&] { read_core_conception(answer, out); });
    guarded([&] {
        if (auto rows = read_finance_answer(answer))
            out.finance_rows = *rows;
    });
    guarded([&] { out.news = read_news_answer(answer); });
    guarded([&] { out.announcements = read_announcements_answer(answer); });
    return 0;
}
