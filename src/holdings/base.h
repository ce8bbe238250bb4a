#pragma once

#include "models/records.h"

#include <QList>
#include <QString>

namespace zorvane {

// The only source of the user's positions.
class HoldingsProvider {
public:
    virtual ~HoldingsProvider() = default;
    virtual QList<Holding> get_holdings() const = 0;
    virtual void reload() = 0;
    virtual QString source_name() const = 0;
};

}  // namespace zorvane
