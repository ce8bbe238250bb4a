// System light/dark detection against a fake desktop portal on the test's private
// session bus (test.sh starts one; without it these tests skip).

#include "platform/system_theme.h"
#include "fake_portal.h"
#include "ui/common/styles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace zorvane;

namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");

}  // namespace

// The order of the slots matters: no_portal_answers_nothing_at_once() needs the portal's name to
// be free on the bus, so it has to stay ahead of the first slot that calls start_portal(). The
// same host then serves the later slots until cleanupTestCase.
class TestSystemTheme : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::FakePortalHost> m_host = std::make_unique<test::FakePortalHost>();
    // Found out once in initTestCase; the slots that talk to the bus skip themselves when it is
    // false.
    bool m_have_bus = false;

    // Called again by each slot that needs the portal and for each row of portal_answer, so
    // start() has to return true on a host that is already started.
    bool start_portal() { return m_host->start(); }
    test::FakePortal* portal() const { return m_host->portal(); }

private slots:
    void initTestCase() { m_have_bus = test::FakePortalHost::have_session_bus(); }

    // m_host is null from here on, so portal() must not be called any more.
    void cleanupTestCase() { m_host.reset(); }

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
        // With no answer from the desktop the theme falls back to dark.
        QCOMPARE(detect_system_theme(), QStringLiteral("dark"));
    }

    void portal_answer_data()
    {
        QTest::addColumn<QVariant>("value");
        // Whether the value is wrapped once more before it is sent; the light answer is tried both
        // ways and has to be read the same.
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("prefers dark") << QVariant(uint(1)) << true << "dark";
        QTest::newRow("prefers light") << QVariant(uint(2)) << true << "light";
        QTest::newRow("no preference") << QVariant(uint(0)) << true << "";
        // A number outside 0 to 2 counts as no preference, not as an error.
        QTest::newRow("unknown number") << QVariant(uint(7)) << true << "";
        QTest::newRow("light, one wrapping") << QVariant(uint(2)) << false << "light";
        // Only numbers count: the text "dark" gives no scheme, although it is spelled like one.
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
        portal()->set_answer(value, nested);
        const std::optional<QString> answer = portal_color_scheme();
        QCOMPARE(answer.value_or(QString()), scheme);
        // No scheme means dark: the answer 0 gives an empty scheme and so "dark", while 2 gives
        // "light" in both checks.
        QCOMPARE(detect_system_theme(), scheme.isEmpty() ? QStringLiteral("dark") : scheme);
    }

    void system_preference_follows_the_desktop()
    {
        if (!m_have_bus)
            QSKIP("needs the private D-Bus session that test.sh starts");
        QVERIFY(start_portal());
        portal()->set_answer(QVariant(uint(2)), true);
        QCOMPARE(resolve_theme(QStringLiteral("system")), QStringLiteral("light"));
        // The returned theme carries the resolved name, light, while the stored preference stays
        // "system"; were it overwritten with "light", the program would stop following the
        // desktop.
        QCOMPARE(set_theme(QStringLiteral("system")).name, QStringLiteral("light"));
        QCOMPARE(current_theme_pref(), QStringLiteral("system"));

        // Detected anew on every call: nothing is remembered.
        portal()->set_answer(QVariant(uint(1)), true);
        QCOMPARE(set_theme(QStringLiteral("system")).name, QStringLiteral("dark"));
        QCOMPARE(current_theme_pref(), QStringLiteral("system"));

        // An explicit choice does not ask the desktop at all.
        const int reads = portal()->reads;
        // The portal counts its reads, so an unchanged count shows that the explicit choice was
        // applied without a query.
        set_theme(QStringLiteral("light"));
        QCOMPARE(portal()->reads, reads);
        set_theme(QStringLiteral("dark"));
    }

    void watchers_report_color_scheme_changes_only()
    {
        if (!m_have_bus)
            QSKIP("needs the private D-Bus session that test.sh starts");
        QVERIFY(start_portal());
        PortalColorSchemeWatcher portal_watcher;
        // Has to be connected before the announcements, as a spy records only what is emitted
        // after it was made.
        QSignalSpy portal_spy(&portal_watcher, &PortalColorSchemeWatcher::color_scheme_changed);
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        // This Qt has no colour-scheme signal, so the application's watcher uses the portal.
        SystemThemeWatcher system_watcher;
        QSignalSpy system_spy(&system_watcher, &SystemThemeWatcher::system_theme_changed);
#endif
        // The first two announcements each get one half wrong: the right namespace with another
        // key, then the right key in another namespace. Only the third matches in both and may be
        // reported.
        m_host->announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"));
        m_host->announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"));
        m_host->announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"));
        // The signals arrive through the event loop, which wait() runs. It returns at the first
        // one, even a wrong one, so the count is checked only after a further pause.
        QVERIFY(portal_spy.wait(5000));
        QTest::qWait(200);  // let any stray signal arrive too
        // Three announcements, one report: 2 or 3 would mean that the namespace or the key is not
        // compared.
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
        // Neither call has a result to compare; they only have to return, with a null handle as
        // well as with a made-up one.
        set_native_titlebar_dark(0, true);
        set_native_titlebar_dark(quintptr(0x1234), false);
    }
};

QTEST_GUILESS_MAIN(TestSystemTheme)
#include "tst_system_theme.moc"
