#pragma once

#include "models/stock_hit.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace zorvane {

// Time-out of one lookup, in seconds. The holdings editor waits for it on the GUI
// thread, so it also bounds the whole exchange.
inline constexpr double STOCK_LOOKUP_TIMEOUT = 4.0;

// The keyword as the suggest path carries it: trimmed, UTF-8, percent-encoded except
// ASCII letters, digits and "_.-~" ("/" too is encoded).
QByteArray suggest_keyword(const QString& query);

// A-share candidates for a keyword from Sina's suggest service, in the service's order.
// A blank query gives an empty list without asking. Network, time-out and HTTP failures
// raise HttpError.
QList<StockHit> suggest_a_shares(const QString& query, double timeout = STOCK_LOOKUP_TIMEOUT);

// The A-share (type 11 or 12) records of a suggest answer
// (var suggestvalue="name,type,code,symbol,name,...;...").
QList<StockHit> _parse_suggest_payload(const QString& text);

// What a typed code or name stands for: one stock, or, for a part of a name that several
// stocks share, the candidates to choose from (in the service's order).
struct StockResolution {
    std::optional<StockHit> hit;
    QList<StockHit> candidates;  // only without a hit; never a single one
};

// Resolves a code, an exact name (risk marks and spaces aside), or a part of one name
// at once; a part that several names hold, or a keyword no name holds with several
// candidates, gives the candidates. Raises InvalidInputError as resolve_stock_query does.
StockResolution resolve_stock_candidates(const QString& query, double timeout = STOCK_LOOKUP_TIMEOUT);

// Turns what the user typed (a code of up to six digits, or a name or part of one) into
// one stock. A code always resolves, with an empty name when the service cannot tell it.
// Raises InvalidInputError with a text for the user: "请输入股票代码或名称",
// "查询失败：<reason>" or "未找到股票：<query>". Where resolve_stock_candidates offers a
// choice, this takes the first candidate.
StockHit resolve_stock_query(const QString& query, double timeout = STOCK_LOOKUP_TIMEOUT);

}  // namespace zorvane
