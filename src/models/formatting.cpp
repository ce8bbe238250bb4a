/*
 * Builds amount texts in steps: fixed_text rounds, format_pnl adds the sign, and grouping works on
 * the finished text. The privacy switch is separate: only shown_amount applies it.
 */
#include "models/formatting.h"

#include "models/number_text.h"

#include <atomic>

namespace zorvane {
namespace {

std::atomic<bool> g_amounts_hidden{false};

}  // namespace

QString format_pnl(double value, bool with_sign)
{
    const QString text = fixed_text(value, 2);
    // The sign follows the unrounded value, so 0.001 gives "+0.00".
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
    // Going from right to left keeps the remaining positions valid: "-5218600.00" gets commas at
    // 5, then 2. Stopping at first prevents "-,999.00".
    for (qsizetype i = end - 3; i > first; i -= 3)
        text.insert(i, u',');
    return text;
}

QString format_pct(double value)
{
    return format_pnl(value, true) + QStringLiteral("%");
}

void set_amounts_hidden(bool hidden)
{
    g_amounts_hidden.store(hidden, std::memory_order_relaxed);
}

bool amounts_hidden()
{
    return g_amounts_hidden.load(std::memory_order_relaxed);
}

QString shown_amount(const QString& text)
{
    return amounts_hidden() ? QString::fromLatin1(HIDDEN_AMOUNT) : text;
}

}  // namespace zorvane
