// Price alerts name the service's stock: the notification service must show that text as
// it is, also where it reads the body as markup.

#include "platform/notification_markup.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QtTest>

using namespace zorvane;

namespace {

// What Qt asks before it puts the tray icon (and its messages) on D-Bus.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)

public:
    bool host_registered() const { return true; }
};

// A notification server that reads bodies as markup, as most do.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public Q_SLOTS:
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }
};

const QString ALERT = QStringLiteral(
    "<a href=\"https://x.example/\">贵州茅台</a><img src=\"file:///etc/passwd\"> 现价 1500.00 ≥ 1500 & 提醒");

}  // namespace

class TestNotificationMarkup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void body_is_escaped_where_it_is_markup()
    {
        const QString escaped = tray_message_body(ALERT, true);
        QVERIFY(!escaped.contains(u'<'));
        QVERIFY(escaped.contains(QStringLiteral("&lt;img src=&quot;file:///etc/passwd&quot;&gt;")));
        QVERIFY(escaped.contains(QStringLiteral("1500 &amp; 提醒")));
        // A plain-text balloon shows the text as it is.
        QCOMPARE(tray_message_body(ALERT, false), ALERT);
    }

    // Without a StatusNotifier host the tray is Qt's own widget (plain text); with one and
    // a server that takes markup, the body is markup.
    void the_desktop_is_asked()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (./test.sh provides one)");
        const bool tray_host = bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
        if (!tray_host)
            QVERIFY(!ask_whether_tray_messages_take_markup());
        if (tray_host || bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
            QSKIP("the session already has a tray host or a notification server");

        FakeWatcher watcher;
        FakeNotifications notifications;
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        const auto cleanup = qScopeGuard([&] {
            bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        });
        QVERIFY(ask_whether_tray_messages_take_markup());
        QVERIFY(!tray_message_body(ALERT).contains(u'<'));
    }
};

QTEST_GUILESS_MAIN(TestNotificationMarkup)
#include "tst_notification_markup.moc"
