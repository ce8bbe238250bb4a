// The holdings file, including the error-position scanner behind its JSON message.

#include "fuzz_checks.h"
#include "holdings/local.h"
#include "models/errors.h"
#include "models/json_text.h"

#include <QByteArray>
#include <QString>

using namespace zorvane;

ZORVANE_FUZZ_TARGET(holdings_file)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    HoldingsFileContent content;
    try {
        parse_holdings_file(bytes, QStringLiteral("holdings.json"), content);
        ZORVANE_FUZZ_CHECK(content.refresh_interval_ms <= 3600 * 1000);
        if (content.total_capital)
            ZORVANE_FUZZ_CHECK(std::isfinite(*content.total_capital));
        for (const Holding& h : content.holdings) {
            ZORVANE_FUZZ_CHECK(h.code.size() >= 6);
            ZORVANE_FUZZ_CHECK(std::isfinite(h.cost_price) && h.cost_price >= 0 && h.cost_price < 1e7);
        }
    } catch (const HoldingsLoadError& e) {
        ZORVANE_FUZZ_CHECK(e.what()[0] != '\0');
    }
    // The scanner on its own, whatever the text (it must neither recurse nor run past it).
    const QString text = QString::fromUtf8(bytes);
    const JsonErrorPosition pos = json_error_position(text);
    ZORVANE_FUZZ_CHECK(pos.line >= 1 && pos.line <= text.count(u'\n') + 1);
    ZORVANE_FUZZ_CHECK(pos.column >= 1);
    return 0;
}
