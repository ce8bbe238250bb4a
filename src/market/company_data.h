#pragma once

// Company profile, financial indicators, news and announcements from Eastmoney's F10
// pages and announcement service. The fill steps are members of MarketEnrichService
// (services/market_enrich.h); this header holds what they share with callers.

#include "models/market_enrichment.h"
#include "models/records.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zorvane {

// The stock code as the F10 pages write it: "SH600519", or "SZ" for every other market.
QString _em_code(const Holding& holding);

// Readers of the parsed answers, free of any fetching (the fill steps call them after
// the request; tests and fuzzing call them on bytes through detail::parse_json). Each
// throws Error for an answer of the wrong shape.

// CompanySurvey: org_name and industry.
void read_company_survey(const nlohmann::json& answer, MarketEnrichment& out);
// BusinessAnalysis: the latest period's products and the business review.
void read_business_analysis(const nlohmann::json& answer, MarketEnrichment& out);
// CoreConception: concepts and boards.
void read_core_conception(const nlohmann::json& answer, MarketEnrichment& out);
// ZYZBAjaxNew: the newest report rows; nothing when the answer holds no rows at all.
std::optional<QList<FinanceRow>> read_finance_answer(const nlohmann::json& answer);
// NewsBulletin: the newest items with a title.
QList<NewsItem> read_news_answer(const nlohmann::json& answer);
// The announcement service: the newest announcements with a title.
QList<AnnouncementItem> read_announcements_answer(const nlohmann::json& answer);

}  // namespace zorvane
