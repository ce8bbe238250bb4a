#pragma once

#include <QString>

namespace zorvane {

// A tooltip that shows `text` exactly as it is. Qt renders a tooltip as rich text when
// it looks like markup; text from a service (a stock name, an error page) that does is
// turned into markup that shows it literally, anything else stays as it is.
QString plain_tooltip(const QString& text);

}  // namespace zorvane
