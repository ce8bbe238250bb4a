/*
 * Derives a stock's valuation, daily fund flow, report calendar and report indicators from its
 * yearly figures and, where needed, a price or a day's snapshot. Nothing is stored between calls:
 * the variation comes from noise keyed by seed, stock code and day or report period.
 * report_periods yields the periods that financials takes, and both count quarters from 1 to 4.
 */
#include "company.h"

#include "sim_context.h"

#include <algorithm>
#include <cmath>

namespace zorvane::sim {
namespace {

// The universe's yearly figures are those of this year; other years grow from it.
constexpr int BASE_YEAR = 2025;

double shares_of(const StockInfo& stock)
{
    return stock.total_shares;
}

// The margin is in percent: a revenue of 200 at 15 gives 30. A negative margin gives a loss, which
// the callers carry through.
double annual_profit(const StockInfo& stock)
{
    return stock.revenue * stock.net_margin / 100.0;
}

// Compounding a growth rate over years: bounded so that a crisis year does not turn
// figures negative or astronomical a few years on.
double grown(double base, double growth_pct, int years)
{
    // Growth of 50% is held to 40%, so two years give a factor of 1.96. Negative years divide
    // instead, which is how years before the base year come out.
    return base * std::pow(1.0 + std::clamp(growth_pct, -30.0, 40.0) / 100.0, years);
}

// Share of a year's revenue and profit reported by the end of each quarter.
double year_to_date(int quarter)
{
    // Figures are cumulative, hence 1.0 for the annual report. Entry 0 is a filler so that the
    // quarter can be used as the index.
    static const double share[] = {0.0, 0.26, 0.50, 0.74, 1.0};
    return share[std::clamp(quarter, 1, 4)];
}

double change_against(double now, double before)
{
    // Percent, rounded to four decimals: 110 after 80 gives 37.5. Dividing by the absolute value
    // keeps the sign meaningful after a loss: from -50 to -25 is +50. A zero base gives 0.
    return before != 0 ? std::round((now - before) / std::fabs(before) * 1000000.0) / 10000.0 : 0.0;
}

}  // namespace

Valuation valuation(const StockInfo& stock, double price)
{
    const double shares = shares_of(stock);
    const double eps_static = annual_profit(stock) / shares;
    // Half of the profit growth is applied: 20% gives a factor of 1.1. The clamp holds the factor
    // between 0.7 and 1.4, so the sign stays that of the static figure.
    const double eps_ttm = eps_static * (1.0 + std::clamp(stock.profit_growth, -60.0, 80.0) / 200.0);
    // Equity is worked back from profit and return on equity, then raised by 5%: a profit of 15 at
    // 10% gives 150, then 157.5. The return must not be zero.
    const double equity = annual_profit(stock) / (stock.roe / 100.0) * 1.05;
    Valuation v;
    v.pe_ttm = round2(price / eps_ttm);
    v.pe_static = round2(price / eps_static);
    v.pb = round2(price / (equity / shares));
    v.total_mv = price * shares;
    v.float_mv = price * shares * stock.float_ratio;
    return v;
}

FundFlow fund_flow(quint64 seed, const StockInfo& stock, const Snapshot& s)
{
    const qint64 day = s.date.toJulianDay();
    const double u1 = content_noise(seed, stock.code, day, 1);
    const double u2 = content_noise(seed, stock.code, day, 2);
    const double u3 = content_noise(seed, stock.code, day, 3);
    // Main-force money tends to lean with the day's move.
    const double main_pct = (u1 - 0.5) * 14.0 + std::clamp(s.change_pct(), -5.0, 5.0) * 0.8;
    // Small orders lean against the main force, offsetting about two thirds of it.
    const double small_pct = -main_pct * 0.65 + (u3 - 0.5) * 3.0;
    FundFlow f;
    f.main = std::round(s.amount * main_pct / 100.0);
    f.small = std::round(s.amount * small_pct / 100.0);
    f.super = std::round(f.main * (0.45 + 0.35 * u2));
    // Taken as the remainder, not drawn on its own, so that super and big add up to main exactly.
    f.big = f.main - f.super;
    // Closes the balance to zero: main 100 and small -65 leave -35 for mid.
    f.mid = -(f.main + f.small);
    return f;
}

QString ReportPeriod::type() const
{
    static const char* const names[] = {"", "一季报", "中报", "三季报", "年报"};
    return QString::fromUtf8(names[std::clamp(quarter, 1, 4)]);
}

QString ReportPeriod::name() const
{
    return QString::number(year) + type();
}

std::vector<ReportPeriod> report_periods(const QDate& today, int count)
{
    // The latest report out by `today`, by the disclosure calendar: annual reports by the
    // end of April, first-quarter reports by then too, interim reports by the end of
    // August, third-quarter reports by the end of October.
    int year = today.year();
    int quarter;
    const int month = today.month();
    if (month <= 3) {
        year -= 1;
        quarter = 3;
    } else if (month == 4) {
        year -= 1;
        quarter = 4;
    } else if (month <= 8) {
        quarter = 1;
    } else if (month <= 10) {
        quarter = 2;
    } else {
        quarter = 3;
    }
    std::vector<ReportPeriod> periods;
    for (int i = 0; i < count; ++i) {
        ReportPeriod p;
        p.year = year;
        p.quarter = quarter;
        // March and December have 31 days, June and September 30.
        p.end = QDate(year, quarter * 3, quarter == 1 || quarter == 4 ? 31 : 30);
        static const int notice_month[] = {0, 4, 8, 10, 3};
        // An annual report comes out in the year after the one it covers: that of 2025 is dated
        // 2026-03-26.
        p.notice = QDate(quarter == 4 ? year + 1 : year, notice_month[quarter], 26);
        if (p.notice > today)
            p.notice = today.addDays(-3);
        periods.push_back(p);
        // Steps back one quarter, so the first quarter of 2026 is followed by the annual report of
        // 2025.
        if (--quarter == 0) {
            quarter = 4;
            --year;
        }
    }
    return periods;
}

Financials financials(quint64 seed, const StockInfo& stock, const ReportPeriod& period)
{
    const auto noise = [&](int year, int salt) {
        // The key joins year and quarter, 20263 for the third quarter of 2026, and the salt
        // separates the indicators. Last year's figure in a comparison thus draws the same noise
        // as last year's own report, so the two agree.
        return content_noise(seed, stock.code, year * 10 + period.quarter, salt) - 0.5;
    };
    const auto revenue_of = [&](int year) {
        return grown(stock.revenue, stock.revenue_growth, year - BASE_YEAR) * year_to_date(period.quarter) *
               (1.0 + 0.06 * noise(year, 1));
    };
    const auto profit_of = [&](int year) {
        return grown(annual_profit(stock), stock.profit_growth, year - BASE_YEAR) * year_to_date(period.quarter) *
               (1.0 + 0.1 * noise(year, 2));
    };
    const double shares = shares_of(stock);
    Financials f;
    f.revenue = std::round(revenue_of(period.year) * 100.0) / 100.0;
    f.revenue_yoy = change_against(f.revenue, revenue_of(period.year - 1));
    f.net_profit = std::round(profit_of(period.year) * 100.0) / 100.0;
    f.net_profit_yoy = change_against(f.net_profit, profit_of(period.year - 1));
    // The factor is below 1 for a profit and above 1 for a loss, so the deducted figure comes out
    // below the net profit in both cases.
    f.deduct_net = std::round(
        f.net_profit * (f.net_profit > 0 ? 0.95 + 0.08 * noise(period.year, 3) : 1.05 + 0.08 * noise(period.year, 3)));
    if (stock.gross_margin >= 0)
        f.gross_margin = std::round((stock.gross_margin + 2.0 * noise(period.year, 4)) * 10000.0) / 10000.0;
    f.net_margin = std::round(f.net_profit / f.revenue * 1000000.0) / 10000.0;
    f.roe = std::round(stock.roe * year_to_date(period.quarter) * (1.0 + 0.1 * noise(period.year, 5)) * 100.0) / 100.0;
    f.eps = round2(f.net_profit / shares);
    // Equity grows by 6% a year and 1.5% a quarter in step: the factor is 1.06 at the end of 2025
    // and 1.075 a quarter later.
    const double equity =
        annual_profit(stock) / (stock.roe / 100.0) * (1.0 + 0.06 * (period.year - BASE_YEAR) + 0.015 * period.quarter);
    f.bps = round2(equity / shares);
    f.debt_ratio = std::round((stock.debt_ratio + 2.0 * noise(period.year, 6)) * 10000.0) / 10000.0;
    f.ocf_ps = round2(f.eps * (1.0 + 0.8 * noise(period.year, 7)));
    return f;
}

}  // namespace zorvane::sim
