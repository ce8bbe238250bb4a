// System light/dark detection against a fake desktop portal on the test's private
// session bus (test.sh starts one; without it these tests skip).

#include "platform/system_theme.h"
#include "ui/styles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <mutex>

using namespace zorvane;

namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");

}  // namespace

// Answers Settings.Read the way the real portal does: the value wrapped in a variant
// that is itself wrapped in the method's variant (or only once, as newer portals do).
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    void set_answer(const QVariant& value, bool nested)
    {
        std::lock_guard lock(m_mutex);
        m_value = value;
        m_nested = nested;
    }

public slots:
    QDBusVariant Read(const QString& name_space, const QString& key)
    {
        ++reads;
        std::lock_guard lock(m_mutex);
        if (name_space != u"org.freedesktop.appearance" || key != u"color-scheme")
            return QDBusVariant(QVariant(QString()));
        if (!m_nested)
            return QDBusVariant(m_value);
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_value)));
    }

signals:
    void SettingChanged(const QString& name_space, const QString& key, const QDBusVariant& value);

public:
    std::atomic<int> reads{0};

private:
    std::mutex m_mutex;
    QVariant m_value = QVariant(uint(0));
    bool m_nested = true;
};

class TestSystemTheme : public QObject {
    Q_OBJECT

private:
    QThread m_thread;
    FakePortal* m_portal = nullptr;
    bool m_have_bus = false;

    bool start_portal()
    {
        if (!m_portal) {
            // The portal lives on its own connection and thread, so a blocking call from
            // this thread is answered while it waits. It registers itself from its thread,
            // where QtDBus puts the helpers that relay its signals.
            m_portal = new FakePortal;
            m_portal->moveToThread(&m_thread);
            m_thread.start();
            bool registered = false;
            QMetaObject::invokeMethod(
                m_portal,
                [portal = m_portal, &registered] {
                    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                       QStringLiteral("fake-portal"));
                    registered = bus.isConnected()
                                 && bus.registerObject(PORTAL_PATH, portal,
                                                       QDBusConnection::ExportAllSlots
                                                           | QDBusConnection::ExportAllSignals)
                                 && bus.registerService(PORTAL_SERVICE);
                },
                Qt::BlockingQueuedConnection);
            return registered;
        }
        return true;
    }

    void emit_setting_changed(const QString& name_space, const QString& key)
    {
        QMetaObject::invokeMethod(m_portal, [portal = m_portal, name_space, key] {
            emit portal->SettingChanged(name_space, key, QDBusVariant(QVariant(uint(2))));
        });
    }

private slots:
    void initTestCase()
    {
        m_have_bus = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
                     && QDBusConnection::sessionBus().isConnected();
    }

    void cleanupTestCase()
    {
        if (m_portal) {
            QMetaObject::invokeMethod(
                m_portal,
                [] {
                    QDBusConnection bus(QStringLiteral("fake-portal"));
                    bus.unregisterService(PORTAL_SERVICE);
                    bus.unregisterObject(PORTAL_PATH);
                },
                Qt::BlockingQueuedConnection);
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
            m_portal->deleteLater();  // in its own thread, as it finishes
            m_thread.quit();
            m_thread.wait();
        }
    }

    // Runs before the fake portal exists.
    void no_portal_answers_nothing_at_once()
    {
        if (!m_have_bus)
            QSKIP("needs the private D-Bus session that test.sh starts");
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(PORTAL_SERVICE));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(portal_color_scheme(), std::nullopt);
        // A missing portal is an immediate error from the bus, not a wait for the time-out.
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(detect_system_theme(), QStringLiteral("dark"));
    }

    void portal_answer_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("prefers dark") << QVariant(uint(1)) << true << "dark";
        QTest::newRow("prefers light") << QVariant(uint(2)) << true << "light";
        QTest::newRow("no preference") << QVariant(uint(0)) << true << "";
        QTest::newRow("unknown number") << QVariant(uint(7)) << true << "";
        QTest::newRow("light, one wrapping") << QVariant(uint(2)) << false << "light";
        QTest::newRow("text") << QVariant(QStringLiteral("dark")) << true << "";
    }

    void portal_answer()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, nested);
        QFETCH(QString, scheme);
        if (!m_have_bus)
            QSKIP("needs the private D-Bus session that test.sh starts");
        QVERIFY(start_portal());
        m_portal->set_answer(value, nested);
        const std::optional<QString> answer = portal_color_scheme();
        QCOMPARE(answer.value_or(QString()), scheme);
        QCOMPARE(detect_system_theme(), scheme.isEmpty() ? QStringLiteral("dark") : scheme);
    }

    void system_preference_follows_the_desktop()
    {
        if (!m_have_bus)
            QSKIP("needs the private D-Bus session that test.sh starts");
        QVERIFY(start_portal());
        m_portal->set_answer(QVariant(uint(2)), true);
        QCOMPARE(resolve_theme(QStringLiteral("system")), QStringLiteral("light"));
        QCOMPARE(set_theme(QStringLiteral("system")).name, QStringLiteral("light"));
        QCOMPARE(current_theme_pref(), QStringLiteral("system"));

        // Detected anew on every call: nothing is remembered.
        m_portal->set_answer(QVariant(uint(1)), true);
        QCOMPARE(set_theme(QStringLiteral("system")).name, QStringLiteral("dark"));
        QCOMPARE(current_theme_pref(), QStringLiteral("system"));

        // An explicit choice does not ask the desktop at all.
        const int reads = m_portal->reads;
        set_theme(QStringLiteral("light"));
        QCOMPARE(m_portal->reads, reads);
        set_theme(QStringLiteral("dark"));
    }

    void watchers_report_color_scheme_changes_only()
    {
        if (!m_have_bus)
            QSKIP("needs the private D-Bus session that test.sh starts");
        QVERIFY(start_portal());
        PortalColorSchemeWatcher portal_watcher;
        QSignalSpy portal_spy(&portal_watcher, &PortalColorSchemeWatcher::color_scheme_changed);
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        // This Qt has no colour-scheme signal, so the application's watcher uses the portal.
        SystemThemeWatcher system_watcher;
        QSignalSpy system_spy(&system_watcher, &SystemThemeWatcher::system_theme_changed);
#endif
        emit_setting_changed(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"));
        emit_setting_changed(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"));
        emit_setting_changed(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"));
        QVERIFY(portal_spy.wait(5000));
        QTest::qWait(200);  // let any stray signal arrive too
        QCOMPARE(portal_spy.count(), 1);
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        QCOMPARE(system_spy.count(), 1);
#endif
    }

    void windows_sources_are_silent_elsewhere()
    {
        if (native_titlebar_supported())
            QSKIP("Windows answers from its registry");
        QCOMPARE(registry_color_scheme(), std::nullopt);
        set_native_titlebar_dark(0, true);
        set_native_titlebar_dark(quintptr(0x1234), false);
    }
};

QTEST_GUILESS_MAIN(TestSystemTheme)
#include "tst_system_theme.moc"
