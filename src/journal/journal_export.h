#pragma once

// The journal's days as files and text: the CSV that "导出 CSV…" saves and
// `zorvane-cli history --format csv` prints, and the JSON list of the command line.

#include "storage/journal_store.h"

#include <QByteArray>
#include <QList>

namespace zorvane {

// The fixed header of the CSV, in this order.
QStringList journal_csv_columns();

// UTF-8 with a byte-order mark (spreadsheet programs then read the Chinese right), one
// header line and one line a day, CRLF line ends, figures with two decimals.
QByteArray journal_csv(const QList<JournalDay>& days);

// A JSON list of day objects: date, today_pnl, position_pnl, market_value, today_pct
// (null when none), filled_in, total_capital (null when none), positions.
QByteArray journal_json(const QList<JournalDay>& days);

}  // namespace zorvane
