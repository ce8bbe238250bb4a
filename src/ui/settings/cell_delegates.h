#pragma once

// Cell editors of the settings' tables: as tall as their row, in the palette in force.

#include <QString>
#include <QStyledItemDelegate>

namespace zorvane {

// A cell flagged with this role shows its column's placeholder, not a value.
inline constexpr int PLACEHOLDER_ROLE = Qt::UserRole;
// What an empty purchase-date cell shows.
inline const QString DATE_PLACEHOLDER = QStringLiteral("YYYY-MM-DD");

namespace detail {

// A plain cell editor exactly as tall as its row, in the palette in force.
class CompactTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The purchase-date editor: a compact line edit with the fixed mask "0000-00-00" (the
// dashes can be neither typed over nor deleted). It opens on the cell's date, or on
// today's for an empty cell, with the year selected. A date left incomplete or
// impossible (2024-02-30) is never guessed: the cell keeps its previous date (an empty
// cell stays empty); deleting every digit empties the cell.
class FixedDateDelegate : public CompactTextDelegate {
    Q_OBJECT
public:
    using CompactTextDelegate::CompactTextDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace detail

}  // namespace zorvane
