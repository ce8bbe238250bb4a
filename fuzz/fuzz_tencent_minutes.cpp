// Tencent's minute answer. The stock key is taken from the answer itself when it has
// one, so that mutations reach the rows.

#include "fuzz_checks.h"
#include "market/minute_bars.h"
#include "models/errors.h"
#include "models/json_depth.h"

#include <QByteArray>

using namespace zorvane;

ZORVANE_FUZZ_TARGET(tencent_minutes)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString symbol = QStringLiteral("sh600519");
    const nlohmann::json doc = parse_bounded_json(fuzz::as_text(data, size));
    if (doc.is_object()) {
        const auto it = doc.find("data");
        if (it != doc.end() && it->is_object() && !it->empty())
            symbol = QString::fromStdString(it->begin().key());
    }
    try {
        const MinuteSeries series = parse_tencent_minute(bytes, symbol);
        for (const MinuteBar& bar : series.bars)
            fuzz::check_bar(bar);
        ZORVANE_FUZZ_CHECK(std::isfinite(series.prev_close));
    } catch (const Error&) {
        // not JSON: reported with its position
    }
    return 0;
}
