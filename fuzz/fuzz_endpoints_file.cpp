// The endpoints file (endpoints.json).

#include "fuzz_target.h"
#include "net/endpoints.h"

#include <QByteArray>

using namespace zorvane;

// Whatever the bytes, parse_endpoints must hand back base addresses that are neither blank nor end
// in a slash. No exception is caught here, so one that escapes the parser also ends the run.
ZORVANE_FUZZ_TARGET(endpoints_file)
{
    const Endpoints e = parse_endpoints(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const QString* base :
         {&e.sina_quote, &e.sina_suggest, &e.sina_market, &e.eastmoney_delay, &e.eastmoney_history, &e.eastmoney_live,
          &e.eastmoney_f10, &e.eastmoney_announcement, &e.tencent_quote, &e.tencent_data}) {
        ZORVANE_FUZZ_CHECK(!base->trimmed().isEmpty());
        ZORVANE_FUZZ_CHECK(!base->endsWith(u'/'));
    }
    return 0;
}
