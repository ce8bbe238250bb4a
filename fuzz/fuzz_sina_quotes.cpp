// Sina's real-time quote answer, decoded from GBK as the fetch does.

#include "fuzz_checks.h"
#include "market/quote.h"
#include "net/http.h"

#include <QByteArray>

using namespace zorvane;

// Runs the GBK decoder and the parser together on the raw bytes. The amount only has to be finite
// here: its sign, the volume and the code are left unchecked, so a negative amount passes.
ZORVANE_FUZZ_TARGET(sina_quotes)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const Quote& q : parse_sina_quotes(decode_gbk(bytes))) {
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.price));
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.prev_close));
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.open));
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.high));
        ZORVANE_FUZZ_CHECK(fuzz::is_price_or_zero(q.low));
        ZORVANE_FUZZ_CHECK(std::isfinite(q.amount));
    }
    return 0;
}
