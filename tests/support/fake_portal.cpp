/*
 * Plays the desktop's settings portal on the session bus, from a thread and a named bus connection
 * of its own. start() moves the portal object to that thread and registers it there; switch_to()
 * stores the new answer before it sends the signal, so a client that reads again on the signal
 * gets the new value. A mutex guards the answer, which is set from the caller's thread and read in
 * the portal's.
 */
#include "fake_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace zorvane::test {
namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString CONNECTION = QStringLiteral("fake-portal");

}  // namespace

void FakePortal::set_answer(const QVariant& value, bool nested)
{
    std::lock_guard lock(m_mutex);
    m_value = value;
    m_nested = nested;
}

QDBusVariant FakePortal::Read(const QString& name_space, const QString& key)
{
    // Counted before the key is checked, so reads of other settings count too.
    ++reads;
    std::lock_guard lock(m_mutex);
    if (name_space != u"org.freedesktop.appearance" || key != u"color-scheme")
        return QDBusVariant(QVariant(QString()));
    if (!m_nested)
        return QDBusVariant(m_value);
    return QDBusVariant(QVariant::fromValue(QDBusVariant(m_value)));
}

bool FakePortalHost::have_session_bus()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

bool FakePortalHost::start()
{
    if (m_portal)
        return true;
    // It registers itself from its thread, where QtDBus puts the helpers that relay its
    // signals.
    m_portal = new FakePortal;
    m_portal->moveToThread(&m_thread);
    m_thread.start();
    bool registered = false;
    // Blocks until the thread's event loop has run the lambda, which is what makes capturing the
    // local by reference valid; calling this from the portal's own thread would deadlock.
    QMetaObject::invokeMethod(
        m_portal,
        [portal = m_portal, &registered] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, CONNECTION);
            // The name is claimed last, so whoever sees it on the bus finds the object already
            // there.
            registered = bus.isConnected() &&
                         bus.registerObject(PORTAL_PATH, portal,
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                         bus.registerService(PORTAL_SERVICE);
        },
        Qt::BlockingQueuedConnection);
    return registered;
}

void FakePortalHost::announce(const QString& name_space, const QString& key, uint value)
{
    // Sent as a message of the portal's own connection: a signal of the exported object
    // is not relayed to the bus until the object has answered a call.
    QDBusMessage signal = QDBusMessage::createSignal(PORTAL_PATH, QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << name_space << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
    QDBusConnection(CONNECTION).send(signal);
}

void FakePortalHost::switch_to(uint scheme)
{
    // This also sets nesting back to the default, undoing an earlier set_answer() with nested
    // false.
    m_portal->set_answer(QVariant(scheme));
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), scheme);
}

FakePortalHost::~FakePortalHost()
{
    if (!m_portal)
        return;
    QMetaObject::invokeMethod(
        m_portal,
        [] {
            QDBusConnection bus(CONNECTION);
            bus.unregisterService(PORTAL_SERVICE);
            bus.unregisterObject(PORTAL_PATH);
        },
        Qt::BlockingQueuedConnection);
    QDBusConnection::disconnectFromBus(CONNECTION);
    m_portal->deleteLater();  // in its own thread, as it finishes
    // Destroying a QThread that still runs is fatal, so wait for it to end.
    m_thread.quit();
    m_thread.wait();
}

}  // namespace zorvane::test
