/*
 * Fills the company sections of a MarketEnrichment from the Eastmoney F10 and announcement
 * services. The _fill_ methods send the requests and pass the JSON to the read_ functions, which
 * choose, trim and shorten what is kept and need no network themselves. Each request has its own
 * try block, so a failure becomes one line in the errors and the other sections are still filled.
 * Several readers gather into locals and assign at the end, so an answer that raises midway leaves
 * that section as it was.
 */
#include "market/company_data.h"

#include "net/endpoints.h"
#include "market/enrich_json.h"
#include "models/errors.h"
#include "market/market_enrich.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <vector>

namespace zorvane {
namespace {

using detail::Json;
using detail::left_code_points;
using detail::text_at;
using detail::trimmed_text;

// The limits work in two ways. Products, finance rows, news and announcements are capped by rows
// looked at, so a skipped row is not replaced by the next one. Concepts and boards are capped by
// entries kept, so skipped rows cost nothing.
constexpr int MAX_PRODUCTS = 8;
constexpr int MAX_CONCEPTS = 6;
constexpr int MAX_BOARDS = 10;
constexpr int MAX_FINANCE_ROWS = 4;
constexpr int MAX_NEWS = 8;
constexpr int MAX_ANNOUNCEMENTS = 5;
// The text limits are applied with left_code_points(), so they count characters rather than bytes.
constexpr int MAX_CONCEPT_CHARS = 280;
constexpr int MAX_REVIEW_CHARS = 700;
constexpr int MAX_SUMMARY_CHARS = 160;

// The main-business breakdown by product; other types break it down by region or industry.
const QString PRODUCT_BREAKDOWN = QStringLiteral("2");

// The free-text business scope repeats the registration papers and says nothing about the
// themes the market trades the stock on.
const QString BUSINESS_SCOPE_KEYWORD = QStringLiteral("经营范围");

// Boards named after short-lived trading patterns (limit-up streaks, yesterday's movers,
// a turnaround in one report) say nothing lasting about the company.
const QStringList TRANSIENT_BOARD_WORDS = {
    QStringLiteral("昨日"), QStringLiteral("涨停"),     QStringLiteral("多板"), QStringLiteral("首板"),
    QStringLiteral("连板"), QStringLiteral("中报扭亏"), QStringLiteral("扭亏"),
};

QString date_part(const Json& row, const char* key)
{
    // Cuts the time off a stamp: 2026-06-30 00:00:00 becomes 2026-06-30. ISO dates of this form
    // can be compared as text, which read_business() relies on.
    return left_code_points(text_at(row, key), 10);
}

QString fixed_two_decimals(double value)
{
    // The largest double has 309 digits before the point, so with sign, point and two decimals 313
    // characters are enough. to_chars() ignores the locale, so the decimal mark is a point
    // everywhere, and it writes no terminating zero, so the length is passed on.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return written.ec == std::errc() ? QString::fromLatin1(buffer, written.ptr - buffer) : QString();
}

// The revenue share of a breakdown row as a fraction; missing, null or empty is 0.
double revenue_ratio(const Json& row)
{
    const Json& value = detail::member(row, "MBI_RATIO");
    if (detail::is_blank(value))
        return 0.0;
    // Accepts a number or a string holding one. Any other value raises instead of counting as 0,
    // which would quietly move the product to the end of the order.
    if (value.is_number() || value.is_string()) {
        if (const std::optional<double> ratio = MarketEnrichService::_safe_float(value))
            return *ratio;
    }
    // Raised while read_business() is still collecting, before it clears the products, so the
    // earlier list stays and _fill_profile() notes the failure.
    throw Error(QStringLiteral("营收占比不是数字：%1").arg(QString::fromStdString(value.dump())));
}

void read_survey(const Json& answer, MarketEnrichment& out)
{
    const Json& list = detail::list_at(answer, "jbzl");
    // Static because survey is a reference and the fallback has to outlive this statement. An
    // empty list is then read like a survey without fields instead of raising.
    static const Json no_survey = Json::object();
    const Json& survey = list.empty() ? no_survey : detail::as_object(list.front());
    const QString org_name = trimmed_text(survey, "ORG_NAME");
    // EM2016 is preferred; INDUSTRYCSRC1 is read only when that text is empty.
    QString industry = text_at(survey, "EM2016");
    if (industry.isEmpty())
        industry = text_at(survey, "INDUSTRYCSRC1");
    out.org_name = org_name;
    out.industry = industry.trimmed();
}

void read_business(const Json& answer, MarketEnrichment& out)
{
    // Points into the answer instead of copying the row, so it must not outlive it. The ratio is
    // worked out once, before sorting, so the comparison itself cannot raise.
    struct ProductRow {
        const Json* row;
        double ratio;
    };
    std::vector<const Json*> product_rows;
    for (const Json& element : detail::list_at(answer, "zygcfx")) {
        const Json& row = detail::as_object(element);
        if (text_at(row, "MAINOP_TYPE") == PRODUCT_BREAKDOWN)
            product_rows.push_back(&row);
    }
    std::vector<ProductRow> latest;
    if (!product_rows.empty()) {
        // Only the latest report: older periods would count each product twice.
        QString latest_date;
        // Only product rows take part: a newer report broken down by region alone does not hide
        // the latest product figures. The empty start value sorts before every date.
        for (const Json* row : product_rows)
            latest_date = std::max(latest_date, date_part(*row, "REPORT_DATE"));
        // Shares are read for the latest report only, so an unreadable share in an older one does
        // no harm.
        for (const Json* row : product_rows) {
            if (date_part(*row, "REPORT_DATE") == latest_date)
                latest.push_back({row, revenue_ratio(*row)});
        }
        // Largest share first. Rows with equal shares, among them those whose missing share counts
        // as 0, keep the order of the answer.
        std::stable_sort(latest.begin(), latest.end(),
                         [](const ProductRow& a, const ProductRow& b) { return a.ratio > b.ratio; });
    }
    out.products.clear();
    // The cap comes before the skipping below: of ten rows the first eight are looked at, and if
    // one of them is a lumped row, seven products remain.
    const std::size_t count = std::min<std::size_t>(latest.size(), MAX_PRODUCTS);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& row = *latest[i].row;
        const QString name = trimmed_text(row, "ITEM_NAME");
        // "其他…" lumps the small products together; it names no product.
        if (name.isEmpty() || name.startsWith(QStringLiteral("其他")))
            continue;
        // The share is kept as text in percent: 0.4567 becomes 45.67.
        out.products.append({name, fixed_two_decimals(latest[i].ratio * 100), date_part(row, "REPORT_DATE")});
    }
    const Json& reviews = detail::list_at(answer, "jyps");
    // Without a review the field keeps its earlier value. The products are already stored here, so
    // a malformed review costs only itself.
    if (!reviews.empty()) {
        out.business_review =
            left_code_points(trimmed_text(detail::as_object(reviews.front()), "BUSINESS_REVIEW"), MAX_REVIEW_CHARS);
    }
}

void read_concepts(const Json& answer, MarketEnrichment& out)
{
    // Gathered apart and assigned once complete. The concepts are stored before the boards are
    // read, so a bad board entry does not lose them.
    QList<ConceptPoint> concepts;
    for (const Json& element : detail::list_at(answer, "hxtc")) {
        if (concepts.size() >= MAX_CONCEPTS)
            break;
        const Json& item = detail::as_object(element);
        const QString keyword = trimmed_text(item, "KEYWORD");
        // Entries dropped here do not count towards the cap: with the business scope first in the
        // answer, six others can still follow.
        if (keyword.isEmpty() || keyword == BUSINESS_SCOPE_KEYWORD)
            continue;
        const QString content = trimmed_text(item, "MAINPOINT_CONTENT");
        if (content.isEmpty())
            continue;
        concepts.append({keyword, left_code_points(content, MAX_CONCEPT_CHARS)});
    }
    out.concepts = concepts;

    QStringList boards;
    for (const Json& element : detail::list_at(answer, "ssbk")) {
        if (boards.size() >= MAX_BOARDS)
            break;
        const QString name = trimmed_text(detail::as_object(element), "BOARD_NAME");
        if (name.isEmpty())
            continue;
        // A word anywhere in the name is enough, so 昨日涨停 is dropped, and so is a longer name
        // containing 连板.
        const bool transient = std::any_of(TRANSIENT_BOARD_WORDS.begin(), TRANSIENT_BOARD_WORDS.end(),
                                           [&name](const QString& word) { return name.contains(word); });
        // The same board listed twice is kept once, at its first place.
        if (!transient && !boards.contains(name))
            boards.append(name);
    }
    out.boards = boards;
}

FinanceRow read_finance_row(const Json& row)
{
    FinanceRow f;
    f.report_date = date_part(row, "REPORT_DATE");
    // The period is a label for display, taken from the first source with text: REPORT_DATE_NAME,
    // then REPORT_TYPE, then the report date, and at last a dash, so it is never empty.
    QString period = text_at(row, "REPORT_DATE_NAME");
    if (period.isEmpty())
        period = text_at(row, "REPORT_TYPE");
    period = period.trimmed();
    if (period.isEmpty())
        period = f.report_date;
    f.period = period.isEmpty() ? QStringLiteral("—") : period;
    // A field that holds no number stays without a value, so a missing figure is not mistaken for
    // a real 0.
    const auto number = [&row](const char* key) { return MarketEnrichService::_safe_float(detail::member(row, key)); };
    f.revenue = number("TOTALOPERATEREVE");
    f.revenue_yoy = number("TOTALOPERATEREVETZ");
    f.net_profit = number("PARENTNETPROFIT");
    f.net_profit_yoy = number("PARENTNETPROFITTZ");
    f.deduct_net = number("KCFJCXSYJLR");
    f.gross_margin = number("XSMLL");
    f.net_margin = number("XSJLL");
    f.roe = number("ROEJQ");
    f.eps = number("EPSJB");
    f.bps = number("BPS");
    f.debt_ratio = number("ZCFZL");
    f.ocf_ps = number("MGJYXJJE");
    return f;
}

}  // namespace

std::optional<QList<FinanceRow>> read_finance_answer(const Json& answer)
{
    const Json& data = detail::member(answer, "data");
    // No value means the answer held no rows, which _fill_finance() reports in words of its own,
    // apart from a failed request.
    if (!data.is_array() || data.empty())
        return std::nullopt;
    QList<FinanceRow> rows;
    // Takes the first four rows as the service orders them; nothing is sorted here, so a change of
    // that order would change which periods appear.
    const std::size_t count = std::min<std::size_t>(data.size(), MAX_FINANCE_ROWS);
    for (std::size_t i = 0; i < count; ++i)
        rows.append(read_finance_row(detail::as_object(data[i])));
    return rows;
}

QList<NewsItem> read_news_answer(const Json& answer)
{
    // The news sit three levels down, at gszx, data, items.
    const Json& items = detail::list_at(detail::object_at(detail::object_at(answer, "gszx"), "data"), "items");
    QList<NewsItem> news;
    const std::size_t count = std::min<std::size_t>(items.size(), MAX_NEWS);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& item = detail::as_object(items[i]);
        const QString title = trimmed_text(item, "title");
        if (title.isEmpty())
            continue;
        // uniqueUrl is preferred and url stands in when it is empty. An item with neither is still
        // kept, with an empty link, as only the title is required.
        QString url = text_at(item, "uniqueUrl");
        if (url.isEmpty())
            url = text_at(item, "url");
        news.append({title, left_code_points(trimmed_text(item, "summary"), MAX_SUMMARY_CHARS), url.trimmed()});
    }
    return news;
}

QList<AnnouncementItem> read_announcements_answer(const Json& answer)
{
    const Json& list = detail::list_at(detail::object_at(answer, "data"), "list");
    QList<AnnouncementItem> announcements;
    const std::size_t count = std::min<std::size_t>(list.size(), MAX_ANNOUNCEMENTS);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& item = detail::as_object(list[i]);
        // An announcement without a title has nothing to show and is skipped; the date may be
        // empty.
        const QString title = trimmed_text(item, "title");
        if (title.isEmpty())
            continue;
        announcements.append({title, date_part(item, "notice_date")});
    }
    return announcements;
}

// This and the next two functions make the file-local readers callable from outside, so an answer
// can be read without a request.
void read_company_survey(const Json& answer, MarketEnrichment& out)
{
    read_survey(answer, out);
}

void read_business_analysis(const Json& answer, MarketEnrichment& out)
{
    read_business(answer, out);
}

void read_core_conception(const Json& answer, MarketEnrichment& out)
{
    read_concepts(answer, out);
}

// The F10 pages want the market in capitals before the code: prefix sh and code 600000 give
// SH600000.
QString _em_code(const Holding& holding)
{
    return holding.market_prefix().toUpper() + holding.padded_code();
}

void MarketEnrichService::_fill_profile(const Holding& holding, MarketEnrichment& out)
{
    const QString base = endpoints().eastmoney_f10;
    const QueryList query{{QStringLiteral("code"), _em_code(holding)}};
    // The three pages are fetched one after another, each in its own try block, so a company page
    // that fails does not keep the breakdown or the concepts from loading.
    try {
        read_survey(_get_json(base + QStringLiteral("/PC_HSF10/CompanySurvey/PageAjax"), query, EASTMONEY_F10_REFERER),
                    out);
    } catch (...) {
        out.errors.append(QStringLiteral("公司概况拉取失败：") + detail::current_error_text());
    }
    try {
        read_business(_get_json(base + QStringLiteral("/PC_HSF10/BusinessAnalysis/PageAjax"), query,
                                EASTMONEY_F10_REFERER),
                      out);
    } catch (...) {
        out.errors.append(QStringLiteral("主营构成拉取失败：") + detail::current_error_text());
    }
    try {
        read_concepts(_get_json(base + QStringLiteral("/PC_HSF10/CoreConception/PageAjax"), query,
                                EASTMONEY_F10_REFERER),
                      out);
    } catch (...) {
        out.errors.append(QStringLiteral("核心题材拉取失败：") + detail::current_error_text());
    }
}

void MarketEnrichService::_fill_finance(const Holding& holding, MarketEnrichment& out)
{
    try {
        const QueryList query{{QStringLiteral("code"), _em_code(holding)},
                              {QStringLiteral("type"), QStringLiteral("0")}};
        const Json answer =
            _get_json(endpoints().eastmoney_f10 + QStringLiteral("/PC_HSF10/NewFinanceAnalysis/ZYZBAjaxNew"), query,
                      EASTMONEY_F10_REFERER);
        // Three outcomes: rows replace the old ones, an answer without rows adds a notice, and an
        // exception adds its text. In the last two finance_rows is left as it was.
        if (std::optional<QList<FinanceRow>> rows = read_finance_answer(answer))
            out.finance_rows = *rows;
        else
            out.errors.append(QStringLiteral("财务指标：无返回数据"));
    } catch (...) {
        out.errors.append(QStringLiteral("财务指标拉取失败：") + detail::current_error_text());
    }
}

void MarketEnrichService::_fill_news(const Holding& holding, MarketEnrichment& out)
{
    try {
        const QueryList query{{QStringLiteral("code"), _em_code(holding)}};
        // Assigned only after the whole answer has been read, so a failure keeps the earlier news.
        // An answer with an empty list replaces them with nothing and adds no error, unlike the
        // finance figures.
        out.news =
            read_news_answer(_get_json(endpoints().eastmoney_f10 + QStringLiteral("/PC_HSF10/NewsBulletin/PageAjax"),
                                       query, EASTMONEY_F10_REFERER));
    } catch (...) {
        out.errors.append(QStringLiteral("新闻拉取失败：") + detail::current_error_text());
    }
}

void MarketEnrichService::_fill_announcements(const Holding& holding, MarketEnrichment& out)
{
    try {
        // The page size equals MAX_ANNOUNCEMENTS, so raising that constant alone would bring no
        // more rows. stock_list takes the padded code without the market prefix, unlike the F10
        // requests.
        const QueryList query{
            {QStringLiteral("sr"), QStringLiteral("-1")},  // newest first
            {QStringLiteral("page_size"), QStringLiteral("5")},
            {QStringLiteral("page_index"), QStringLiteral("1")},
            {QStringLiteral("ann_type"), QStringLiteral("A")},
            {QStringLiteral("client_source"), QStringLiteral("web")},
            {QStringLiteral("stock_list"), holding.padded_code()},
            {QStringLiteral("f_node"), QStringLiteral("0")},
            {QStringLiteral("s_node"), QStringLiteral("0")},
        };
        out.announcements = read_announcements_answer(
            _get_json(endpoints().eastmoney_announcement + QStringLiteral("/api/security/ann"), query,
                      EASTMONEY_DATA_REFERER));
    } catch (...) {
        out.errors.append(QStringLiteral("公告拉取失败：") + detail::current_error_text());
    }
}

}  // namespace zorvane
