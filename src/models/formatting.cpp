#include "models/formatting.h"

#include "models/number_text.h"

namespace zorvane {

QString format_pnl(double value, bool with_sign)
{
    const QString text = fixed_text(value, 2);
    return (with_sign && value > 0) ? QStringLiteral("+") + text : text;
}

QString format_pct(double value)
{
    return format_pnl(value, true) + QStringLiteral("%");
}

}  // namespace zorvane
