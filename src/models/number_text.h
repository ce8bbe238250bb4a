#pragma once

#include <QString>

namespace zorvane {

// The shortest digits that read back as the same double, written the way Python's
// repr() writes a float: fixed notation for decimal exponents -4..15 with ".0" for
// whole numbers (12.0, 0.0001), otherwise scientific with a signed exponent of at
// least two digits (1e-05, 1.5e+16). "-0.0", "nan", "inf" and "-inf" as Python has them.
QString python_float_repr(double value);

// The same shortest digits in plain decimal notation: never an exponent, no trailing
// zeros and no decimal point for whole numbers (250000, 12.5, 0.00001). The form in
// which amounts typed by the user are shown back (capital, cost price). Zero of either
// sign is "0".
QString plain_decimal_text(double value);

// printf-style fixed point ("%.*f"): decimal rounding of the exact binary value, ties
// to even, no thousands separators; with `with_sign` a "+" also for zero ("%+.*f").
QString fixed_text(double value, int decimals, bool with_sign = false);

}  // namespace zorvane
