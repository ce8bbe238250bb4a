// Eastmoney's quote list (ulist.np/get, fltt=2).

#include "fuzz_checks.h"
#include "market/eastmoney_quotes.h"

#include <QByteArray>

using namespace zorvane;

// Parses arbitrary bytes as one answer and aborts on a quote with an empty code, a price field
// that fails is_price_or_zero, or a negative volume or amount. Input that yields no quotes passes
// without a check.
ZORVANE_FUZZ_TARGET(eastmoney_quotes)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const Quote& q : parse_eastmoney_quotes(bytes)) {
        ZORVANE_FUZZ_CHECK(!q.code.isEmpty());
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.price));
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.prev_close));
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.open));
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.high));
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.low));
        ZORVANE_FUZZ_CHECK(q.volume >= 0);
        ZORVANE_FUZZ_CHECK(std::isfinite(q.amount) && q.amount >= 0);
    }
    return 0;
}
