/*
 * Turns journal days into a CSV table for spreadsheets or a JSON array, both as UTF-8 bytes with
 * figures rounded to two decimals. Missing optional figures become empty CSV fields or JSON nulls,
 * so each day keeps the same columns and keys.
 */
#include "journal/journal_export.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace zorvane {
namespace {

using Json = nlohmann::ordered_json;

QString fixed2(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    QString text = QString::fromLatin1(buffer);
    // A tiny loss such as -0.001 prints as "-0.00"; the sign is dropped.
    return text == u"-0.00" ? QStringLiteral("0.00") : text;
}

// Figures in JSON are rounded as they are shown, so 2040.0000000001 reads 2040.0.
double cents(double value)
{
    const double r = std::round(value * 100.0) / 100.0;
    // Negative zero equals 0.0, so this returns a plain zero and the JSON does not show -0.0.
    return r == 0.0 ? 0.0 : r;
}

Json optional_cents(const std::optional<double>& value)
{
    // JSON has no infinity or NaN, so those become null as well.
    return value && std::isfinite(*value) ? Json(cents(*value)) : Json(nullptr);
}

// Text that a spreadsheet would take for a formula is kept as text.
QString csv_field(const QString& text)
{
    QString out = text;
    // "=A1" becomes "'=A1", while "-5.2" reads as a number and stays as it is.
    if (!out.isEmpty() && QStringLiteral("=+-@").contains(out.front()) && !out.front().isDigit()) {
        bool number = false;
        out.toDouble(&number);
        if (!number)
            out.prepend(u'\'');
    }
    // Done after the apostrophe is added, so that it lands inside the quotes; inner quotes are
    // doubled.
    if (out.contains(u',') || out.contains(u'"') || out.contains(u'\n') || out.contains(u'\r'))
        out = u'"' + out.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return out;
}

}  // namespace

// The order here must match the field list in journal_csv, which fills the columns by position.
QStringList journal_csv_columns()
{
    return {QStringLiteral("日期"),     QStringLiteral("今日盈亏"), QStringLiteral("今日收益率(%)"),
            QStringLiteral("持仓盈亏"), QStringLiteral("持仓市值"), QStringLiteral("总资金"),
            QStringLiteral("持仓数"),   QStringLiteral("记录方式")};
}

QByteArray journal_csv(const QList<JournalDay>& days)
{
    QString text = journal_csv_columns().join(u',') + QStringLiteral("\r\n");
    for (const JournalDay& d : days) {
        const QStringList fields{
            csv_field(d.date),
            fixed2(d.today_pnl),
            d.today_pct ? fixed2(*d.today_pct) : QString(),
            fixed2(d.position_pnl),
            fixed2(d.market_value),
            d.total_capital ? fixed2(*d.total_capital) : QString(),
            QString::number(d.positions_count),
            d.filled_in ? QStringLiteral("补录") : QStringLiteral("实时"),
        };
        text += fields.join(u',') + QStringLiteral("\r\n");
    }
    // The byte-order mark lets spreadsheet programs such as Excel recognise UTF-8; without it the
    // Chinese headings may come out garbled.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray journal_json(const QList<JournalDay>& days)
{
    Json list = Json::array();
    for (const JournalDay& d : days) {
        // Each inner pair starts with a string, so the braces build an object; the ordered type
        // keeps the keys in this order.
        list.push_back({
            {"date", d.date.toStdString()},
            {"today_pnl", cents(d.today_pnl)},
            {"position_pnl", cents(d.position_pnl)},
            {"market_value", cents(d.market_value)},
            {"today_pct", optional_cents(d.today_pct)},
            {"filled_in", d.filled_in},
            {"total_capital", optional_cents(d.total_capital)},
            {"positions", d.positions_count},
        });
    }
    return QByteArray::fromStdString(list.dump(2)) + '\n';
}

}  // namespace zorvane
