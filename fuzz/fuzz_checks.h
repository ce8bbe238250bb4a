#pragma once

// Properties shared by several targets: what a parser hands on is always usable.

#include "fuzz_target.h"
#include "models/records.h"

#include <cmath>

namespace zorvane::fuzz {

inline bool is_price(double p)
{
    return std::isfinite(p) && p > 0 && p < 1e7;
}

// 0 stands for "not known" in the quote fields.
inline bool is_price_or_zero(double p)
{
    return p == 0 || is_price(p);
}

inline void check_bar(const MinuteBar& bar)
{
    ZORVANE_FUZZ_CHECK(is_price(bar.price));
    ZORVANE_FUZZ_CHECK(is_price(bar.avg_price));
}

}  // namespace zorvane::fuzz
