#pragma once

#include <QString>

class QWidget;

namespace zorvane {

// The strip an editor shows while its lookups run: a moving bar, "正在查询股票…" and a
// cancel button (object names LookupBusy, LookupBusyText, LookupCancelBtn). Hidden.
QWidget* make_lookup_busy_strip(QWidget* parent, const QString& cancel_tip);

}  // namespace zorvane
