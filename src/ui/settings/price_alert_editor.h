#pragma once

// The price alerts editor: one table row per alert (a stock by code or name, a condition
// from a list, a number) with buttons to add and remove rows and to save. Typed stocks are
// resolved as the holdings editor resolves them, off the GUI thread and only on saving;
// a row whose stock was resolved before and has not been edited keeps its code without a
// new lookup. Bad input stops the save with a message naming the row, and then nothing is
// written.

#include "market/price_alerts.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace zorvane {

class StockLookupBatch;
struct LookupOutcome;

class PriceAlertEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int ROW_H = 26;            // a table row
    static constexpr int HEADER_H = 24;         // the table's column header
    static constexpr int BUTTONS_H = 28;        // the button row
    static constexpr int SPACING = 6;           // between hint, table and buttons
    static constexpr int MAX_VISIBLE_ROWS = 6;  // rows shown before the table scrolls

    enum Column { COL_STOCK = 0, COL_CONDITION = 1, COL_VALUE = 2, COLUMN_COUNT = 3 };

    // Loads the alerts stored in the preferences file `settings_path` once; an empty path
    // means none, and then saving only says so.
    explicit PriceAlertEditor(const QString& settings_path, QWidget* parent = nullptr);

    // The height the editor needs for its rows (at most MAX_VISIBLE_ROWS).
    int preferred_height();

    // Stock lookups of a save are running.
    bool is_looking_up() const;

    // Repaints what does not follow the dialog's style sheet.
    void apply_theme();

signals:
    // The alerts were written to the preferences file (emitted before the confirmation).
    void saved();
    // The table's height changed after rows were added or removed.
    void size_changed();

private:
    void _build();
    void _add_row(const PriceAlert* alert = nullptr, bool focus = true);
    void _remove_selected();
    void _fit_height(bool notify = true);
    void _renumber_rows();
    QString _cell_text(int row, int column) const;
    QComboBox* _condition_box(int row) const;
    bool _row_is_empty(int row) const;
    // The stock of a row whose cell still shows what an earlier lookup (or the file) gave.
    std::optional<PriceAlert> _known_stock(int row) const;
    void _save();
    void _finish_save(const QList<LookupOutcome>& outcomes);
    void _cancel_lookups();
    void _set_busy(bool busy);
    void _warn(const QString& text);

    QString m_settings_path;
    QLabel* m_hint = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_add_btn = nullptr;
    QPushButton* m_remove_btn = nullptr;
    QPushButton* m_save_btn = nullptr;
    QWidget* m_busy = nullptr;
    StockLookupBatch* m_lookups = nullptr;
    bool m_saving = false;
    // The rows the running lookups belong to, in the order of the queries.
    QList<int> m_pending_rows;
    // The checked threshold of every filled row of the running save, by row.
    QMap<int, double> m_pending_values;
};

}  // namespace zorvane
