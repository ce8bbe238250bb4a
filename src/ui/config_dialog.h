#pragma once

// The holdings editor: total capital, one table row per position, and the "pick" field
// that sends any stock to an AI analysis without adding it to the holdings. Typed codes
// and names are resolved to six-digit codes only when the user saves or asks for a pick
// analysis, never while typing.

#include "models/records.h"

#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

namespace zorvane {

class LocalHoldingsProvider;

namespace detail {

// The purchase-date editor: a line edit with the fixed mask "0000-00-00" (the dashes can
// be neither typed over nor deleted). It opens on the cell's date, or on today's for an
// empty cell, with the year selected; a date left incomplete or impossible (2024-02-30)
// clears the cell instead of being guessed.
class FixedDateDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace detail

class AccountConfigWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int ROW_H = 26;            // a table row
    static constexpr int HEADER_H = 24;         // the table's column header
    static constexpr int TOP_EXTRA_H = 32;      // capital and pick fields above the table
    static constexpr int MAX_VISIBLE_ROWS = 8;  // rows shown before the table scrolls

    enum Column { COL_CODE = 0, COL_SHARES = 1, COL_COST = 2, COL_DATE = 3, COL_AMOUNT = 4, COLUMN_COUNT = 5 };

    // Loads the provider's holdings and total capital once. The provider must outlive
    // the widget.
    explicit AccountConfigWidget(LocalHoldingsProvider* provider, QWidget* parent = nullptr);

    // Repaints every cell from the palette in force (item colours do not follow the
    // style sheet).
    void apply_theme();

    // The height the editor needs for its rows (at most MAX_VISIBLE_ROWS), after
    // refitting the table without emitting size_changed.
    int preferred_height();

signals:
    // The provider has written the holdings (emitted before the confirmation box).
    void saved();
    // The table's height changed after rows were added or removed.
    void size_changed();
    // The pick field named this stock; total_capital is the capital field's value.
    void pick_analyze_requested(const QString& code, std::optional<double> total_capital);

private:
    void _build();
    void _load();
    void _add_row(const QString& code = {}, const QString& quantity = {}, const QString& cost_price = {},
                  const QString& bought_date = {}, bool focus = true);
    void _on_item_changed(QTableWidgetItem* item);
    void _on_cell_clicked(int row, int column);
    void _update_amount(int row);
    void _refresh_row_colors();
    void _fit_height(bool notify = true);
    void _renumber_rows();
    void _remove_selected();
    QString _cell_text(int row, int column) const;
    std::optional<double> _parse_total_capital() const;
    void _on_pick_analyze();
    QList<Holding> _parse_rows();
    void _save();

    LocalHoldingsProvider* m_provider;
    QLineEdit* m_capital = nullptr;
    QLineEdit* m_pick = nullptr;
    QTableWidget* m_table = nullptr;
    bool _updating_placeholder = false;
};

}  // namespace zorvane
