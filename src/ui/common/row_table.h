#pragma once

// The editable tables of the settings dialog (holdings, price alerts): numbered rows and a
// height that follows the row count up to a limit, after which the table scrolls.

class QTableWidget;

namespace zorvane {

// Numbers the rows 1, 2, … in the vertical header, centred.
void number_table_rows(QTableWidget* table);

// Gives `table` the height of its header and rows: at least one row, at most
// `max_visible`; with more the scroll bar appears.
void fit_table_to_rows(QTableWidget* table, int header_h, int row_h, int max_visible);

}  // namespace zorvane
