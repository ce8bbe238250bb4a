#pragma once

// The company figures behind the valuation, fund-flow and F10 answers, derived from the
// universe's yearly figures and the simulated price.

#include "market.h"
#include "universe.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace zorvane::sim {

struct Valuation {
    double pe_ttm = 0.0;
    double pe_static = 0.0;
    double pb = 0.0;
    double total_mv = 0.0;  // yuan
    double float_mv = 0.0;
};

Valuation valuation(const StockInfo& stock, double price);

// Today's net inflows by order size, yuan; main = super + big, and the four sum to 0.
struct FundFlow {
    double main = 0.0;
    double super = 0.0;
    double big = 0.0;
    double mid = 0.0;
    double small = 0.0;
};

FundFlow fund_flow(quint64 seed, const StockInfo& stock, const Snapshot& snapshot);

struct ReportPeriod {
    int year = 0;
    int quarter = 0;  // 1 first quarter, 2 interim, 3 third quarter, 4 annual
    QDate end;        // 2026-09-30
    QDate notice;     // the day the report came out

    QString type() const;  // "三季报"
    QString name() const;  // "2026三季报"
};

// The periods whose reports are out on `today`, latest first.
std::vector<ReportPeriod> report_periods(const QDate& today, int count);

// Main indicators of one report; figures of a period are year-to-date.
struct Financials {
    double revenue = 0.0;
    double revenue_yoy = 0.0;
    double net_profit = 0.0;
    double net_profit_yoy = 0.0;
    double deduct_net = 0.0;
    std::optional<double> gross_margin;  // none for banks, brokers and insurers
    double net_margin = 0.0;
    double roe = 0.0;
    double eps = 0.0;
    double bps = 0.0;
    double debt_ratio = 0.0;
    double ocf_ps = 0.0;
};

Financials financials(quint64 seed, const StockInfo& stock, const ReportPeriod& period);

}  // namespace zorvane::sim
