#pragma once

#include "cli/cli_usage.h"

namespace zorvane::cli {

// Each command returns the process exit status. They throw UsageError for a command line
// that does not fit and HoldingsLoadError for a holdings file that cannot be read; every
// service failure is reported on standard error and returns 1.
int run_pnl(const Options& options);
int run_positions(const Options& options);
int run_quote(const Options& options);
int run_lookup(const Options& options);
int run_chart(const Options& options);

}  // namespace zorvane::cli
