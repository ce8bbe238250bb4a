#pragma once

// A desktop portal on the test's private session bus that answers the colour-scheme
// setting the way the real one does and announces changes of it. It runs on its own bus
// connection and thread, so a blocking call from the test's thread is answered while it
// waits.

#include <QDBusVariant>
#include <QObject>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <mutex>

namespace zorvane::test {

// Answers Settings.Read with the value wrapped in a variant that is itself wrapped in the
// method's variant (or only once, as newer portals do).
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    void set_answer(const QVariant& value, bool nested = true);

public slots:
    QDBusVariant Read(const QString& name_space, const QString& key);

signals:
    void SettingChanged(const QString& name_space, const QString& key, const QDBusVariant& value);

public:
    std::atomic<int> reads{0};

private:
    std::mutex m_mutex;
    QVariant m_value = QVariant(uint(0));
    bool m_nested = true;
};

// Owns the portal and its thread; registered on the session bus by start().
class FakePortalHost {
public:
    FakePortalHost() = default;
    ~FakePortalHost();
    FakePortalHost(const FakePortalHost&) = delete;
    FakePortalHost& operator=(const FakePortalHost&) = delete;

    // Whether the test runs inside a private session bus (test.sh starts one).
    static bool have_session_bus();
    // Registers the portal once; false when the bus refused it.
    bool start();
    FakePortal* portal() const { return m_portal; }
    // The portal's setting changes: 1 = dark, 2 = light (answer and signal alike).
    void announce(const QString& name_space, const QString& key, uint value = 2);
    void switch_to(uint scheme);

private:
    QThread m_thread;
    FakePortal* m_portal = nullptr;
};

}  // namespace zorvane::test
