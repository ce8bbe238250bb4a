// Sina's suggest answer for the stock lookup.

#include "fuzz_target.h"
#include "market/stock_lookup.h"
#include "net/http.h"

#include <QByteArray>

using namespace zorvane;

// A payload that yields no hits passes; each hit that is returned must carry a code that is not
// empty.
ZORVANE_FUZZ_TARGET(suggest)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const StockHit& hit : _parse_suggest_payload(decode_gbk(bytes)))
        ZORVANE_FUZZ_CHECK(!hit.code.isEmpty());
    return 0;
}
