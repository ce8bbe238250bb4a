#pragma once

#include "models/records.h"

#include <QList>
#include <QString>
#include <optional>

namespace zorvane {

class LocalHoldingsProvider;

// The only source of the user's positions.
class HoldingsProvider {
public:
    virtual ~HoldingsProvider() = default;
    virtual QList<Holding> get_holdings() const = 0;
    virtual void reload() = 0;
    virtual QString source_name() const = 0;

    // The refresh interval the source asks for; none leaves the program's default.
    virtual std::optional<int> requested_refresh_interval_ms() const { return std::nullopt; }
    // The user's total capital as the source records it; none when it records none.
    virtual std::optional<double> get_total_capital() const { return std::nullopt; }
    // The holdings file the settings window edits; none for a source the user cannot
    // edit here (a broker account).
    virtual LocalHoldingsProvider* editable_file() { return nullptr; }
};

}  // namespace zorvane
