#pragma once

#include "cli/cli_usage.h"
#include "storage/journal_store.h"

#include <QList>
#include <QString>

namespace zorvane::cli {

// The journal's days as the terminal table shows them, with a 合计 line.
QString history_table(const QList<JournalDay>& days, bool colour);

// `zorvane-cli history`: reads the desktop program's journal (never writes it).
int run_history(const Options& options);

}  // namespace zorvane::cli
