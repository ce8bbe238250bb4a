#pragma once

#include "holdings/local.h"

#include <QString>
#include <memory>

namespace zorvane::cli {

// The holdings file the desktop program reads. The finance endpoints beside it are put in
// force by load_holdings.
QString holdings_path();

// Loads the holdings file (raises HoldingsLoadError with the file's own text), points the
// finance services at the endpoints configured beside it and puts the stored colour
// convention in force.
std::unique_ptr<LocalHoldingsProvider> load_holdings();

}  // namespace zorvane::cli
