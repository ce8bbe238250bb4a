#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorvane {

// A main product and its share of main-business revenue.
struct ProductShare {
    QString name;
    QString ratio_pct;    // percent with two decimals, e.g. "45.20"
    QString report_date;  // first 10 characters of the report date
};

struct ConceptPoint {
    QString keyword;
    QString content;  // at most 280 characters
};

struct FinanceRow {
    QString period;
    QString report_date;
    std::optional<double> revenue;         // yuan
    std::optional<double> revenue_yoy;     // percent
    std::optional<double> net_profit;      // yuan
    std::optional<double> net_profit_yoy;  // percent
    std::optional<double> deduct_net;      // yuan
    std::optional<double> gross_margin;    // percent
    std::optional<double> net_margin;      // percent
    std::optional<double> roe;             // percent
    std::optional<double> eps;             // yuan per share
    std::optional<double> bps;             // yuan per share
    std::optional<double> debt_ratio;      // percent
    std::optional<double> ocf_ps;          // yuan per share
};

struct NewsItem {
    QString title;    // never empty
    QString summary;  // at most 160 characters
    QString url;
};

struct AnnouncementItem {
    QString title;  // never empty
    QString date;   // first 10 characters of the notice date
};

// Public market data gathered for one AI analysis. Numbers are absent until a source
// supplied them; each failed kind of data leaves one warning in `errors`.
struct MarketEnrichment {
    std::optional<double> pe_ttm;
    std::optional<double> pe_static;
    std::optional<double> pb;
    std::optional<double> total_mv;      // yuan
    std::optional<double> float_mv;      // yuan
    std::optional<double> turnover_pct;  // percent
    std::optional<double> change_pct;    // percent
    std::optional<double> main_net;      // yuan
    std::optional<double> main_net_pct;  // percent
    std::optional<double> super_net;
    std::optional<double> big_net;
    std::optional<double> mid_net;
    std::optional<double> small_net;
    std::optional<double> last_close;
    std::optional<double> ma5;
    std::optional<double> ma10;
    std::optional<double> ma20;
    std::optional<double> ma60;
    QString ma_arrange;
    std::optional<double> rsi14;
    std::optional<double> macd_dif;
    std::optional<double> macd_dea;
    std::optional<double> macd_hist;
    QString org_name;
    QString industry;
    QList<ProductShare> products;
    QList<ConceptPoint> concepts;
    QStringList boards;
    QString business_review;
    QList<FinanceRow> finance_rows;
    QList<NewsItem> news;
    QList<AnnouncementItem> announcements;
    QStringList errors;
};

}  // namespace zorvane
