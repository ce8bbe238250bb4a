/*
 * Turns amounts and percentages into text with two decimals.
 */
#include "services/formatting.h"

#include <cstdio>

namespace zorvane {
namespace {

QString fixed2(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return QString::fromLatin1(buffer);
}

}  // namespace

QString format_pnl(double value, bool with_sign)
{
    const QString text = fixed2(value);
    // The sign follows the unrounded value: 0.001 gives "+0.00", zero gives "0.00", and negatives
    // bring their own minus.
    return (with_sign && value > 0) ? QStringLiteral("+") + text : text;
}

QString format_pct(double value)
{
    return format_pnl(value, true) + QStringLiteral("%");
}

}  // namespace zorvane
