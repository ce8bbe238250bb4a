#pragma once

// The panel's watchlist: stocks the user follows without holding them, listed below the
// holdings with name, price and change (no P&L), each row clickable for the chart and with
// an "分析" button for a pick analysis. A click on a column header sorts the rows by it
// (descending, ascending, back to the stored order).

#include "models/records.h"

#include <QList>
#include <QTableWidget>
#include <optional>

namespace zorvane {

// One watched stock as the panel shows it: the stored code and name, and the quote of
// the last refresh when there was one.
struct WatchRow {
    QString code;
    QString name;
    std::optional<Quote> quote;

    QString display_name() const;  // the quote's name, else the stored one, else the code
};

class WatchTable : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int AI_COLUMN = 3;
    static constexpr int ROW_HEIGHT = 26;
    static constexpr int MAX_ROWS_NO_SCROLL = 8;

    explicit WatchTable(QWidget* parent = nullptr);

    void update_rows(const QList<WatchRow>& rows);
    // Recolours every row (theme or colour-convention change).
    void apply_theme();
    // The rows in the order shown.
    const QList<WatchRow>& shown_rows() const { return m_shown; }
    // The column sorted by (-1: stored order) and whether descending.
    int sort_column() const { return m_sort_column; }
    bool sort_descending() const { return m_descending; }
    void sort_by(int column, bool descending);
    // What the columns need, for the panel's fit; and the height for the rows held.
    QList<int> column_needs() const;
    int fitted_height() const;

signals:
    void stock_clicked(const zorvane::WatchRow& row);
    void analyze_requested(const zorvane::WatchRow& row);

private:
    void render();
    void on_header_clicked(int column);

    QList<WatchRow> m_rows;
    QList<WatchRow> m_shown;
    int m_sort_column = -1;
    bool m_descending = true;
};

}  // namespace zorvane

Q_DECLARE_METATYPE(zorvane::WatchRow)
