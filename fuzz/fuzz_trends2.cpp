// Eastmoney's trends2 minute answer.

#include "fuzz_checks.h"
#include "market/minute_bars.h"
#include "models/errors.h"

#include <QByteArray>

using namespace zorvane;

ZORVANE_FUZZ_TARGET(trends2)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const Trends2Answer answer = parse_trends2_answer(bytes);
        for (const MinuteBar& bar : answer.bars)
            fuzz::check_bar(bar);
        if (answer.prev_close)
            ZORVANE_FUZZ_CHECK(std::isfinite(*answer.prev_close));
    } catch (const Error&) {
        // a body that is not a JSON object: the fetch tries the next host
    }
    return 0;
}
