// Tencent's real-time quote answer, decoded from GBK as the fetch does.

#include "fuzz_checks.h"
#include "market/tencent_quotes.h"
#include "net/http.h"

#include <QByteArray>

using namespace zorvane;

// Each quote read from the decoded text needs a code, five price fields that pass
// is_price_or_zero, and a volume and amount of zero or more. The amount is also tested with
// isfinite because positive infinity would pass the sign test.
ZORVANE_FUZZ_TARGET(tencent_quotes)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const Quote& q : parse_tencent_quotes(decode_gbk(bytes))) {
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
