// Sina: real-time quotes (/list=...), the stock lookup (/suggest/...) and daily klines.

#include "indices.h"
#include "sim_context.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <httplib.h>

namespace zorvane::sim {
namespace {

QString price3(double value)
{
    return fixed(value, 3);
}

// The 33 fields of a Sina quote: name, open, previous close, price, high, low, bid, ask,
// volume (shares), amount, five bid levels and five ask levels (volume, price), date,
// time and a status field.
QStringList sina_fields(const StockInfo& stock, const Snapshot& s)
{
    QStringList f{stock.name,    price3(s.open), price3(s.prev_close), price3(s.price),           price3(s.high),
                  price3(s.low), price3(s.bid),  price3(s.ask),        QString::number(s.volume), fixed(s.amount, 3)};
    // Appends one depth level as volume, then price. A price of 0 or less forces the volume to 0
    // too, so an absent level never shows a quantity.
    const auto level = [&f](qint64 volume, double price) {
        f << QString::number(price > 0 ? volume : 0) << price3(std::max(price, 0.0));
    };
    if (s.phase == Phase::Auction) {
        // The auction shows its indicative match on both sides and nothing deeper.
        level(s.bid_volume, s.bid);
        for (int i = 1; i < 5; ++i)
            level(0, 0.0);
        level(s.bid_volume, s.ask);
        for (int i = 1; i < 5; ++i)
            level(0, 0.0);
    } else {
        // The quantity grows with depth and is rounded down to whole lots of 100 shares. With a
        // bid volume of 1300, level 0 gives 1300 and level 1 gives 1300 * 3 / 2 = 1950, written as
        // 1900. Each level is one cent lower.
        for (int i = 0; i < 5; ++i)
            level(s.bid > 0 ? s.bid_volume * (i + 2) / 2 / 100 * 100 : 0, s.bid > 0 ? round2(s.bid - 0.01 * i) : 0.0);
        // Asks step up by one cent but stop at the upper limit, so levels beyond it repeat the
        // limit price. A volume of 1300 gives 1733 at level 1, written as 1700.
        for (int i = 0; i < 5; ++i)
            level(s.ask > 0 ? s.ask_volume * (i + 3) / 3 / 100 * 100 : 0,
                  s.ask > 0 ? std::min(round2(s.ask + 0.01 * i), s.limit_up) : 0.0);
    }
    f << s.date.toString(QStringLiteral("yyyy-MM-dd")) << s.time.toString(QStringLiteral("HH:mm:ss"))
      << QStringLiteral("00");
    return f;
}

// An index line: the same 33 fields without bid, ask or depth. Shanghai writes the
// level with four decimals, the volume in lots, zeros as "0" and a trailing comma;
// Shenzhen (and Beijing) three decimals, the volume in shares and zeros as "0.000".
QStringList sina_index_fields(const IndexInfo& index, const Snapshot& s)
{
    const bool shanghai = index.is_shanghai();
    const int decimals = shanghai ? 4 : 3;
    const QString zero_price = shanghai ? QStringLiteral("0") : QStringLiteral("0.000");
    const auto level = [decimals](double value) { return fixed(value, decimals); };
    QStringList f{index.name,
                  level(s.open),
                  level(s.prev_close),
                  level(s.price),
                  level(s.high),
                  level(s.low),
                  zero_price,
                  zero_price,
                  QString::number(shanghai ? s.volume / 100 : s.volume),
                  shanghai ? QString::number(qint64(std::llround(s.amount))) : fixed(s.amount, 3)};
    // Ten empty pairs stand for five bid and five ask levels: 10 leading fields, 20 here and 3
    // closing ones make 33.
    for (int i = 0; i < 10; ++i)
        f << QStringLiteral("0") << zero_price;
    f << s.date.toString(QStringLiteral("yyyy-MM-dd")) << s.time.toString(QStringLiteral("HH:mm:ss"))
      << QStringLiteral("00");
    // An empty last element makes the later join end in a comma.
    if (shanghai)
        f << QString();
    return f;
}

// Writes one line per accepted symbol, in request order. An unknown symbol still gets its line,
// with nothing between the quotes, and the Empty variant gives every accepted symbol that same
// form.
void quotes(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    // The symbol is echoed into a variable name, so an entry with other characters, such as
    // "sh-1", is skipped without a line.
    static const QRegularExpression word(QStringLiteral("^\\w+$"));
    const QStringList symbols = QString::fromStdString(std::string(req.matches[1])).split(u',', Qt::SkipEmptyParts);
    serve(ctx, res, {"sina_quote"}, [&](Variant variant) {
        // The clock is read once, so all lines of an answer describe the same moment.
        const QDateTime now = ctx.clock.now();
        QString text;
        for (const QString& symbol : symbols) {
            if (!word.match(symbol).hasMatch())
                continue;
            // An index symbol (sh000001) is the index, never the stock of the same code.
            const IndexInfo* index = find_index(symbol);
            const StockInfo* stock = index ? nullptr : ctx.market.find_symbol(symbol);
            QString payload;
            if ((index || stock) && variant != Variant::Empty) {
                QStringList f = index ? sina_index_fields(*index, index_quote(ctx.market, *index, now))
                                      : sina_fields(*stock, ctx.market.quote(*stock, now));
                // The first 20 fields end exactly after the five bid levels; the asks, date, time
                // and status are lost.
                if (variant == Variant::Garbage)
                    f = f.mid(0, 20);
                payload = f.join(u',');
            }
            text += QStringLiteral("var hq_str_%1=\"%2\";\n").arg(symbol, payload);
        }
        return gbk_answer(text);
    });
}

// The match on "ST" is case-sensitive and applies anywhere in the name, so callers pass upper-case
// text.
QString without_risk_marks(QString name)
{
    return name.remove(u'*').remove(QStringLiteral("ST")).remove(u' ');
}

// Expects a key already normalized and lower-cased, as suggest prepares it. The name is folded the
// same way, so full-width letters match plain ones. Codes and names match anywhere, initials only
// from their start, and the symbol only as a whole.
bool matches_stock(const StockInfo& s, const QString& key)
{
    const QString name = s.name.normalized(QString::NormalizationForm_KC).toLower();
    return s.code.contains(key) || s.initials.startsWith(key) || name.contains(key) ||
           without_risk_marks(name.toUpper()).toLower().contains(key) || s.symbol() == key;
}

// Builds twelve comma-separated columns, with the name in the fifth and again in the seventh.
// Empty columns are kept because position alone tells a reader what a column is.
QString record(const QString& key, const QString& type, const QString& code, const QString& symbol, const QString& name)
{
    return QStringList{key, type, code, symbol, name, {}, name, QStringLiteral("99"), QStringLiteral("1"), {}, {}, {}}
        .join(u',');
}

void suggest(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    // The parameters travel inside the path: /suggest/type=11&key=%E8%8C%85%E5%8F%B0
    const std::string path = raw_path(req);
    QString key;
    // The 9 is the length of "/suggest/". The split happens before decoding, so an encoded "%26"
    // inside the key does not break it apart. If key= occurs twice, the last one counts.
    for (const QString& part : QString::fromStdString(path.substr(path.find("/suggest/") + 9)).split(u'&')) {
        if (part.startsWith(QStringLiteral("key=")))
            key = QUrl::fromPercentEncoding(part.mid(4).toUtf8());
    }
    // These characters separate columns and records or close the string in the answer, and the key
    // is echoed in each record.
    key.remove(QRegularExpression(QStringLiteral("[,;\"]")));
    // Matching uses this folded form, while the records echo the key with its original case and
    // spacing.
    const QString wanted = key.trimmed().normalized(QString::NormalizationForm_KC).toLower();

    serve(ctx, res, {"suggest"}, [&](Variant variant) {
        QStringList records;
        // A blank key must stop here, because every name contains the empty string and all stocks
        // would match.
        if (!wanted.isEmpty() && variant != Variant::Empty) {
            std::vector<const StockInfo*> hits;
            for (const StockInfo& s : ctx.market.stocks()) {
                if (matches_stock(s, wanted))
                    hits.push_back(&s);
            }
            // An exact code comes first, as the live service lists it.
            std::stable_partition(hits.begin(), hits.end(), [&](const StockInfo* s) { return s->code == wanted; });
            for (const StockInfo* s : hits)
                records << record(key, QStringLiteral("11"), s->code, s->symbol(), s->name);
            // Funds and Hong Kong shares turn up among the A-shares.
            int at = records.isEmpty() ? 0 : 1;
            // With stock hits, insertion starts at position 1, so the best hit stays first and
            // these entries push the remaining stocks back. A code prefix counts from three
            // characters on; "51" is compared with names only.
            for (const OtherSecurity& o : other_securities()) {
                const QString name = QString::fromUtf8(o.name);
                const QString code = QString::fromUtf8(o.code);
                if (name.toLower().contains(wanted) || (wanted.size() >= 3 && code.startsWith(wanted)))
                    records.insert(at++,
                                   record(key, QString::fromUtf8(o.type), code, QString::fromUtf8(o.symbol), name));
            }
            // The limit applies after merging, so the tail goes first: 12 stocks and 2 other
            // entries lose the last four stocks.
            while (records.size() > 10)
                records.removeLast();
            if (variant == Variant::Garbage) {
                // Only key, type and code survive, which leaves a record without symbol or name.
                for (QString& r : records)
                    r = r.section(u',', 0, 2);
            }
        }
        return gbk_answer(QStringLiteral("var suggestvalue=\"%1\";\n").arg(records.join(u';')));
    });
}

void kline(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const StockInfo* stock = ctx.market.find_symbol(param(req, "symbol"));
    // A missing or non-numeric length converts to 0 and is raised to 1; 5000 is lowered to 1023.
    const int count = std::clamp(param(req, "datalen").toInt(), 1, 1023);
    QList<int> averages;
    for (const QString& n : param(req, "ma").split(u',', Qt::SkipEmptyParts)) {
        if (n.toInt() > 0)
            averages << n.toInt();
    }
    serve(ctx, res, {"sina_kline"}, [&](Variant variant) {
        if (!stock || variant == Variant::Empty)
            return Answer{"null", "application/json; charset=utf-8"};
        // As many extra bars as the longest average needs are requested before the visible range.
        // For 30 rows with averages over 5 and 10 days that is 40 bars.
        const int longest = averages.isEmpty() ? 0 : *std::max_element(averages.begin(), averages.end());
        const std::vector<DailyBar> bars = ctx.market.daily_bars(*stock, ctx.clock.now(), count + longest);
        Json list = Json::array();
        // Starts at the last count bars: 40 bars and 30 rows begin at index 10. Taking the minimum
        // first keeps the unsigned subtraction from wrapping when there are fewer bars than rows
        // asked for.
        for (size_t i = bars.size() - std::min<size_t>(bars.size(), count); i < bars.size(); ++i) {
            const DailyBar& b = bars[i];
            Json row{{"day", b.date.toString(Qt::ISODate).toStdString()},
                     {"open", price3(b.open).toStdString()},
                     {"high", price3(b.high).toStdString()},
                     {"low", price3(b.low).toStdString()},
                     {"close", price3(b.close).toStdString()},
                     {"volume", std::to_string(b.volume)}};
            for (const int n : averages) {
                // A row with too little history leaves this average out; the check also keeps the
                // window start below from wrapping.
                if (i + 1 < size_t(n))
                    continue;
                double price = 0, volume = 0;
                // The window is the n bars ending with this row: at index 10 with n = 5 it covers
                // 6 to 10.
                for (size_t j = i + 1 - n; j <= i; ++j) {
                    price += bars[j].close;
                    volume += double(bars[j].volume);
                }
                row["ma_price" + std::to_string(n)] = price3(price / n).toStdString();
                row["ma_volume" + std::to_string(n)] = std::to_string(qint64(volume / n));
            }
            list.push_back(row);
        }
        // Damage is applied to the finished text, so the Garbage variant is broken JSON rather
        // than valid JSON with fields missing.
        Answer answer = json_answer(list);
        return variant == Variant::Garbage ? cut_short(answer) : answer;
    });
}

}  // namespace

// The handlers keep a reference to ctx, so it must outlive the server's use of them. The group in
// the /list= pattern is what quotes reads as matches[1]; suggest parses the raw path instead.
void register_sina_routes(httplib::Server& server, SimContext& ctx)
{
    server.Get(R"(/list=(.*))", [&ctx](const httplib::Request& req, httplib::Response& res) { quotes(ctx, req, res); });
    server.Get(R"(/suggest/.*)",
               [&ctx](const httplib::Request& req, httplib::Response& res) { suggest(ctx, req, res); });
    server.Get("/quotes_service/api/json_v2.php/CN_MarketData.getKLineData",
               [&ctx](const httplib::Request& req, httplib::Response& res) { kline(ctx, req, res); });
}

}  // namespace zorvane::sim
