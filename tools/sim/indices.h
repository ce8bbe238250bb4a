#pragma once

// The simulated market indices (上证指数, 深证成指, 创业板指 and the other common ones). An
// index moves on the market's own engine, as an instrument of its own: its series is
// keyed by the index's symbol, so sh000001 never shares a price path with the stock
// 000001 (平安银行). Levels are index points; the volume and turnover are those of the
// index's constituents, whose average share price is far below the level.

#include "market.h"

#include <QString>
#include <vector>

namespace zorvane::sim {

struct IndexInfo {
    QString symbol;  // sh000001
    QString name;    // 上证指数
    // The engine's view of the index: code is the symbol of the series the index
    // follows (an index disseminated by both exchanges follows one series), ref_price
    // the level it moves around, total_shares its constituents' shares traded a day.
    StockInfo instrument;
    double share_price;  // typical average price of a constituent's share, yuan

    QString code() const { return symbol.mid(2); }
    QString market_prefix() const { return symbol.left(2); }
    bool is_shanghai() const { return market_prefix() == u"sh"; }
    // "1.000001" (Shanghai) or "0.399001" (Shenzhen and Beijing), as Eastmoney spells it.
    QString secid() const;
};

const std::vector<IndexInfo>& index_universe();
// By symbol, "sh000001" (not the stock sz000001); null for anything else.
const IndexInfo* find_index(const QString& symbol);
// By Eastmoney secid, "1.000001" (not the stock 0.000001); null for anything else.
const IndexInfo* find_index_secid(const QString& secid);

// What a quote service shows of the index at `now`. Before the opening auction has
// matched nothing has been computed today: the level is 0, as a stock's price is.
// An index has no bid, ask or price limits; those fields are 0.
Snapshot index_quote(const Market& market, const IndexInfo& index, const QDateTime& now);

}  // namespace zorvane::sim
