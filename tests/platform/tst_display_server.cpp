/*
 * Tests when the program makes Qt use xcb: only with both a Wayland and an X display set and no
 * platform chosen by the user. The table slot hands made-up environments to forced_qpa_platform(),
 * which returns the platform to force or nothing. The last slot runs choose_qpa_platform() on the
 * real variables of this process and puts the saved values back at the end.
 */
#include "platform/display_server.h"

#include <QtTest>
#include <optional>
#include <vector>

using namespace zorvane;

class TestDisplayServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef _WIN32
        // A skip in initTestCase skips the slots after it as well, so they need no check of their
        // own.
        QSKIP("the choice between xcb and Wayland exists on Linux only");
#endif
    }

    void platform_choice_data()
    {
        // "-" leaves the variable out of the environment.
        QTest::addColumn<QString>("wayland_display");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("qt_qpa_platform");
        // Empty stands for no forced platform.
        QTest::addColumn<QString>("forced");
        QTest::newRow("Wayland with XWayland") << "wayland-0"
                                               << ":0"
                                               << "-"
                                               << "xcb";
        QTest::newRow("user chose Wayland") << "wayland-0"
                                            << ":0"
                                            << "wayland"
                                            << "";
        QTest::newRow("user chose xcb") << "wayland-0"
                                        << ":0"
                                        << "xcb"
                                        << "";
        QTest::newRow("user chose offscreen") << "wayland-0"
                                              << ":0"
                                              << "offscreen"
                                              << "";
        // A variable that is set but empty counts as no choice, so the result is the same as in
        // the first row.
        QTest::newRow("empty choice is none") << "wayland-0"
                                              << ":0"
                                              << ""
                                              << "xcb";
        // Without DISPLAY there is no X server for xcb to connect to, so forcing it would keep the
        // program from starting.
        QTest::newRow("Wayland without XWayland") << "wayland-0"
                                                  << "-"
                                                  << "-"
                                                  << "";
        QTest::newRow("empty DISPLAY") << "wayland-0"
                                       << ""
                                       << "-"
                                       << "";
        // No Wayland session, so there is nothing to steer away from and Qt's own choice stands.
        QTest::newRow("plain X11") << "-"
                                   << ":0"
                                   << "-"
                                   << "";
        QTest::newRow("empty WAYLAND_DISPLAY") << ""
                                               << ":0"
                                               << "-"
                                               << "";
        QTest::newRow("no display at all") << "-"
                                           << "-"
                                           << "-"
                                           << "";
    }

    void platform_choice()
    {
        QFETCH(QString, wayland_display);
        QFETCH(QString, display);
        QFETCH(QString, qt_qpa_platform);
        QFETCH(QString, forced);
        // Starts out empty, so the variables of the session that runs the test cannot change a
        // row's result.
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/user"));
        // Keeps unset and empty apart: "-" inserts nothing, while "" inserts the name with an
        // empty value, as the "empty DISPLAY" row needs.
        const auto put = [&env](const char* name, const QString& value) {
            if (value != u"-")
                env.insert(QString::fromLatin1(name), value);
        };
        put("WAYLAND_DISPLAY", wayland_display);
        put("DISPLAY", display);
        put("QT_QPA_PLATFORM", qt_qpa_platform);
        const std::optional<QByteArray> result = forced_qpa_platform(env);
        // A missing result turns into an empty array here, which matches the empty text in the
        // rows that force nothing.
        QCOMPARE(result.value_or(QByteArray()), forced.toLatin1());
    }

    void applies_to_this_process()
    {
        const char* const names[] = {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"};
        // One item for each name in the same order, as the restoring loop pairs them by index;
        // nullopt marks a variable that was not set.
        std::vector<std::optional<QByteArray>> saved;
        for (const char* name : names)
            saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);

        // The same case as the "Wayland with XWayland" row, this time through the real
        // environment, so the call has to write xcb into it.
        qputenv("WAYLAND_DISPLAY", "wayland-1");
        qputenv("DISPLAY", ":5");
        qunsetenv("QT_QPA_PLATFORM");
        choose_qpa_platform();
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));

        // Both displays are still set, so only the user's choice can keep the second call from
        // writing xcb again.
        qputenv("QT_QPA_PLATFORM", "wayland");
        choose_qpa_platform();
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland"));

        for (size_t i = 0; i < saved.size(); ++i) {
            if (saved[i])
                qputenv(names[i], *saved[i]);
            else
                qunsetenv(names[i]);
        }
    }
};

// Creates a QCoreApplication, which loads no platform plugin, so the test needs no display and its
// changes to QT_QPA_PLATFORM do not affect its own start.
QTEST_GUILESS_MAIN(TestDisplayServer)
#include "tst_display_server.moc"
