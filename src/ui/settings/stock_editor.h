#pragma once

// What the settings' table editors share: the button row under the table (holdings, price
// alerts, watchlist), and the stock a cell stands for once the file or a lookup named it
// (price alerts, watchlist).

#include "models/stock_hit.h"

#include <QString>
#include <optional>

class QHBoxLayout;
class QPushButton;
class QTableWidgetItem;
class QWidget;

namespace zorvane {

// "新增" and "删除" on the left, the lookup's busy strip (hidden, see lookup_busy.h) and
// "保存" on the right. None of the three buttons is ever a dialog's default button, so
// Enter in a cell presses none of them.
struct EditorButtons {
    QHBoxLayout* row = nullptr;
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* save = nullptr;
    QWidget* busy = nullptr;
    QPushButton* cancel = nullptr;  // the busy strip's
};
EditorButtons make_editor_buttons(QWidget* parent, const QString& cancel_tip);

// Shows the stock in `item` (its name, or the code when it has none) and keeps its code
// and name there.
void remember_stock_cell(QTableWidgetItem* item, const QString& code, const QString& name);
// The stock kept in `item` while the cell still shows what it showed then; edited to
// another text, the cell must be looked up again.
std::optional<StockHit> known_stock_cell(const QTableWidgetItem* item);

}  // namespace zorvane
