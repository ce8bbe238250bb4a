/*
 * Simulates market indices by dressing each one up as a stock, so that the ordinary quote engine
 * can move it. A fixed table is turned once into the index list, the find functions return
 * pointers into that list, and index_quote runs the engine on the chosen entry. It then corrects
 * what does not fit an index: the traded amount, the order book and the price limits.
 */
#include "indices.h"

#include <cmath>

namespace zorvane::sim {
namespace {

struct IndexSpec {
    const char* symbol;
    const char* name;
    const char* series;  // the symbol whose path the index follows
    double level;        // points
    double daily_vol;    // typical daily move as a fraction
    double trend_amp;
    int trend_period;
    double day_shares;  // constituents' shares traded on a typical day
    double share_price;
};

IndexInfo make_index(const IndexSpec& spec)
{
    StockInfo engine{};
    // The engine gets the series, not the index's own symbol: sh000300 and sz399300 both use
    // "sh000300" and so share one path.
    engine.code = QString::fromLatin1(spec.series);
    engine.name = QString::fromUtf8(spec.name);
    engine.ref_price = spec.level;
    // With a turnover of 100 percent and a float ratio of 1, the typical day's volume equals this
    // number.
    engine.total_shares = spec.day_shares;
    engine.float_ratio = 1.0;
    engine.turnover = 100.0;  // the whole of total_shares trades a day
    engine.daily_vol = spec.daily_vol;
    engine.trend_amp = spec.trend_amp;
    engine.trend_period = spec.trend_period;
    return IndexInfo{QString::fromLatin1(spec.symbol), engine.name, engine, spec.share_price};
}

std::vector<IndexInfo> build_indices()
{
    constexpr double YI = 1e8;
    // clang-format off
    static const IndexSpec specs[] = {
        {"sh000001", "上证指数", "sh000001",  3900.0, 0.009, 0.07, 250, 620 * YI, 15.5},
        {"sh000002", "A股指数",  "sh000002",  4090.0, 0.009, 0.07, 250, 610 * YI, 15.6},
        {"sh000016", "上证50",   "sh000016",  2950.0, 0.009, 0.06, 260,  55 * YI, 22.0},
        {"sh000300", "沪深300",  "sh000300",  4550.0, 0.010, 0.07, 240, 200 * YI, 22.0},
        {"sh000905", "中证500",  "sh000905",  7000.0, 0.013, 0.09, 210, 180 * YI, 14.0},
        {"sh000852", "中证1000", "sh000852",  7300.0, 0.015, 0.10, 200, 240 * YI, 13.0},
        {"sh000688", "科创50",   "sh000688",  1250.0, 0.019, 0.12, 180,  18 * YI, 60.0},
        {"sz399001", "深证成指", "sz399001", 13400.0, 0.012, 0.08, 230, 720 * YI, 18.0},
        {"sz399005", "中小100",  "sz399005",  8300.0, 0.013, 0.09, 210,  60 * YI, 20.0},
        {"sz399006", "创业板指", "sz399006",  3150.0, 0.016, 0.10, 200, 230 * YI, 27.0},
        // Shenzhen disseminates the CSI 300 too: the same index under its own symbol.
        {"sz399300", "沪深300",  "sh000300",  4550.0, 0.010, 0.07, 240, 200 * YI, 22.0},
        {"bj899050", "北证50",   "bj899050",  1350.0, 0.022, 0.14, 170,   9 * YI, 28.0},
    };
    // clang-format on
    std::vector<IndexInfo> out;
    for (const IndexSpec& spec : specs)
        out.push_back(make_index(spec));
    return out;
}

}  // namespace

QString IndexInfo::secid() const
{
    // Gives "1.000001" for sh000001 and "0.399001" for sz399001.
    return (is_shanghai() ? QStringLiteral("1.") : QStringLiteral("0.")) + code();
}

const std::vector<IndexInfo>& index_universe()
{
    // Built on first use and never changed, so pointers from the find functions stay valid while
    // the program runs.
    static const std::vector<IndexInfo> indices = build_indices();
    return indices;
}

const IndexInfo* find_index(const QString& symbol)
{
    const QString wanted = symbol.trimmed().toLower();
    for (const IndexInfo& index : index_universe()) {
        if (index.symbol == wanted)
            return &index;
    }
    return nullptr;
}

const IndexInfo* find_index_secid(const QString& secid)
{
    const QString wanted = secid.trimmed();
    for (const IndexInfo& index : index_universe()) {
        if (index.secid() == wanted)
            return &index;
    }
    return nullptr;
}

// The amount is scaled by share_price over the reference level. For sh000001, 100 shares at 3900
// points come to 390,000 from the engine and 1,550 after scaling, or 15.5 a share. At 4290 points
// the result is 1,705, so the average price moves with the level.
Snapshot index_quote(const Market& market, const IndexInfo& index, const QDateTime& now)
{
    Snapshot s = market.quote(index.instrument, now);
    // Before the first trade the prices, volume and amount are zeroed.
    if (!s.has_traded()) {
        s.open = s.price = s.high = s.low = 0.0;
        s.volume = 0;
        s.amount = 0.0;
    }
    // The engine values every share traded at the level; the constituents trade at
    // their own prices, which move with the level.
    s.amount = std::round(s.amount * index.share_price / index.instrument.ref_price * 100.0) / 100.0;
    // An index is calculated, not traded, so it has no bids, offers or price limits.
    s.bid = s.ask = 0.0;
    s.bid_volume = s.ask_volume = 0;
    s.limit_up = s.limit_down = 0.0;
    return s;
}

}  // namespace zorvane::sim
