/*
 * Numbers a table's rows and fixes its height from rowCount() at the time of the call, so both
 * functions must run again after rows change.
 */
#include "ui/common/row_table.h"

#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>

namespace zorvane {

void number_table_rows(QTableWidget* table)
{
    // Silences only the table's own signals; its model still tells the header view to repaint.
    const QSignalBlocker block(table);
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* number = table->verticalHeaderItem(row);
        if (!number) {
            number = new QTableWidgetItem;
            number->setTextAlignment(Qt::AlignCenter);
            table->setVerticalHeaderItem(row, number);
        }
        number->setText(QString::number(row + 1));
    }
}

void fit_table_to_rows(QTableWidget* table, int header_h, int row_h, int max_visible)
{
    const int rows = std::max(1, table->rowCount());
    const int visible = std::min(rows, max_visible);
    table->setVerticalScrollBarPolicy(rows > max_visible ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // With header_h 24, row_h 26, max_visible 5 and 8 rows: 24 + 26 * 5 + 2 = 156.
    table->setFixedHeight(header_h + row_h * visible + 2);
}

}  // namespace zorvane
