#pragma once

// The holdings editor: total capital, one table row per position, and the "pick" field
// that sends any stock to an AI analysis without adding it to the holdings. Typed codes
// and names are resolved to six-digit codes only when the user saves or asks for a pick
// analysis, never while typing, and off the GUI thread: the editor shows that it is
// busy, can be cancelled, and applies the outcome when every lookup is in.

#include "models/records.h"
#include "holdings/holding_rows.h"
#include "models/stock_hit.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace zorvane {

class LocalHoldingsProvider;
class StockLookupBatch;
struct LookupOutcome;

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

    // Stock lookups of a save or a pick analysis are running.
    bool is_looking_up() const;

signals:
    // The provider has written the holdings (emitted before the confirmation box).
    void saved();
    // The table's height changed after rows were added or removed.
    void size_changed();
    // The pick field named this stock; total_capital is the capital field's value.
    void pick_analyze_requested(const QString& code, std::optional<double> total_capital, const QString& name);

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
    void _finish_pick(const QList<LookupOutcome>& outcomes);
    QList<int> _rows_to_resolve() const;
    // The stock of a row whose code cell still shows what it showed when it was known.
    std::optional<StockHit> _known_stock(int row) const;
    static void remember_stock(QTableWidgetItem* item, const StockHit& hit);
    HoldingRowText _row_text(int row) const;
    QList<Holding> _parse_rows(const QHash<int, LookupOutcome>& resolved);
    void _save();
    void _finish_save(const QList<LookupOutcome>& outcomes);
    void _on_lookups_finished(const QList<LookupOutcome>& outcomes);
    void _cancel_lookups();
    void _set_busy(bool busy);

    enum class Pending { None, Save, Pick };

    LocalHoldingsProvider* m_provider;
    QLineEdit* m_capital = nullptr;
    QLineEdit* m_pick = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_pick_btn = nullptr;
    QPushButton* m_add_btn = nullptr;
    QPushButton* m_remove_btn = nullptr;
    QPushButton* m_save_btn = nullptr;
    QWidget* m_busy = nullptr;  // "正在查询股票…" with its cancel button
    StockLookupBatch* m_lookups = nullptr;
    Pending m_pending = Pending::None;
    QList<int> m_pending_rows;  // the table rows that the running lookups belong to
    bool m_updating_placeholder = false;
};

}  // namespace zorvane
