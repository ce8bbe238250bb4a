#include "models/formatting.h"

#include "models/number_text.h"

namespace zorvane {

QString format_pnl(double value, bool with_sign)
{
    const QString text = fixed_text(value, 2);
    return (with_sign && value > 0) ? QStringLiteral("+") + text : text;
}

QString format_pnl_grouped(double value, bool with_sign)
{
    return group_thousands(format_pnl(value, with_sign));
}

QString group_thousands(QString text)
{
    // Digits of the whole part start after a sign, if any, and end at the decimal point.
    const qsizetype first = (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) ? 1 : 0;
    const qsizetype point = text.indexOf(u'.');
    const qsizetype end = point < 0 ? text.size() : point;
    for (qsizetype i = end - 3; i > first; i -= 3)
        text.insert(i, u',');
    return text;
}

QString format_pct(double value)
{
    return format_pnl(value, true) + QStringLiteral("%");
}

}  // namespace zorvane
