#pragma once

// The lenient number rule the quote readers share: a field that is empty or does not
// read as a number counts as 0, and so does anything that cannot be a price or a
// turnover (not finite, negative, absurdly large).

#include <QStringView>
#include <optional>

namespace zorvane::detail {

// A whole field as a number, as QString::toDouble reads it in the C locale (white space
// around it, a leading "+"); nothing when it is empty or not a number as a whole.
std::optional<double> read_number(QStringView field);

double price_or_zero(QStringView field);
double amount_or_zero(QStringView field);
double price_or_zero(double value);
double amount_or_zero(double value);

// A share count from a number of shares or lots (`factor` 100): nothing when the
// number is not finite or the count would not fit 64 bits; fractions are cut, and a
// negative number counts as none.
std::optional<qint64> share_count(double number, double factor = 1.0);

}  // namespace zorvane::detail
