// Company news (the F10 news page) and announcements. Titles are written from templates
// around the stock's own name, sector and figures; some name the company, some only its
// sector, and a few are plainly macro news, as a real news feed mixes them.

#include "company.h"
#include "sim_context.h"

#include <QStringList>
#include <cmath>
#include <httplib.h>

namespace zorvane::sim {
namespace {

struct NewsTemplate {
    const char* title;
    const char* summary;
};

// Placeholders: %1 name, %2 sector, %3 first product, %4 code, %5 a percentage, %6 an
// amount in 100 million yuan, %7 the latest report's name, %8 the revenue change.
const NewsTemplate NEWS[] = {
    {"%1：近期获多家机构密集调研 关注%3业务进展",
     "近期多家机构对%1进行调研，调研内容主要涉及%3业务的订单情况、产能规划与海外市场拓展。公司表示，%3业务整体运行平稳，将继续推进降本增效。"},
    {"%2板块午后拉升 %1涨超%5%",
     "%2板块午后走强，%1盘中涨幅一度超过%5%，成交额较前一交易日明显放大。分析人士认为，板块估值处于历史较低区间，资金回流迹象初现。"},
    {"", "标题缺失的快讯。"},
    {"机构：%2行业景气度有望延续 龙头公司具备配置价值",
     "多家券商发布%2行业研究报告指出，行业需求端边际改善，供给端格局持续优化，预计未来两个季度行业景气度有望延续。报告建议关注具备成本优势与品牌优势的龙头公司，"
     "同时提示原材料价格波动、需求恢复不及预期以及行业竞争加剧等风险。部分机构认为，当前板块整体估值低于近五年中枢水平，具备一定的安全边际，中长期配置价值逐步显现。"},
    {"%1(%4)：回购股份进展情况",
     "%1公告称，截至上月末，公司通过集中竞价交易方式累计回购股份，支付的总金额约%6亿元，回购进展符合既定方案。"},
    {"北向资金昨日净买入%1约%6亿元", "沪深股通数据显示，北向资金昨日净买入%1约%6亿元，持股比例小幅上升。"},
    {"%1发布%7：营业收入同比%8", "%1披露%7，报告期内公司营业收入同比%8，主营业务保持稳定，%3业务贡献主要收入。"},
    {"央行开展逆回购操作 维护银行体系流动性合理充裕",
     "中国人民银行今日以利率招标方式开展了7天期逆回购操作，中标利率维持不变。市场人士表示，短期资金面总体平稳。"},
    {"%1：关于投资者关注问题的说明", "%1在投资者互动平台回复称，公司生产经营情况正常，内外部经营环境未发生重大变化。"},
    {"%2产业链价格周报：上游原材料价格小幅波动",
     "本周%2产业链上游原材料价格小幅波动，中游库存水平基本持平，下游需求仍待观察。"},
};

const char* const ANNOUNCEMENTS[] = {
    "%1:关于回购公司股份的进展公告",
    "%1:%2",
    "%1:关于召开%3业绩说明会的公告",
    "%1:第九届董事会第十二次会议决议公告",
    "%1:关于持股5%以上股东减持股份计划的公告",
    "%1:关于使用部分闲置自有资金进行现金管理的进展公告",
    "%1:关于获得政府补助的公告",
};

// Expects the prefix in capitals, as in "SH600519"; "sh600519" or a prefix of the wrong market
// gives null. The caller answers that with an empty list and not with an error.
const StockInfo* stock_of_f10(SimContext& ctx, const httplib::Request& req)
{
    const QString code = param(req, "code").trimmed();
    const StockInfo* stock = ctx.market.find(code.mid(2));
    return stock && stock->market_prefix().toUpper() == code.left(2) ? stock : nullptr;
}

QString signed_change(double pct)
{
    // The word carries the sign, so the number is printed without one: -3.2 reads as a fall (下降)
    // of 3.2. Zero counts as growth.
    return (pct >= 0 ? QStringLiteral("增长") : QStringLiteral("下降")) + fixed(std::fabs(pct), 2) + u'%';
}

// "2026年第三季度报告", the title an exchange filing carries.
QString filing_title(const ReportPeriod& p)
{
    // Indexed by quarter, 1 to 4; the empty first entry only fills index 0.
    static const char* const names[] = {"", "第一季度报告", "半年度报告", "第三季度报告", "年度报告"};
    return QString::number(p.year) + u'年' + QString::fromUtf8(names[p.quarter]);
}

// Replaces every occurrence of %1, %2 and so on in turn; "%5%" becomes the number followed by a
// percent sign. Text already filled in is searched again for the later numbers, so a value must
// not contain a placeholder itself. The scheme holds for up to nine values, as %1 would also match
// the start of %10.
QString fill(const char* pattern, const QStringList& values)
{
    QString text = QString::fromUtf8(pattern);
    for (int i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("%") + QString::number(i + 1), values.at(i));
    return text;
}

// The items are built inside the callback, once the variant is known. An unknown stock and
// Variant::Empty both give the normal frame with no items, while Variant::Garbage builds the full
// answer and then cuts it.
void news(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const StockInfo* stock = stock_of_f10(ctx, req);
    serve(ctx, res, {"f10_news", "f10"}, [&](Variant variant) {
        Json items = Json::array();
        if (stock && variant != Variant::Empty) {
            const QDateTime now = ctx.clock.now();
            const ReportPeriod latest = report_periods(now.date(), 1).front();
            const Financials f = financials(ctx.seed, *stock, latest);
            // The day number goes into the noise, so the amount holds for the whole simulated day;
            // the percentage below leaves the day out.
            const QString amount =
                fixed(0.3 + 4.0 * content_noise(ctx.seed, stock->code, now.date().toJulianDay(), 7), 2);
            // The order is that of the placeholders %1 to %8. products must not be empty, since
            // its first entry is read without a check.
            const QStringList values{stock->name,
                                     stock->sector(),
                                     QString::fromUtf8(stock->products.front().name),
                                     stock->code,
                                     fixed(2.0 + 3.0 * content_noise(ctx.seed, stock->code, 8), 1),
                                     amount,
                                     latest.name(),
                                     signed_change(f.revenue_yoy)};
            // The newest item is half an hour old, and the list runs backwards in time from there.
            QDateTime when = now.addSecs(-1800);
            int i = 0;
            for (const NewsTemplate& t : NEWS) {
                const QString id =
                    when.toString(QStringLiteral("yyyyMMddHHmm")) + stock->code.right(4) + QString::number(i);
                Json item{{"code", id.toStdString()},
                          {"title", fill(t.title, values).toStdString()},
                          {"summary", fill(t.summary, values).toStdString()},
                          {"showDateTime", when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()},
                          {"mediaName", "东方财富网"}};
                const std::string url = "http://finance.eastmoney.com/a/" + id.toStdString() + ".html";
                // Some items carry only the plain link.
                if (i % 4 != 3)
                    item["uniqueUrl"] = url;
                // Every item has url; those at index 3 and 7 lack uniqueUrl, so a reader has to
                // fall back on this one.
                item["url"] = url;
                items.push_back(item);
                // The gaps repeat as 5, 19 and 33 hours, so three items span 57 hours and the list
                // covers several days.
                when = when.addSecs(-3600 * (5 + 14 * (i % 3)));
                ++i;
            }
        }
        Json gszx{{"data", {{"items", items}, {"total", items.size()}}}};
        Answer answer = json_answer(Json{{"gszx", gszx}, {"gsgg", Json::array()}});
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

void announcements(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    // Only the first code of a comma-separated list is used, and it is the bare "600519" without a
    // market prefix, unlike in the F10 request.
    const StockInfo* stock = ctx.market.find(param(req, "stock_list").section(u',', 0, 0).trimmed());
    // A missing size means 20. A text that is no number converts to 0 and is raised to 1, and 500
    // is lowered to 100.
    const int page_size = std::clamp(param(req, "page_size").isEmpty() ? 20 : param(req, "page_size").toInt(), 1, 100);
    serve(ctx, res, {"announcements"}, [&](Variant variant) {
        Json list = Json::array();
        int total = 0;
        if (stock && variant != Variant::Empty) {
            const QDate today = ctx.clock.now().date();
            const ReportPeriod latest = report_periods(today, 1).front();
            QStringList titles;
            // The delisting warning of an ST stock goes in first, so it is the newest title and
            // survives even a page size of 1.
            if (stock->is_st())
                titles << QStringLiteral("%1:关于公司股票可能被终止上市的风险提示公告").arg(stock->name);
            // The third value is the filing title without "报告", so the briefing's title reads
            // "第三季度业绩说明会" and not "第三季度报告业绩说明会".
            for (const char* pattern : ANNOUNCEMENTS)
                titles << fill(pattern, {stock->name, filing_title(latest),
                                         filing_title(latest).remove(QStringLiteral("报告"))});
            // The reported total exceeds what is listed: 7 titles give 47, and 8 for an ST stock
            // give 48.
            total = int(titles.size()) + 40;
            QDate day = today;
            int i = 0;
            for (const QString& title : titles) {
                if (list.size() >= size_t(page_size))
                    break;
                // Each notice is dated at least one weekday before the one above it. Starting on a
                // Monday, the first falls on Friday, the second on Wednesday and the third on the
                // Friday before that.
                day = Market::previous_trading_day(day.addDays(-(i % 3)));
                // The step of 7919 keeps the numbers within one list apart: for 600519 the first
                // ends in 1800000519 and the second in 1800008438. The largest sum still fits an
                // int.
                const QString art = QStringLiteral("AN%1%2")
                                        .arg(day.toString(QStringLiteral("yyyyMMdd")))
                                        .arg(1800000000 + i * 7919 + stock->code.toInt() % 1000);
                Json codes = Json::array({Json{{"ann_type", stock->is_shanghai() ? "A,SHA" : "A,SZA"},
                                               {"market_code", stock->is_shanghai() ? "1" : "0"},
                                               {"short_name", stock->name.toStdString()},
                                               {"stock_code", stock->code.toStdString()}}});
                list.push_back(
                    Json{{"art_code", art.toStdString()},
                         {"codes", codes},
                         {"columns", Json::array({Json{{"column_code", "001002008"}, {"column_name", "其他"}}})},
                         {"display_time", (day.toString(Qt::ISODate) + QStringLiteral(" 18:30:12:000")).toStdString()},
                         {"notice_date", (day.toString(Qt::ISODate) + QStringLiteral(" 00:00:00")).toStdString()},
                         {"title", title.toStdString()},
                         {"title_ch", title.toStdString()},
                         {"title_en", ""}});
                ++i;
            }
        }
        Json data{{"list", list}, {"page_index", 1}, {"page_size", page_size}, {"total_hits", total}};
        Answer answer = json_answer(Json{{"data", data}, {"error", ""}, {"success", 1}});
        // The answer is complete before it is cut, so the garbage is the start of a real reply.
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

}  // namespace

// The handlers keep a reference to ctx and run on the server's worker threads, so ctx must outlive
// the server and several requests may use it at once.
void register_news_routes(httplib::Server& server, SimContext& ctx)
{
    server.Get("/PC_HSF10/NewsBulletin/PageAjax",
               [&ctx](const httplib::Request& req, httplib::Response& res) { news(ctx, req, res); });
    server.Get("/api/security/ann",
               [&ctx](const httplib::Request& req, httplib::Response& res) { announcements(ctx, req, res); });
}

}  // namespace zorvane::sim
