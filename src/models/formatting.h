#pragma once

#include <QString>

namespace zorvane {

// Two decimals, no thousands separators, "+" in front of positive values when asked.
// Rounding is printf's, on the binary value (2.675 gives "2.67", -0.001 gives "-0.00").
QString format_pnl(double value, bool with_sign = true);

// format_pnl with "," between groups of three digits of the whole part, for amounts
// that reach the millions ("-5,218,600.00", "+1,234.56", "999.00").
QString format_pnl_grouped(double value, bool with_sign = true);

// Groups the whole part of a formatted number in threes ("-5218600.00" → "-5,218,600.00"),
// leaving a leading sign and the decimals alone.
QString group_thousands(QString text);

// A percentage value (1.5 means 1.5 %) with two decimals and "%", "+" when positive.
QString format_pct(double value);

// Privacy mode: while it is on, every money amount the windows show reads "****" instead;
// prices and percentages stay. One switch for the whole program (the controller sets it
// from the preferences and the tray menu); the command line and the AI prompts ignore it.
inline constexpr const char* HIDDEN_AMOUNT = "****";
void set_amounts_hidden(bool hidden);
bool amounts_hidden();
// How a window shows a money amount written as `text`: `text`, or "****" in privacy mode.
QString shown_amount(const QString& text);

}  // namespace zorvane
