/*
 * Decides whether tray message text must be escaped, by asking the desktop over the D-Bus session
 * bus. ask_desktop() combines two blocking queries, and only a yes to both means markup; where the
 * D-Bus code is not built, the answer is always no. tray_message_takes_markup() keeps the first
 * answer for the life of the process, and the one-argument tray_message_body() relies on it.
 */
#include "platform/notification_markup.h"

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#endif

namespace zorvane {
namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)

constexpr int DBUS_TIMEOUT_MS = 500;

// What Qt asks before it puts a tray icon on D-Bus (and its messages with it).
bool status_notifier_host_registered(const QDBusConnection& bus)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                       QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(call, QDBus::Block, DBUS_TIMEOUT_MS);
    // A timeout or a missing service arrives as an error message, not as a reply, and counts as
    // no.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps its result in a D-Bus variant, so the value is unwrapped twice before
    // it is read as a bool.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool notifications_take_markup(const QDBusConnection& bus)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                             QStringLiteral("/org/freedesktop/Notifications"),
                                                             QStringLiteral("org.freedesktop.Notifications"),
                                                             QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, DBUS_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
}

bool ask_desktop()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The order saves time: the second query is sent only after a yes to the first. Each may block
    // for 500 ms, so the worst case is about one second.
    return bus.isConnected() && status_notifier_host_registered(bus) && notifications_take_markup(bus);
}

#else

bool ask_desktop()
{
    return false;
}

#endif

}  // namespace

bool ask_whether_tray_messages_take_markup()
{
    return ask_desktop();
}

bool tray_message_takes_markup()
{
    // Initialised on the first call, which may therefore block; a desktop service that starts
    // later does not change the answer.
    static const bool markup = ask_desktop();
    return markup;
}

QString tray_message_body(const QString& text, bool markup)
{
    // With markup, "a < b" becomes "a &lt; b", which the server shows as "a < b" again.
    return markup ? text.toHtmlEscaped() : text;
}

QString tray_message_body(const QString& text)
{
    return tray_message_body(text, tray_message_takes_markup());
}

}  // namespace zorvane
