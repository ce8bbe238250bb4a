#pragma once

#include "models/records.h"

#include <QHash>
#include <optional>

namespace zorvane {

PositionPnL calc_position_pnl(const Holding& holding, const std::optional<Quote>& quote);
AccountSnapshot build_account_snapshot(const QList<Holding>& holdings, const QHash<QString, Quote>& quotes);

}  // namespace zorvane
