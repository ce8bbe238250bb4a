/*
 * Builds the button row for table editors and stores a stock's identity inside a table cell.
 * remember_stock_cell() writes code, name and shown text into the item, and known_stock_cell()
 * returns them as long as the visible text still matches.
 */
#include "ui/settings/stock_editor.h"

#include "ui/settings/lookup_busy.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidgetItem>

namespace zorvane {

namespace {

// Editing a cell changes its text but leaves these roles alone, which is what makes an edit
// detectable later.
constexpr int CODE_ROLE = Qt::UserRole;
constexpr int NAME_ROLE = Qt::UserRole + 1;
constexpr int SHOWN_ROLE = Qt::UserRole + 2;  // the cell's text when the stock was known

}  // namespace

EditorButtons make_editor_buttons(QWidget* parent, const QString& cancel_tip)
{
    EditorButtons b;
    b.row = new QHBoxLayout;
    b.row->setSpacing(6);
    b.add = new QPushButton(QStringLiteral("新增"), parent);
    b.remove = new QPushButton(QStringLiteral("删除"), parent);
    b.save = new QPushButton(QStringLiteral("保存"), parent);
    b.busy = make_lookup_busy_strip(parent, cancel_tip);
    // The cancel button belongs to the strip and is found by its object name, so that name must
    // match the one the strip gives it.
    b.cancel = b.busy->findChild<QPushButton*>(QStringLiteral("LookupCancelBtn"));
    b.row->addWidget(b.add);
    b.row->addWidget(b.remove);
    b.row->addStretch(1);
    b.row->addWidget(b.busy);
    b.row->addWidget(b.save);
    for (QPushButton* button : {b.add, b.remove, b.save}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    return b;
}

void remember_stock_cell(QTableWidgetItem* item, const QString& code, const QString& name)
{
    const QString shown = name.isEmpty() ? code : name;
    item->setText(shown);
    item->setData(CODE_ROLE, code);
    item->setData(NAME_ROLE, name);
    item->setData(SHOWN_ROLE, shown);
}

std::optional<StockHit> known_stock_cell(const QTableWidgetItem* item)
{
    if (!item)
        return std::nullopt;
    const QString code = item->data(CODE_ROLE).toString();
    // With 600000 kept as "浦发银行", typing "平安" makes the stock unknown, and typing "浦发银行" again
    // restores it without a lookup. Spaces around the text do not count as an edit.
    if (code.isEmpty() || item->text().trimmed() != item->data(SHOWN_ROLE).toString())
        return std::nullopt;
    return StockHit{code, item->data(NAME_ROLE).toString(), {}};
}

}  // namespace zorvane
