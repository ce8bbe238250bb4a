#pragma once

#include <QString>

namespace zorvane {

// Whether a tray message reaches the desktop's notification service as markup: on Linux,
// Qt hands tray messages to org.freedesktop.Notifications when a StatusNotifier host
// runs, and a server with the "body-markup" capability reads the body as markup. The
// widget balloon of an XEmbed tray and Windows show plain text. Asked once (short D-Bus
// calls) and remembered.
bool tray_message_takes_markup();
// The same question asked anew (for tests; the answer above is remembered).
bool ask_whether_tray_messages_take_markup();

// `text` as a tray message body shows it literally: escaped where the body is markup
// (`markup`, by default what tray_message_takes_markup() says).
QString tray_message_body(const QString& text, bool markup);
QString tray_message_body(const QString& text);

}  // namespace zorvane
