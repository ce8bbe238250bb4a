#pragma once

#include "models/records.h"

#include <QHash>
#include <QString>

namespace zorvane {

// Reads Tencent's real-time quote answer (`v_sh600519="1~贵州茅台~600519~…";` lines,
// fields split by "~") into quotes by code, with the volume in shares and the trade
// price resolved as for Sina's quotes. Lines of unknown symbols (`v_pv_none_match`)
// and short or damaged lines are skipped.
QHash<QString, Quote> parse_tencent_quotes(const QString& text);
// The same keyed by the symbol of each line (v_sh000001 gives sh000001).
QHash<QString, Quote> parse_tencent_quotes_by_symbol(const QString& text);

}  // namespace zorvane
