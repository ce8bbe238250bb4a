/*
 * Turns doubles into text in three forms. Two share a route: shortest_digits splits the value into
 * sign, digits and exponent, and fixed_from_digits puts the decimal point back, with each caller
 * choosing the ending for whole numbers. The third leaves the rounding to snprintf. Infinities and
 * NaN must be sorted out before the digits are split.
 */
#include "models/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace zorvane {
namespace {

// The shortest round-trip digits of a finite value, without sign, and the decimal
// exponent of the first digit: 123.5 gives ("1235", 2), 0.001 gives ("1", -3).
struct Digits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Takes finite values only, since the text of an infinity or NaN has no "e" to split at. 123.5 is
// written as "1.235e+02": dropping the point leaves "1235", and stoi reads "+02" as 2.
Digits shortest_digits(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    Digits d;
    size_t i = 0;
    if (text[i] == '-') {
        d.negative = true;
        ++i;
    }
    const size_t e = text.find('e', i);
    for (size_t k = i; k < e; ++k) {
        if (text[k] != '.')
            d.digits += text[k];
    }
    d.exponent = std::stoi(text.substr(e + 1));
    return d;
}

QString non_finite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// Fixed notation of the digits; `whole_suffix` is what a value without fraction gets.
std::string fixed_from_digits(const Digits& d, const char* whole_suffix)
{
    std::string out;
    // 0.00123 has digits "123" and exponent -3, so two zeros go between "0." and the digits.
    if (d.exponent < 0) {
        out.assign("0.");
        out.append(size_t(-d.exponent - 1), '0');
        out.append(d.digits);
    } else {
        // 250000 has digits "25" and exponent 5: six integer places, so four zeros are padded on.
        // 1234.5 has four integer places, which leaves "5" as the fraction.
        const size_t int_len = size_t(d.exponent) + 1;
        std::string int_part = d.digits.substr(0, std::min(int_len, d.digits.size()));
        if (int_part.size() < int_len)
            int_part += std::string(int_len - int_part.size(), '0');
        const std::string fraction = d.digits.size() > int_len ? d.digits.substr(int_len) : std::string();
        out = int_part;
        if (fraction.empty()) {
            out.append(whole_suffix);
        } else {
            out.push_back('.');
            out.append(fraction);
        }
    }
    return out;
}

}  // namespace

QString python_float_repr(double value)
{
    if (!std::isfinite(value))
        return non_finite(value);
    const Digits d = shortest_digits(value);
    // Built by appending: GCC 12 warns (-Wrestrict, a known false positive) about
    // `literal + std::string` once it is inlined in an optimised build.
    std::string out;
    if (d.negative)
        out.push_back('-');
    if (d.exponent >= -4 && d.exponent < 16) {
        out.append(fixed_from_digits(d, ".0"));
    } else {
        out.push_back(d.digits.front());
        if (d.digits.size() > 1) {
            out.push_back('.');
            out.append(d.digits, 1);
        }
        char exponent[16];
        std::snprintf(exponent, sizeof exponent, "e%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
        out += exponent;
    }
    return QString::fromLatin1(out);
}

QString plain_decimal_text(double value)
{
    if (!std::isfinite(value))
        return non_finite(value);
    // Negative zero compares equal to 0.0, so it loses its sign here instead of becoming "-0".
    if (value == 0.0)
        return QStringLiteral("0");
    const Digits d = shortest_digits(value);
    std::string out;
    if (d.negative)
        out.push_back('-');
    out.append(fixed_from_digits(d, ""));
    return QString::fromLatin1(out);
}

QString fixed_text(double value, int decimals, bool with_sign)
{
    // The largest double has 309 integer digits; with sign, point and terminator that leaves room
    // for 88 decimals, and snprintf cuts off anything longer.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, with_sign ? "%+.*f" : "%.*f", decimals, value);
    return QString::fromLatin1(buffer);
}

}  // namespace zorvane
