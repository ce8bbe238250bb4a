// Eastmoney F10 pages: company survey, business analysis (revenue by product and the
// management's review), core conception (themes and boards) and the main financial
// indicators.

#include "company.h"
#include "sim_context.h"

#include <QStringList>
#include <cmath>
#include <httplib.h>

namespace zorvane::sim {
namespace {

// "SH600519": the market letters must be the stock's own.
const StockInfo* stock_of(SimContext& ctx, const httplib::Request& req)
{
    // For "SH600519", mid(2) looks up "600519" and left(2) gives "SH" to compare. Only the stock's
    // own prefix is upper-cased, so "sh600519" finds the stock but still yields null. The handlers
    // answer null with empty arrays, not with an HTTP error.
    const QString code = param(req, "code").trimmed();
    const StockInfo* stock = ctx.market.find(code.mid(2));
    return stock && stock->market_prefix().toUpper() == code.left(2) ? stock : nullptr;
}

// The code comes first and the market after a dot, as in "600519.SH"; a stock that is not Shanghai
// gets ".SZ".
std::string secucode(const StockInfo& stock)
{
    return (stock.code + (stock.is_shanghai() ? QStringLiteral(".SH") : QStringLiteral(".SZ"))).toStdString();
}

// Each call builds a fresh object, so a handler can add its own columns without touching another
// row.
Json identity(const StockInfo& stock)
{
    return Json{{"SECUCODE", secucode(stock)},
                {"SECURITY_CODE", stock.code.toStdString()},
                {"SECURITY_NAME_ABBR", stock.name.toStdString()}};
}

// The pages give days as midnight timestamps, such as "2024-06-30 00:00:00".
std::string date_time(const QDate& date)
{
    return (date.toString(Qt::ISODate) + QStringLiteral(" 00:00:00")).toStdString();
}

// Takes products in the stock's own order. Names starting with 其他 ("other") are skipped and use up
// no place: asked for 3 from A, 其他, B, C, it gives A、B、C. A stock with fewer names gives a shorter
// text, down to an empty one.
QString product_names(const StockInfo& stock, int count)
{
    QStringList names;
    for (const ProductLine& p : stock.products) {
        const QString name = QString::fromUtf8(p.name);
        if (!name.startsWith(QStringLiteral("其他")) && names.size() < count)
            names << name;
    }
    return names.join(QStringLiteral("、"));
}

// The word carries the sign, so the number is printed without one: -3.5 becomes 下降 with 3.5. Zero
// counts as growth.
QString signed_change(double pct)
{
    return (pct >= 0 ? QStringLiteral("增长") : QStringLiteral("下降")) + fixed(std::fabs(pct), 2) + u'%';
}

// The latest reports that carry a business breakdown (interim and annual), latest first.
std::vector<ReportPeriod> business_periods(const QDate& today)
{
    std::vector<ReportPeriod> out;
    for (const ReportPeriod& p : report_periods(today, 8)) {
        // Quarters 2 and 4 pass, 1 and 3 do not. The size test keeps the first two matches, so the
        // result is latest first only because report_periods lists them that way.
        if (p.quarter % 2 == 0 && out.size() < 2)
            out.push_back(p);
    }
    return out;
}

QString business_review(quint64 seed, const StockInfo& stock, const ReportPeriod& period)
{
    // Asks for the same seed, stock and period as the income rows in business() and the rows in
    // indicators(), so the review quotes the figures those tables are built from.
    const Financials f = financials(seed, stock, period);
    // Dividing by 1e8 turns yuan into 亿元: 15,000,000,000 becomes 150. All five values go in
    // through one arg() call, which replaces the markers in a single pass, so the percent signs
    // from signed_change are not taken for markers.
    QString text =
        QStringLiteral("%1报告期内，公司实现营业总收入%2亿元，同比%3；实现归属于上市公司股东的净利润%4亿元，同比%5。")
            .arg(period.name(), fixed(f.revenue / 1e8, 2), signed_change(f.revenue_yoy), fixed(f.net_profit / 1e8, 2),
                 signed_change(f.net_profit_yoy));
    // section(u'-', 1, 1) takes the second part of the dashed industry path: "A-B-C" gives "B",
    // and a path without a dash gives an empty text.
    text += QStringLiteral("公司聚焦%1等核心业务，所属%2行业。")
                .arg(product_names(stock, 3), stock.industry.section(u'-', 1, 1));
    // These are the same texts that concepts() serves as MAINPOINT_CONTENT, so both pages tell one
    // story about the company.
    for (const Concept& c : stock.concepts)
        text += QString::fromUtf8(c.content);
    // This closing passage is the same for each stock and period; what tells two reviews apart
    // stands before it.
    text += QStringLiteral(
        "报告期内，公司持续优化产品结构与成本控制，主要原材料价格波动对毛利率形成一定影响，"
        "公司通过集中采购与工艺改进加以对冲；同时加强应收账款与存货管理，经营活动现金流保持稳健。"
        "在市场方面，公司深耕国内重点区域，稳步拓展海外市场，产能利用率维持在较高水平，量价关系总体平稳。"
        "展望下一阶段，公司将坚持高质量发展，加大研发投入，推进数字化转型，"
        "在行业景气变化中保持战略定力，提升核心竞争力与抗风险能力，努力为股东创造长期回报。");
    return text;
}

void survey(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    // The lambda below captures this pointer and the context by reference, so serve has to run it
    // before returning. The other handlers depend on the same rule.
    const StockInfo* stock = stock_of(ctx, req);
    // The switch names run from narrow to broad, the order Failures::lookup expects: a switch on
    // f10_survey is found before one on f10.
    serve(ctx, res, {"f10_survey", "f10"}, [&](Variant variant) {
        Json jbzl = Json::array();
        Json fxxg = Json::array();
        // An unknown stock and the Empty variant take the same path: both arrays stay in the
        // answer, with nothing in them.
        if (stock && variant != Variant::Empty) {
            // Noise of 0.5 gives 1985 + 10 = 1995 for the founding and 1995 + 1 + 4 = 2000 for the
            // listing. The extra 1 keeps the listing year after the founding year as long as the
            // noise is not negative.
            const int founded = 1985 + int(content_noise(ctx.seed, stock->code, 1) * 20);
            const int listed = founded + 1 + int(content_noise(ctx.seed, stock->code, 2) * 8);
            Json row = identity(*stock);
            row["ORG_NAME"] = stock->org_name.toStdString();
            row["STR_NAMEA"] = stock->name.toStdString();
            row["EM2016"] = stock->industry.toStdString();
            row["INDUSTRYCSRC1"] = stock->industry_csrc.toStdString();
            row["PROVINCE"] = stock->province.toStdString();
            row["FOUND_DATE"] = date_time(QDate(founded, 6, 18));
            // Each arg() call fills the lowest markers still open, so the order of the calls must
            // follow %1 to %6. The years are the ones behind FOUND_DATE and LISTING_DATE, which
            // keeps the text and the date columns in step.
            row["ORG_PROFILE"] =
                QStringLiteral("    %1成立于%2年，%3年在%4上市。公司主营%5，所属行业为%6。")
                    .arg(stock->org_name)
                    .arg(founded)
                    .arg(listed)
                    .arg(stock->is_shanghai() ? QStringLiteral("上海证券交易所") : QStringLiteral("深圳证券交易所"),
                         product_names(*stock, 4), stock->industry)
                    .toStdString();
            row["BUSINESS_SCOPE"] = QStringLiteral("%1的研发、生产与销售；相关技术咨询与服务；货物及技术进出口。")
                                        .arg(product_names(*stock, 4))
                                        .toStdString();
            jbzl.push_back(row);
            fxxg.push_back(Json{{"LISTING_DATE", date_time(QDate(listed, 4, 27))}});
        }
        Answer answer = json_answer(Json{{"jbzl", jbzl}, {"fxxg", fxxg}});
        // A damaged answer starts as the complete one and is cut afterwards, so it carries real
        // data up to the cut.
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

// Each period adds one industry row, one row per product, two region rows and one review. With
// five products and two periods that makes 16 rows in zygcfx and 2 in jyps.
void business(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const StockInfo* stock = stock_of(ctx, req);
    serve(ctx, res, {"f10_business", "f10"}, [&](Variant variant) {
        Json rows = Json::array();
        Json reviews = Json::array();
        if (stock && variant != Variant::Empty) {
            // The date comes from the context's clock, not the system's, so the reports on offer
            // follow the simulated day.
            const std::vector<ReportPeriod> periods = business_periods(ctx.clock.now().date());
            for (const ReportPeriod& period : periods) {
                const Financials f = financials(ctx.seed, *stock, period);
                // Cost and profit need a number, so a stock without a gross margin is reckoned at
                // 40 percent here, while indicators() reports null for it.
                const double gross = f.gross_margin.value_or(40.0) / 100.0;
                // By industry (1), by product (2), by region (3).
                const auto add = [&](const char* type, const QString& item, double ratio, int rank) {
                    // ratio is a fraction of the period's revenue, not a percentage. The lambda
                    // reads f, gross and period by reference and is made anew for each period.
                    Json row = identity(*stock);
                    // Rounded to two decimals before cost and profit are derived from it: at a
                    // gross margin of 0.4, an income of 1000 splits into a cost of 600 and a
                    // profit of 400.
                    const double income = std::round(f.revenue * ratio * 100.0) / 100.0;
                    row["REPORT_DATE"] = date_time(period.end);
                    row["MAINOP_TYPE"] = type;
                    row["ITEM_NAME"] = item.toStdString();
                    row["MAIN_BUSINESS_INCOME"] = income;
                    row["MBI_RATIO"] = std::round(ratio * 1000000.0) / 1000000.0;
                    row["MAIN_BUSINESS_COST"] = std::round(income * (1.0 - gross) * 100.0) / 100.0;
                    // The three share columns can hold the same value because one gross margin
                    // applies to every row of a period, so cost and profit divide among the items
                    // just as income does.
                    row["MBC_RATIO"] = std::round(ratio * 1000000.0) / 1000000.0;
                    row["MAIN_BUSINESS_RPOFIT"] = std::round(income * gross * 100.0) / 100.0;
                    row["MBR_RATIO"] = std::round(ratio * 1000000.0) / 1000000.0;
                    row["GROSS_RPOFIT_RATIO"] = std::round(gross * 1000000.0) / 1000000.0;
                    row["RANK"] = rank;
                    rows.push_back(row);
                };
                // The single industry row carries the whole revenue, hence the ratio of 1.0.
                add("1", stock->industry.section(u'-', 1, 1), 1.0, 1);
                int rank = 1;
                for (const ProductLine& p : stock->products) {
                    // Each report shifts the mix a little.
                    const double shift =
                        1.0 + 0.06 * (content_noise(ctx.seed, stock->code, period.end.toJulianDay(), rank) - 0.5);
                    // The shift above has already used this rank as a noise key, so the increment
                    // must come after it. For noise from 0 to 1 the factor runs from 0.97 to 1.03:
                    // a share of 0.5 with noise 1 becomes 0.515. Ranks follow the product list,
                    // not the shifted income.
                    add("2", QString::fromUtf8(p.name), p.share * shift, rank++);
                }
                // The split between home and abroad is fixed for every stock, and the two ratios
                // add up to 1.
                add("3", QStringLiteral("境内"), 0.82, 1);
                add("3", QStringLiteral("境外"), 0.18, 2);
                Json review = identity(*stock);
                review["REPORT_DATE"] = date_time(period.end);
                review["BUSINESS_REVIEW"] = business_review(ctx.seed, *stock, period).toStdString();
                reviews.push_back(review);
            }
        }
        Answer answer = json_answer(Json{{"zygcfx", rows}, {"jyps", reviews}});
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

void concepts(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const StockInfo* stock = stock_of(ctx, req);
    serve(ctx, res, {"f10_concept", "f10"}, [&](Variant variant) {
        Json boards = Json::array();
        Json points = Json::array();
        if (stock && variant != Variant::Empty) {
            int rank = 1;
            for (const char* board : stock->boards) {
                Json row = identity(*stock);
                // The remainder is taken before the addition, so codes stay within 400 to 999:
                // rank 1 gives 437, and rank 17 gives 400 + 629 % 600 = 429. The code depends on
                // the place in the list, not on the board's name.
                row["BOARD_CODE"] = std::to_string(400 + rank * 37 % 600);
                row["BOARD_NAME"] = board;
                row["IS_PRECISE"] = "0";
                // The increment comes last because BOARD_CODE above is derived from the same rank.
                row["BOARD_RANK"] = rank++;
                boards.push_back(row);
            }
            // The live page lists the registered business scope first; it says little
            // about what drives the company.
            const auto add = [&](const QString& keyword, const QString& content, const char* classification,
                                 int point) {
                Json row = identity(*stock);
                row["KEYWORD"] = keyword.toStdString();
                row["MAINPOINT"] = point;
                row["MAINPOINT_CONTENT"] = content.toStdString();
                row["KEY_CLASSIF"] = classification;
                row["IS_POINT"] = "0";
                points.push_back(row);
            };
            add(QStringLiteral("经营范围"),
                QStringLiteral("%1的研发、生产与销售；货物及技术进出口。").arg(product_names(*stock, 4)), "经营范围",
                1);
            // Point 1 is taken by the business scope, so the concepts are numbered from 2.
            int point = 2;
            for (const Concept& c : stock->concepts)
                add(QString::fromUtf8(c.keyword), QString::fromUtf8(c.content), "主营业务", point++);
        }
        Answer answer = json_answer(Json{{"ssbk", boards}, {"hxtc", points}});
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

void indicators(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const StockInfo* stock = stock_of(ctx, req);
    serve(ctx, res, {"f10_finance", "f10"}, [&](Variant variant) {
        Json rows = Json::array();
        if (stock && variant != Variant::Empty) {
            // Asks for eight periods and keeps all quarters, unlike business_periods, which picks
            // two from the same list.
            for (const ReportPeriod& period : report_periods(ctx.clock.now().date(), 8)) {
                const Financials f = financials(ctx.seed, *stock, period);
                Json row = identity(*stock);
                row["REPORT_DATE"] = date_time(period.end);
                row["REPORT_TYPE"] = period.type().toStdString();
                row["REPORT_DATE_NAME"] = period.name().toStdString();
                row["NOTICE_DATE"] = date_time(period.notice);
                row["CURRENCY"] = "CNY";
                row["EPSJB"] = f.eps;
                row["BPS"] = f.bps;
                row["MGJYXJJE"] = f.ocf_ps;
                row["TOTALOPERATEREVE"] = f.revenue;
                row["PARENTNETPROFIT"] = f.net_profit;
                row["KCFJCXSYJLR"] = f.deduct_net;
                row["TOTALOPERATEREVETZ"] = f.revenue_yoy;
                row["PARENTNETPROFITTZ"] = f.net_profit_yoy;
                // Both branches are wrapped in Json because a double and nullptr have no common
                // type. An absent margin thus arrives as null, not as a margin of zero.
                row["XSMLL"] = f.gross_margin ? Json(*f.gross_margin) : Json(nullptr);
                row["XSJLL"] = f.net_margin;
                row["ROEJQ"] = f.roe;
                row["ZCFZL"] = f.debt_ratio;
                rows.push_back(row);
            }
        }
        Answer answer = json_answer(Json{{"data", rows}});
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

void on(httplib::Server& server, SimContext& ctx, const char* path,
        void (*handler)(SimContext&, const httplib::Request&, httplib::Response&))
{
    // The handler pointer is copied but the context is held by reference, so ctx must outlive the
    // server's use of the route. httplib runs handlers on pool threads, so several may work on the
    // same context at once.
    server.Get(path, [&ctx, handler](const httplib::Request& req, httplib::Response& res) { handler(ctx, req, res); });
}

}  // namespace

// Call this before the server starts listening, since httplib adds routes to its table without a
// lock.
void register_f10_routes(httplib::Server& server, SimContext& ctx)
{
    on(server, ctx, "/PC_HSF10/CompanySurvey/PageAjax", survey);
    on(server, ctx, "/PC_HSF10/BusinessAnalysis/PageAjax", business);
    on(server, ctx, "/PC_HSF10/CoreConception/PageAjax", concepts);
    on(server, ctx, "/PC_HSF10/NewFinanceAnalysis/ZYZBAjaxNew", indicators);
}

}  // namespace zorvane::sim
