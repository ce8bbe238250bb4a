// Eastmoney's push hosts: intraday minutes (trends2), the quote with valuation figures
// (stock/get), quotes and fund flow (ulist.np/get) and daily klines (kline/get). Each route is served
// at the root and under /em-delay, /em-history and /em-live, so each host role of the
// program can be pointed at its own base address and failed on its own.

#include "company.h"
#include "indices.h"
#include "sim_context.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <httplib.h>

namespace zorvane::sim {
namespace {

// Optional as a whole, so that one pattern serves the root and the prefixed paths. The captured
// group is the host role.
const char* const HOST_PREFIX = R"((?:/em-(delay|history|live))?)";

// A null in data is how the routes below report a security they do not know; the other fields are
// constant.
Json envelope(const Json& data)
{
    return Json{{"rc", 0}, {"rt", 4}, {"svr", 181735153}, {"lt", 1}, {"full", 1}, {"dlmkts", ""}, {"data", data}};
}

// Targets of a family on one host: "trends2_delay", "trends2", "em_delay".
std::vector<std::string> targets_for(const httplib::Request& req, const std::string& family)
{
    const std::string role = host_role(req);
    // A request at the root has no role, so the switches of a single host leave it alone.
    if (role.empty())
        return {family};
    // Runs from the narrowest target to the widest: one family on one host, the family on all
    // hosts, then the whole host.
    return {family + "_" + role, family, "em_" + role};
}

QString trends_line(const QDate& date, const MinuteEntry& e)
{
    // The close comes before the high and low. Volume turns from shares into lots of 100, rounded
    // down: 12345 shares give 123. Each arg call fills the lowest places still open, so the order
    // of the calls matters.
    return QStringLiteral("%1 %2,%3,%4,%5,%6,%7,%8,%9")
        .arg(date.toString(Qt::ISODate), e.time, fixed(e.open, 2), fixed(e.close, 2), fixed(e.high, 2), fixed(e.low, 2))
        .arg(e.volume / 100)
        .arg(fixed(e.amount, 2), fixed(e.average, 3));
}

void trends2(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const StockInfo* stock = ctx.market.find_secid(param(req, "secid"));
    // The lambda refers to locals of this function, so serve must run it before returning. An
    // unknown stock and the Empty variant get the same answer.
    serve(ctx, res, targets_for(req, "trends2"), [&](Variant variant) {
        if (!stock || variant == Variant::Empty)
            return json_answer(envelope(nullptr));
        const QDateTime now = ctx.clock.now();
        const Snapshot s = ctx.market.chart(*stock, now);
        Json trends = Json::array();
        for (const MinuteEntry& e : s.minutes)
            trends.push_back(trends_line(s.date, e).toStdString());
        const QString d = s.date.toString(QStringLiteral("yyyyMMdd"));
        const auto period = [&d](const char* b, const char* e) {
            Json p = Json::object();
            // Joins date and time into one number: 20260930 and "0930" give 202609300930, too
            // large for 32 bits.
            p["b"] = (d + QString::fromLatin1(b)).toLongLong();
            p["e"] = (d + QString::fromLatin1(e)).toLongLong();
            return p;
        };
        Json trade_periods = Json::object();
        trade_periods["pre"] = period("0915", "0930");
        trade_periods["after"] = period("1500", "1530");
        // Two sessions with the lunch break between them; the times before and after trading stand
        // under their own keys.
        trade_periods["periods"] = Json::array({period("0930", "1130"), period("1300", "1500")});
        Json data{{"code", stock->code.toStdString()},
                  {"market", stock->is_shanghai() ? 1 : 0},
                  {"type", stock->is_shanghai() ? 2 : 6},
                  {"status", 0},
                  {"name", stock->name.toStdString()},
                  {"decimal", 2},
                  {"preSettlement", 0.0},
                  {"preClose", s.prev_close},
                  {"beticks", "33300|34200|54000|34200|41400|46800|54000"},
                  {"trendsTotal", 241},
                  {"time", now.toSecsSinceEpoch()},
                  {"kind", 1},
                  {"prePrice", s.prev_close},
                  {"tradePeriods", trade_periods},
                  {"trends", trends}};
        Answer answer = json_answer(envelope(data));
        // The complete answer is built first and then cut, so the garbage starts like a real
        // reply.
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

// The quote fields of Eastmoney (decimal form, fltt=2) that the simulator can tell.
Json quote_fields(const StockInfo& stock, const Snapshot& s)
{
    // Valued at mark() and not at the last price, which can still be zero during the call auction.
    const Valuation v = valuation(stock, s.mark());
    const double float_shares = stock.total_shares * stock.float_ratio;
    // A price that does not exist yet is shown as a dash in place of a number, so these fields can
    // change type during the day.
    const auto or_dash = [](double value) { return value > 0 ? Json(value) : Json("-"); };
    // f47 is in lots while f168, the turnover in percent, is worked out from shares: 5 million
    // traded of 200 million floating give 2.5.
    return Json{{"f43", or_dash(s.price)},
                {"f44", or_dash(s.high)},
                {"f45", or_dash(s.low)},
                {"f46", or_dash(s.open)},
                {"f47", s.volume / 100},
                {"f48", s.amount},
                {"f57", stock.code.toStdString()},
                {"f58", stock.name.toStdString()},
                {"f60", s.prev_close},
                {"f86", QDateTime(s.date, s.time).toSecsSinceEpoch()},
                {"f116", std::round(v.total_mv)},
                {"f117", std::round(v.float_mv)},
                {"f162", v.pe_ttm},
                {"f163", v.pe_static},
                {"f167", v.pb},
                {"f168", round2(double(s.volume) / float_shares * 100.0)},
                {"f169", round2(s.mark() - s.prev_close)},
                {"f170", s.change_pct()}};
}

// Only the requested fields, as the live service answers ("data":{} without any).
Json pick_fields(const Json& all, const QString& fields)
{
    // Starts as an object because an untouched Json would be written as null, not {}.
    Json out = Json::object();
    for (const QString& f : fields.split(u',', Qt::SkipEmptyParts)) {
        // Names the simulator does not have are passed over without an error, so the reply can
        // hold fewer fields than were requested.
        const auto it = all.find(f.trimmed().toStdString());
        if (it != all.end())
            out[it.key()] = *it;
    }
    return out;
}

void stock_get(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const StockInfo* stock = ctx.market.find_secid(param(req, "secid"));
    const QString fields = param(req, "fields");
    // Has its own failure family, so valuation can fail while the minutes and the lists go on
    // working.
    serve(ctx, res, targets_for(req, "em_valuation"), [&](Variant variant) {
        if (!stock || variant == Variant::Empty)
            return json_answer(envelope(nullptr));
        const Snapshot s = ctx.market.quote(*stock, ctx.clock.now());
        Answer answer = json_answer(envelope(pick_fields(quote_fields(*stock, s), fields)));
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

// An index in the list: the quote fields only (levels in points, volume in lots).
Json index_list_fields(const IndexInfo& index, const Snapshot& s)
{
    const auto or_dash = [](double value) { return value > 0 ? Json(round2(value)) : Json("-"); };
    // Change and change percent turn into dashes together with the price, since without a price
    // they would be measured from zero.
    return Json{{"f2", or_dash(s.price)},
                {"f3", s.price > 0 ? Json(s.change_pct()) : Json("-")},
                {"f4", s.price > 0 ? Json(round2(s.price - s.prev_close)) : Json("-")},
                {"f5", s.volume / 100},
                {"f6", s.amount},
                {"f12", index.code().toStdString()},
                {"f13", index.is_shanghai() ? 1 : 0},
                {"f14", index.name.toStdString()},
                {"f15", or_dash(s.high)},
                {"f16", or_dash(s.low)},
                {"f17", or_dash(s.open)},
                {"f18", s.prev_close},
                {"f124", QDateTime(s.date, s.time).toSecsSinceEpoch()}};
}

// The list serves two kinds of request: fund flow (f62 and its kin) and plain quotes.
bool asks_fund_flow(const QString& fields)
{
    // Compares whole names after splitting; a search in the raw text would also find f62 inside a
    // longer name such as f620.
    return fields.split(u',', Qt::SkipEmptyParts).contains(QStringLiteral("f62"));
}

void quote_list(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const QStringList secids = param(req, "secids").split(u',', Qt::SkipEmptyParts);
    const QString fields = param(req, "fields");
    const bool wants_fund_flow = asks_fund_flow(fields);
    // The requested fields decide the failure family, so fund flow and quotes can fail separately
    // although they share one route.
    serve(ctx, res, targets_for(req, wants_fund_flow ? "em_fundflow" : "em_quote"), [&](Variant variant) {
        // Read once for the whole list, so that all entries show the same moment.
        const QDateTime now = ctx.clock.now();
        Json diff = Json::array();
        for (const QString& secid : secids) {
            if (variant == Variant::Empty)
                continue;
            // 1.000001 is the Shanghai index; the stock 000001 is 0.000001. The simulated
            // indices have no fund flow.
            if (const IndexInfo* index = find_index_secid(secid); index && !wants_fund_flow) {
                // The continue keeps an index from being looked up as a stock as well. When fund
                // flow is asked for, the branch is skipped and the identifier goes on to the stock
                // lookup.
                diff.push_back(pick_fields(index_list_fields(*index, index_quote(ctx.market, *index, now)), fields));
                continue;
            }
            const StockInfo* stock = ctx.market.find_secid(secid.trimmed());
            // An unknown identifier is left out without an error, so the entries need not line up
            // with the request.
            if (!stock)
                continue;
            const Snapshot s = ctx.market.quote(*stock, now);
            Json all = quote_fields(*stock, s);
            // During the call auction the list shows the indicative match as the price.
            const double shown = s.price > 0 ? s.price : s.bid;
            // With no price yet and a bid of 10.25, f2 shows 10.25 while f43 remains a dash.
            all["f2"] = shown > 0 ? Json(shown) : Json("-");
            // The list names the same values by other numbers than the single quote does; copying
            // them keeps the two forms equal. The copies need quote_fields to have filled the
            // sources first.
            all["f3"] = all["f170"];
            all["f5"] = all["f47"];
            all["f6"] = all["f48"];
            all["f12"] = all["f57"];
            all["f13"] = stock->is_shanghai() ? 1 : 0;
            all["f14"] = all["f58"];
            all["f15"] = all["f44"];
            all["f16"] = all["f45"];
            all["f17"] = all["f46"];
            all["f18"] = all["f60"];
            all["f124"] = all["f86"];
            const FundFlow f = fund_flow(ctx.seed, *stock, s);
            // Share of the day's turnover in percent: 3 million of 60 million give 5. Before the
            // first trade the amount is zero and the share is given as 0.
            const auto pct = [&s](double v) { return s.amount > 0 ? round2(v / s.amount * 100.0) : 0.0; };
            all["f62"] = f.main;
            all["f184"] = pct(f.main);
            all["f66"] = f.super;
            all["f69"] = pct(f.super);
            all["f72"] = f.big;
            all["f75"] = pct(f.big);
            all["f78"] = f.mid;
            all["f81"] = pct(f.mid);
            all["f84"] = f.small;
            all["f87"] = pct(f.small);
            diff.push_back(pick_fields(all, fields));
        }
        // Tells two cases apart: when no identifier was found, data is null, while the Empty
        // variant sends a list with a total of 0.
        if (diff.empty() && variant != Variant::Empty)
            return json_answer(envelope(nullptr));
        Answer answer = json_answer(envelope(Json{{"total", diff.size()}, {"diff", diff}}));
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

void kline(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const StockInfo* stock = ctx.market.find_secid(param(req, "secid"));
    // Without lmt the count is 120. Text that is not a number converts to 0 and is raised to 1,
    // and 5000 is cut to 1000.
    const int count = std::clamp(param(req, "lmt").isEmpty() ? 120 : param(req, "lmt").toInt(), 1, 1000);
    serve(ctx, res, targets_for(req, "em_kline"), [&](Variant variant) {
        if (!stock)
            return json_answer(envelope(nullptr));
        // One bar more than requested, since each line needs the close of the day before. The loop
        // starts at 1, so the extra bar gives no line of its own.
        const std::vector<DailyBar> bars = ctx.market.daily_bars(*stock, ctx.clock.now(), count + 1);
        const double float_shares = stock->total_shares * stock->float_ratio;
        Json klines = Json::array();
        // The Empty variant is tested in the loop condition: no lines are written, but the name,
        // code and other fields remain.
        for (size_t i = 1; i < bars.size() && variant != Variant::Empty; ++i) {
            const DailyBar& b = bars[i];
            const double prev = bars[i - 1].close;
            // After date, prices, lots and amount come amplitude, change percent, change and
            // turnover. With a previous close of 10.00, a high of 10.50, a low of 9.90 and a close
            // of 10.20 they begin 6.00, 2.00, 0.20.
            klines.push_back(QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11")
                                 .arg(b.date.toString(Qt::ISODate), fixed(b.open, 2), fixed(b.close, 2),
                                      fixed(b.high, 2), fixed(b.low, 2))
                                 .arg(b.volume / 100)
                                 .arg(fixed(b.amount, 2), fixed((b.high - b.low) / prev * 100.0, 2),
                                      fixed((b.close - prev) / prev * 100.0, 2), fixed(b.close - prev, 2),
                                      fixed(double(b.volume) / float_shares * 100.0, 2))
                                 .toStdString());
        }
        // preKPrice is the close of the extra bar, the day before the first line, so a reader can
        // work out the first change.
        Json data{{"code", stock->code.toStdString()},
                  {"market", stock->is_shanghai() ? 1 : 0},
                  {"name", stock->name.toStdString()},
                  {"decimal", 2},
                  {"dktotal", Market::trading_index(ctx.clock.now().date())},
                  {"preKPrice", bars.front().close},
                  {"klines", klines}};
        Answer answer = json_answer(envelope(data));
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

void on(httplib::Server& server, SimContext& ctx, const std::string& path,
        void (*handler)(SimContext&, const httplib::Request&, httplib::Response&))
{
    // The handler is a plain function pointer and is copied, while ctx is held by reference and
    // must outlive the server.
    server.Get(HOST_PREFIX + path,
               [&ctx, handler](const httplib::Request& req, httplib::Response& res) { handler(ctx, req, res); });
}

}  // namespace

void register_eastmoney_routes(httplib::Server& server, SimContext& ctx)
{
    // Paths are joined to the prefix pattern and matched as regular expressions, so special
    // characters in a new path need care.
    on(server, ctx, "/api/qt/stock/trends2/get", trends2);
    on(server, ctx, "/api/qt/stock/get", stock_get);
    on(server, ctx, "/api/qt/ulist.np/get", quote_list);
    on(server, ctx, "/api/qt/stock/kline/get", kline);
}

}  // namespace zorvane::sim
