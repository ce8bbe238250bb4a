// Tencent: the "~"-separated quote (/q=...), the minute service and forward-adjusted
// daily klines.

#include "company.h"
#include "indices.h"
#include "sim_context.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <httplib.h>

namespace zorvane::sim {
namespace {

constexpr int TENCENT_FIELDS = 88;

// The quote in Tencent's layout (88 fields). The ones a reader relies on: 3 price,
// 4 previous close, 5 open, 6 volume (lots), 31/32 change and percent, 33/34 high and
// low, 38 turnover, 39 PE (TTM), 44/45 float and total market value (100 million yuan),
// 46 PB.
QStringList tencent_fields(const StockInfo& stock, const Snapshot& s)
{
    // Every slot starts empty, and those not assigned below stay in the answer as empty text
    // between separators, which keeps the later positions right.
    QStringList f(TENCENT_FIELDS);
    const double price = s.mark();
    const Valuation v = valuation(stock, price);
    // Integer division drops a partial lot: 1234 shares become 12 lots.
    const qint64 lots = s.volume / 100;
    const double float_shares = stock.total_shares * stock.float_ratio;
    f[0] = stock.is_shanghai() ? QStringLiteral("1") : QStringLiteral("51");
    f[1] = stock.name;
    f[2] = stock.code;
    f[3] = fixed(price, 2);
    f[4] = fixed(s.prev_close, 2);
    f[5] = fixed(s.open, 2);
    f[6] = QString::number(lots);
    // Splits the volume into two parts. The second is the remainder rather than its own
    // percentage, so both always add up to the total: 101 lots give 52 and 49.
    f[7] = QString::number(lots * 52 / 100);
    f[8] = QString::number(lots - lots * 52 / 100);
    for (int i = 0; i < 5; ++i) {
        const bool bid = s.bid > 0;
        const bool ask = s.ask > 0;
        // Bid levels fill 9 to 18 and ask levels 19 to 28, each as price, then volume. A side
        // without a price is written as zeros throughout.
        f[9 + 2 * i] = fixed(bid ? round2(s.bid - 0.01 * i) : 0.0, 2);
        // Shares become lots before scaling, so fractions are lost in lots: 1300 shares are 13
        // lots, and level 1 gives 13 * 3 / 2 = 19.
        f[10 + 2 * i] = QString::number(bid ? s.bid_volume / 100 * (i + 2) / 2 : 0);
        // Ask prices stop at the upper limit, so the deeper levels may repeat it.
        f[19 + 2 * i] = fixed(ask ? std::min(round2(s.ask + 0.01 * i), s.limit_up) : 0.0, 2);
        f[20 + 2 * i] = QString::number(ask ? s.ask_volume / 100 * (i + 3) / 3 : 0);
    }
    f[30] = QDateTime(s.date, s.time).toString(QStringLiteral("yyyyMMddHHmmss"));
    f[31] = fixed(price - s.prev_close, 2);
    f[32] = fixed(s.change_pct(), 2);
    // Without a high or low yet, the price stands in, so both fields agree with the price shown.
    f[33] = f[41] = fixed(s.high > 0 ? s.high : price, 2);
    f[34] = f[42] = fixed(s.low > 0 ? s.low : price, 2);
    f[35] = QStringLiteral("%1/%2/%3").arg(fixed(price, 2)).arg(lots).arg(qint64(std::round(s.amount)));
    f[36] = QString::number(lots);
    f[37] = QString::number(qint64(std::round(s.amount / 10000.0)));
    // Both figures are in shares, not lots: 2 million traded out of 400 million floating gives
    // 0.50 percent.
    f[38] = fixed(double(s.volume) / float_shares * 100.0, 2);
    f[39] = fixed(v.pe_ttm, 2);
    // The day's range as a percentage of the previous close: 10.50 to 10.00 on a close of 10.00 is
    // 5.00. The check avoids dividing by zero.
    f[43] = fixed(s.prev_close > 0 && s.high > 0 ? (s.high - s.low) / s.prev_close * 100.0 : 0.0, 2);
    f[44] = fixed(v.float_mv / 1e8, 2);
    f[45] = fixed(v.total_mv / 1e8, 2);
    f[46] = fixed(v.pb, 2);
    f[47] = fixed(s.limit_up, 2);
    f[48] = fixed(s.limit_down, 2);
    f[49] = QStringLiteral("1.00");
    f[50] = QStringLiteral("0");
    // The average traded price, in yuan per share; with no volume the current price replaces the
    // division.
    f[51] = fixed(s.volume > 0 ? s.amount / double(s.volume) : price, 2);
    f[52] = fixed(v.pe_ttm * 0.97, 2);
    f[53] = fixed(v.pe_static, 2);
    f[56] = QStringLiteral("0.00");
    f[57] = fixed(s.amount / 10000.0, 4);
    f[58] = fixed(0.0, 4);
    f[59] = QStringLiteral("0");
    f[60] = QStringLiteral("   A");
    f[61] = QStringLiteral("GP-A");
    f[72] = QString::number(qint64(stock.total_shares));
    f[73] = QString::number(qint64(float_shares));
    f[82] = QStringLiteral("CNY");
    f[83] = QStringLiteral("0");
    return f;
}

// An index in the same layout: the level in 2 decimals, the volume in lots, no bid or
// ask ("0.00~0"), no limits (-1), "ZS" for the kind, and the figures of a share
// (PE, PB, market value) left out.
QStringList tencent_index_fields(const IndexInfo& index, const Snapshot& s)
{
    QStringList f(TENCENT_FIELDS);
    const qint64 lots = s.volume / 100;
    const double price = s.price;
    // Beijing is tested before the fallback, which covers every remaining market.
    f[0] = index.is_shanghai()              ? QStringLiteral("1")
           : index.market_prefix() == u"bj" ? QStringLiteral("62")
                                            : QStringLiteral("51");
    f[1] = index.name;
    f[2] = index.code();
    f[3] = fixed(price, 2);
    f[4] = fixed(s.prev_close, 2);
    f[5] = fixed(s.open, 2);
    f[6] = QString::number(lots);
    f[7] = f[8] = QStringLiteral("0");
    for (int i = 0; i < 5; ++i) {
        f[9 + 2 * i] = f[19 + 2 * i] = QStringLiteral("0.00");
        f[10 + 2 * i] = f[20 + 2 * i] = QStringLiteral("0");
    }
    f[30] = QDateTime(s.date, s.time).toString(QStringLiteral("yyyyMMddHHmmss"));
    // Without a level yet, the change is written as 0; subtracting would show a loss of the whole
    // previous close.
    f[31] = fixed(price > 0 ? price - s.prev_close : 0.0, 2);
    f[32] = fixed(price > 0 ? s.change_pct() : 0.0, 2);
    // Unlike for a share, a missing high or low stays 0.00 here.
    f[33] = f[41] = fixed(s.high, 2);
    f[34] = f[42] = fixed(s.low, 2);
    f[35] = QStringLiteral("%1/%2/%3").arg(fixed(price, 2)).arg(lots).arg(qint64(std::round(s.amount)));
    f[36] = QString::number(lots);
    f[37] = QString::number(qint64(std::round(s.amount / 10000.0)));
    f[43] = fixed(s.prev_close > 0 && s.high > 0 ? (s.high - s.low) / s.prev_close * 100.0 : 0.0, 2);
    f[46] = QStringLiteral("0.00");
    f[47] = f[48] = QStringLiteral("-1");
    f[50] = QStringLiteral("0");
    // The level itself is written, because an index's amount divided by its volume is a share
    // price and not on the index's scale.
    f[51] = fixed(price, 2);
    f[57] = fixed(s.amount / 10000.0, 4);
    f[58] = fixed(0.0, 4);
    f[59] = QStringLiteral("0");
    f[60] = QStringLiteral(" ");
    f[61] = QStringLiteral("ZS");
    f[82] = QStringLiteral("CNY");
    f[83] = QStringLiteral("0");
    return f;
}

// Answers each symbol in request order. One that is neither index nor stock gives a fixed no-match
// line that does not name it, so a reader cannot tell from that line which symbol failed. The
// Empty variant writes that line for every symbol.
void quotes(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const QStringList symbols = QString::fromStdString(std::string(req.matches[1])).split(u',', Qt::SkipEmptyParts);
    serve(ctx, res, {"tencent_quote"}, [&](Variant variant) {
        const QDateTime now = ctx.clock.now();
        QString text;
        for (const QString& symbol : symbols) {
            // An index symbol (sh000001) is the index, never the stock of the same code.
            const IndexInfo* index = find_index(symbol);
            const StockInfo* stock = index ? nullptr : ctx.market.find_symbol(symbol);
            if ((!index && !stock) || variant == Variant::Empty) {
                text += QStringLiteral("v_pv_none_match=\"1\";\n");
                continue;
            }
            QStringList f = index ? tencent_index_fields(*index, index_quote(ctx.market, *index, now))
                                  : tencent_fields(*stock, ctx.market.quote(*stock, now));
            // Fields 0 to 29 remain, so price and depth are still readable, while the time,
            // change, high, low and everything after them are gone.
            if (variant == Variant::Garbage)
                f = f.mid(0, 30);
            text += QStringLiteral("v_%1=\"%2\";\n").arg(symbol, f.join(u'~'));
        }
        return gbk_answer(text);
    });
}

// Builds the minute rows and a quote from a single chart snapshot. Only stocks are looked up here,
// without the index lookup that quotes does. An unknown symbol still gets a well-formed answer
// under its own name, with no rows and an empty quote object.
void minutes(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const QString symbol = param(req, "code");
    const StockInfo* stock = ctx.market.find_symbol(symbol);
    serve(ctx, res, {"tencent_minute"}, [&](Variant variant) {
        const QDateTime now = ctx.clock.now();
        Json rows = Json::array();
        Json qt = Json::object();
        // The simulated day is only the default; a found stock replaces it with the date of its
        // chart.
        QString date = now.date().toString(QStringLiteral("yyyyMMdd"));
        if (stock && variant != Variant::Empty) {
            const Snapshot s = ctx.market.chart(*stock, now);
            date = s.date.toString(QStringLiteral("yyyyMMdd"));
            qint64 volume = 0;
            double amount = 0.0;
            for (const MinuteEntry& e : s.minutes) {
                // Totals grow before the time check, so entries ahead of 09:30 count in the first
                // row. With 500 shares at 09:25 and 1000 at 09:30, the 09:30 row shows 15 lots.
                // The text comparison relies on zero-padded times.
                volume += e.volume;
                amount += e.amount;
                // The service starts at the open; volume and amount are running totals.
                if (e.time < QStringLiteral("09:30"))
                    continue;
                // A row is time without colon, price, total lots and total amount, such as "0930
                // 10.50 15 15750.00".
                rows.push_back(QStringLiteral("%1 %2 %3 %4")
                                   .arg(QString(e.time).remove(u':'), fixed(e.close, 2))
                                   .arg(volume / 100)
                                   .arg(fixed(amount, 2))
                                   .toStdString());
            }
            Json fields = Json::array();
            // The quote comes from the same snapshot as the rows, so the two describe one moment.
            for (const QString& f : tencent_fields(*stock, s))
                fields.push_back(f.toStdString());
            qt[symbol.toStdString()] = fields;
        }
        Json node = Json::object();
        node["data"] = Json{{"data", rows}, {"date", date.toStdString()}};
        node["qt"] = qt;
        Json data = Json::object();
        data[symbol.toStdString()] = node;
        Answer answer = json_answer(Json{{"code", 0}, {"msg", ""}, {"data", data}});
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

void kline(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    // param=sh600519,day,,,120,qfq
    const QStringList parts = param(req, "param").split(u',');
    // A missing part reads as empty text, so a short parameter list gives a count of 1 and no
    // adjustment. Parts 1 to 3, the period and the date range, are not read.
    const QString symbol = parts.value(0);
    const int count = std::clamp(parts.value(4).toInt(), 1, 2000);
    const QString adjust = parts.value(5);
    const StockInfo* stock = ctx.market.find_symbol(symbol);
    serve(ctx, res, {"tencent_kline"}, [&](Variant variant) {
        Json rows = Json::array();
        Json node = Json::object();
        if (stock && variant != Variant::Empty) {
            // One bar more than requested is fetched. The oldest is not listed: its close becomes
            // "prec", the close before the first row, which is why the loop starts at 1.
            const std::vector<DailyBar> bars = ctx.market.daily_bars(*stock, ctx.clock.now(), count + 1);
            for (size_t i = 1; i < bars.size(); ++i) {
                const DailyBar& b = bars[i];
                // Close comes before high and low in these rows, and readers go by position. The
                // volume is in lots with the fraction kept: 123456 shares give "1234.560".
                rows.push_back(
                    Json::array({b.date.toString(Qt::ISODate).toStdString(), fixed(b.open, 3).toStdString(),
                                 fixed(b.close, 3).toStdString(), fixed(b.high, 3).toStdString(),
                                 fixed(b.low, 3).toStdString(), fixed(double(b.volume) / 100.0, 3).toStdString()}));
            }
            node["prec"] = fixed(bars.front().close, 2).toStdString();
        }
        // The adjustment only chooses the key the rows appear under; the prices are the same bars
        // in each case.
        node[adjust == u"qfq" ? "qfqday" : adjust == u"hfq" ? "hfqday" : "day"] = rows;
        node["qt"] = Json::object();
        node["version"] = "12";
        Json data = Json::object();
        data[symbol.toStdString()] = node;
        Answer answer = json_answer(Json{{"code", 0}, {"msg", ""}, {"data", data}});
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

}  // namespace

// The handlers hold ctx by reference, so it has to live as long as the server may call them. The
// group in the /q= pattern supplies the symbol list that quotes reads; the other two routes take
// query parameters.
void register_tencent_routes(httplib::Server& server, SimContext& ctx)
{
    server.Get(R"(/q=(.*))", [&ctx](const httplib::Request& req, httplib::Response& res) { quotes(ctx, req, res); });
    server.Get("/appstock/app/minute/query",
               [&ctx](const httplib::Request& req, httplib::Response& res) { minutes(ctx, req, res); });
    server.Get("/appstock/app/fqkline/get",
               [&ctx](const httplib::Request& req, httplib::Response& res) { kline(ctx, req, res); });
}

}  // namespace zorvane::sim
