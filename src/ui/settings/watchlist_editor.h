#pragma once

// The watchlist editor ("自选"): one row per watched stock, typed as a code or a name, with
// buttons to add and remove rows and to save. Typed stocks are resolved as the holdings
// editor resolves them, off the GUI thread and only on saving; a row loaded from the file
// or resolved before, and not edited since, keeps its code without a new lookup.

#include "storage/display_prefs.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QPushButton;
class QTableWidget;

namespace zorvane {

class StockLookupBatch;
struct LookupOutcome;

class WatchlistEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int ROW_H = 26;
    static constexpr int MAX_VISIBLE_ROWS = 8;

    explicit WatchlistEditor(const QString& settings_path, QWidget* parent = nullptr);

    int preferred_height() const;
    QTableWidget* table() const { return m_table; }
    QPushButton* save_button() const { return m_save_btn; }
    void add_row(const QString& text = QString());
    bool is_looking_up() const;

signals:
    // The watchlist was written to the preferences file.
    void saved();
    void size_changed();

private:
    std::optional<WatchItem> known_stock(int row) const;
    void save();
    void finish_save(const QList<LookupOutcome>& outcomes);
    void warn(const QString& text);

    QString m_settings_path;
    QTableWidget* m_table = nullptr;
    QPushButton* m_add_btn = nullptr;
    QPushButton* m_remove_btn = nullptr;
    QPushButton* m_save_btn = nullptr;
    QWidget* m_busy = nullptr;
    StockLookupBatch* m_lookups = nullptr;
    QList<int> m_pending_rows;
};

}  // namespace zorvane
