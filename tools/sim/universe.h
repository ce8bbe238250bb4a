#pragma once

// The simulated stock universe: a few dozen well-known A-shares with the company facts
// the simulator's F10, valuation and news answers are made from. Prices are reference
// levels around which the simulated market moves; nothing here is live data.

#include <QString>
#include <utility>
#include <vector>

namespace zorvane::sim {

struct ProductLine {
    const char* name;
    double share;  // of main-business revenue, 0..1
};

struct Concept {
    const char* keyword;
    const char* content;
};

struct StockInfo {
    QString code;         // six digits
    QString name;         // as the quote services show it, risk marks included ("*ST华仪")
    QString initials;     // pinyin initials, what a user may type into the lookup ("gzmt")
    double ref_price;     // level the price moves around, yuan
    double total_shares;  // shares
    double float_ratio;   // tradable share of all shares, 0..1
    double daily_vol;     // typical daily move as a fraction (0.018 = 1.8 %)
    double turnover;      // typical daily turnover of the float, percent
    double trend_amp;     // size of the slow up-and-down swings, as a log fraction
    int trend_period;     // length of one swing, days
    QString org_name;
    QString industry;       // Eastmoney 2016 classification, three levels
    QString industry_csrc;  // the regulator's classification
    QString province;
    double revenue;         // last full year, yuan
    double revenue_growth;  // percent, year on year
    double profit_growth;   // percent, year on year
    double gross_margin;    // percent
    double net_margin;      // percent (negative for a loss-maker)
    double roe;             // percent, full year
    double debt_ratio;      // percent
    std::vector<ProductLine> products;
    std::vector<Concept> concepts;
    std::vector<const char*> boards;

    QString market_prefix() const { return code.startsWith(u'6') ? QStringLiteral("sh") : QStringLiteral("sz"); }
    QString symbol() const { return market_prefix() + code; }
    bool is_shanghai() const { return code.startsWith(u'6'); }
    bool is_st() const { return name.toUpper().contains(QStringLiteral("ST")); }
    // Daily price limit as a fraction: 5 % for risk-marked names, 20 % on the growth
    // boards (300xxx, 688xxx), 10 % elsewhere.
    double limit() const;
    // The first level of the industry ("食品饮料"), used in sector news.
    QString sector() const { return industry.section(u'-', 0, 0); }
};

// A suggest record of another security type (fund, Hong Kong share) that a lookup can
// turn up next to the A-shares: name, Sina type, code, symbol.
struct OtherSecurity {
    const char* name;
    const char* type;
    const char* code;
    const char* symbol;
};

const std::vector<StockInfo>& universe();
const std::vector<OtherSecurity>& other_securities();

}  // namespace zorvane::sim
