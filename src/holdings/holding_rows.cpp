/*
 * Checks the text of the holdings editor's rows and turns it into Holding values. A row passes
 * through check_row_filled, then stock_of_row, which settles the stock from a lookup or from what
 * was known, then holding_of_row, which checks the numbers and the date. rows_to_look_up runs the
 * same checks ahead of time to find which lookups are worth making, so its order must stay in step
 * with theirs.
 */
#include "holdings/holding_rows.h"

#include "holdings/local.h"

#include <cmath>

namespace zorvane {

namespace {

InvalidInputError conversion_error(const QString& field, const QString& text)
{
    return InvalidInputError(QStringLiteral("%1“%2”不是有效的数字").arg(field, text));
}

}  // namespace

std::optional<double> parse_decimal(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> parse_total_capital(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    QString text = trimmed;
    text.remove(u',');
    if (text.isEmpty())
        return std::nullopt;
    const auto value = parse_decimal(text);
    if (!value)
        throw conversion_error(QStringLiteral("总仓资金"), trimmed);
    if (*value < 0)
        throw InvalidInputError(QStringLiteral("总仓不能为负"));
    // The test above lets -0 through, since it is not less than 0; adding 0.0 makes it positive.
    return *value + 0.0;  // -0 is stored as 0
}

bool is_blank_row(const HoldingRowText& row)
{
    return row.query.isEmpty() && row.shares.isEmpty() && row.cost.isEmpty();
}

void check_row_filled(int row, const HoldingRowText& text)
{
    if (text.query.isEmpty())
        throw InvalidInputError(row_prefix(row) + QStringLiteral("请填代码或名称"));
    if (text.shares.isEmpty())
        throw InvalidInputError(row_prefix(row) + QStringLiteral("请填股数"));
    if (text.cost.isEmpty())
        throw InvalidInputError(row_prefix(row) + QStringLiteral("请填成本"));
}

StockHit stock_of_row(int row, const std::optional<StockHit>& known, const LookupOutcome* outcome)
{
    // A fresh hit wins over the known stock, and a failed lookup matters only if no stock was
    // known.
    if (outcome && outcome->hit)
        return *outcome->hit;
    if (outcome && !known) {
        const QString message = lookup_error_for_user(outcome->error);
        throw InvalidInputError(outcome->invalid_input ? row_prefix(row) + message : message);
    }
    if (!known)
        throw InvalidInputError(row_prefix(row) + QStringLiteral("查询失败：未知错误"));
    return *known;
}

Holding holding_of_row(int row, const HoldingRowText& text, const StockHit& hit,
                       const QHash<QString, QString>& known_names)
{
    const QString prefix = row_prefix(row);
    const auto shares = parse_decimal(text.shares);
    if (!shares)
        throw conversion_error(QStringLiteral("股数"), text.shares);
    const auto cost = parse_decimal(text.cost);
    if (!cost)
        throw conversion_error(QStringLiteral("成本"), text.cost);
    const double whole = std::trunc(*shares);
    // The limit lies below the qint64 maximum of about 9.22e18, so the cast that follows is
    // defined.
    if (std::abs(whole) >= 9.0e18)
        throw InvalidInputError(QStringLiteral("股数“%1”超出可保存的范围").arg(text.shares));
    const auto quantity = static_cast<qint64>(whole);
    // Tested after truncation: 100.7 becomes 100, while 0.9 becomes 0 and is refused.
    if (quantity <= 0)
        throw InvalidInputError(prefix + QStringLiteral("股数须>0"));
    if (*cost < 0)
        throw InvalidInputError(prefix + QStringLiteral("成本不能为负"));

    std::optional<QString> bought;
    if (!text.date.isEmpty()) {
        bought = normalize_bought_date(text.date);
        if (!bought)
            throw InvalidInputError(prefix + QStringLiteral("买入日期格式须为 YYYY-MM-DD"));
    }

    QString name = hit.name;
    if (name.isEmpty())
        name = known_names.value(hit.code);
    if (name.isEmpty())
        name = hit.code;
    return Holding(hit.code, name, quantity, *cost + 0.0, bought);
}

QList<int> rows_to_look_up(const QList<HoldingRowText>& rows, const QList<bool>& needs_lookup)
{
    QList<int> result;
    const StockHit any{QStringLiteral("000000"), {}, {}};
    for (int row = 0; row < rows.size(); ++row) {
        const HoldingRowText& text = rows.at(row);
        if (is_blank_row(text))
            continue;
        if (text.query.isEmpty() || text.shares.isEmpty() || text.cost.isEmpty())
            break;
        // A row without an entry counts as needing a lookup. Appending comes before the checks: if
        // all need one and row 0 is good, row 1 blank and row 2 has 0 shares, the result is 0 and
        // 2, and row 3 is not reached.
        if (needs_lookup.value(row, true))
            result.append(row);
        try {
            (void)holding_of_row(row, text, any);
        } catch (const Error&) {
            break;
        }
    }
    return result;
}

}  // namespace zorvane
