#pragma once

// The rules of the holdings editor's rows, apart from the table: which rows need a stock
// lookup before a save, the checks of a row and the position it gives, and the total
// capital field. Every error is an InvalidInputError whose text names the row
// ("第 3 行股数须>0") where the row matters.

#include "market/lookup_batch.h"
#include "models/errors.h"
#include "models/records.h"
#include "models/stock_hit.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace zorvane {

// What a row of the editor holds, trimmed; a cell that shows its placeholder is empty.
struct HoldingRowText {
    QString query;  // code or name
    QString shares;
    QString cost;
    QString date;  // empty: no purchase date
};

// A decimal number as typed ("1723.5", " 200 "); nothing for text that is no finite number.
std::optional<double> parse_decimal(const QString& text);

// The total capital field: empty means none; thousands separators are allowed; it must be
// a number of at least 0 (-0 reads as 0).
std::optional<double> parse_total_capital(const QString& typed);

// A row without code, shares and cost is left out of the save, whatever its date says.
bool is_blank_row(const HoldingRowText& row);

// The checks that come before the stock lookup: code, shares and cost all filled.
void check_row_filled(int row, const HoldingRowText& text);

// The stock a row was taken for: its lookup's hit (`outcome`, none when the row was not
// looked up), else the stock the row knew already. A lookup that failed for a row that
// knew no stock is the row's error: the lookup's own text after the row's prefix when the
// input was at fault, the failure as it came otherwise.
StockHit stock_of_row(int row, const std::optional<StockHit>& known, const LookupOutcome* outcome);

// The checks that come after the lookup and the position they give: whole shares above 0
// (a fraction is dropped, as a broker never holds one), a cost of at least 0 and a valid
// purchase date. The name is the hit's, else the one the holdings file knew for the code
// (`known_names`), else the code.
Holding holding_of_row(int row, const HoldingRowText& text, const StockHit& hit,
                       const QHash<QString, QString>& known_names = {});

// The rows whose stock must be looked up before the save can be judged: every filled row
// with `needs_lookup` set, up to the first row that fails a check of its own. A failing
// row is looked up too when its lookup comes before the failing check (its lookup error
// would be the one to show); rows after it never are, as the save stops there anyway.
QList<int> rows_to_look_up(const QList<HoldingRowText>& rows, const QList<bool>& needs_lookup);

}  // namespace zorvane
