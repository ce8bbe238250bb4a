// The preferences file (ui_settings.json): read, then written back as the program does.

#include "fuzz_target.h"
#include "models/json_text.h"
#include "storage/ui_settings.h"

#include <QByteArray>

using namespace zorvane;

ZORVANE_FUZZ_TARGET(preferences_file)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const OrderedJson settings = parse_ui_settings(bytes);
    ZORVANE_FUZZ_CHECK(settings.is_object());
    ZORVANE_FUZZ_CHECK(settings.contains("theme"));
    // Every kept entry can be copied and written out.
    const OrderedJson copy = settings;
    ZORVANE_FUZZ_CHECK(!to_writing_form(copy).isEmpty());
    return 0;
}
