/*
 * Tests the switch that starts the program at login: first the text of the desktop entry for
 * awkward program paths, then an entry being made, found and removed again (in the Run key on
 * Windows). initTestCase points XDG_CONFIG_HOME at a temporary folder, so the Linux slots work on
 * entry_path() there and not in the user's own configuration. They share that folder and run in
 * the order they are declared, so a slot that puts something at entry_path() has to clear it
 * before the next one starts.
 */
#include "platform/autostart.h"

#include "models/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QSettings>
#include <QtTest>

using namespace zorvane;

class TestAutostart : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    // Null when the variable was not set at all, which cleanupTestCase treats differently from a
    // value: it then removes the variable instead of setting it.
    QByteArray m_saved;

    QString entry_path() const { return m_home.filePath(QStringLiteral("autostart/zorvane.desktop")); }

private Q_SLOTS:
    void initTestCase()
    {
        m_saved = qgetenv("XDG_CONFIG_HOME");
        // Has to happen before the first slot asks for the entry's path; round_trip compares
        // autostart_entry_path() with entry_path() below this folder.
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    }

    void cleanupTestCase()
    {
        if (m_saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_saved);
    }

    // The Exec line after both escaping layers: the desktop entry string rules (a backslash
    // doubled) applied to the quoted argument (backslash before " ` $ \, "%" doubled).
    void exec_line_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/zorvane") << QByteArray("Exec=\"/usr/bin/zorvane\"");
        QTest::newRow("spaces and Chinese")
            << QStringLiteral("/home/李雷/我的 程序/zorvane") << QByteArray("Exec=\"/home/李雷/我的 程序/zorvane\"");
        // Quoting puts one backslash before each of the three characters and the string rule
        // doubles it, so the file holds two before each; the C++ literal needs four to say so.
        QTest::newRow("shell characters")
            << QStringLiteral("/opt/a\"b`c$d/zorvane") << QByteArray("Exec=\"/opt/a\\\\\"b\\\\`c\\\\$d/zorvane\"");
        // One backslash becomes two by quoting and four by the string rule, written as eight in
        // the literal.
        QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/zorvane")
                                   << QByteArray("Exec=\"/opt/a\\\\\\\\b/zorvane\"");
        // A single "%f" in an Exec line is a field code that launchers replace with a file name.
        QTest::newRow("percent") << QStringLiteral("/opt/100%f/zorvane") << QByteArray("Exec=\"/opt/100%%f/zorvane\"");
        // The break is written as a backslash and an "n". Left as a real break, it would end the
        // Exec line and make "Icon=x/zorvane" a line of its own.
        QTest::newRow("line break") << QStringLiteral("/opt/a\nIcon=x/zorvane")
                                    << QByteArray("Exec=\"/opt/a\\nIcon=x/zorvane\"");
    }

    void exec_line()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        const QList<QByteArray> lines = autostart_entry(program).split('\n');
        QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
        // Whole lines are compared, so anything extra before or after the expected text fails too.
        QVERIFY2(lines.contains(exec), autostart_entry(program).constData());
        // One Exec line and one Icon line, whatever the path holds.
        int execs = 0;
        int icons = 0;
        for (const QByteArray& line : lines) {
            execs += line.startsWith("Exec=");
            icons += line.startsWith("Icon=");
        }
        QCOMPARE(execs, 1);
        QCOMPARE(icons, 1);
    }

    void round_trip()
    {
#ifdef _WIN32
        QSKIP("the freedesktop autostart entry is Linux only (run_key_round_trip is the Windows counterpart)");
#else
        QCOMPARE(autostart_entry_path(), entry_path());
        QVERIFY(!autostart_enabled());
        // Turning it off when it is off is fine.
        set_autostart(false, QStringLiteral("/usr/bin/zorvane"));

        set_autostart(true, QStringLiteral("/usr/bin/zorvane"));
        QVERIFY(autostart_enabled());
        QFile f(entry_path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file holds exactly what autostart_entry() returns, so what exec_line checks on the
        // text also holds for the entry on disk.
        QCOMPARE(f.readAll(), autostart_entry(QStringLiteral("/usr/bin/zorvane")));
        f.close();

        set_autostart(false, QStringLiteral("/usr/bin/zorvane"));
        QVERIFY(!autostart_enabled());
        QVERIFY(!QFileInfo::exists(entry_path()));
        // Only our entry goes; the folder stays for the other programs in it.
        QVERIFY(QFileInfo(m_home.filePath(QStringLiteral("autostart"))).isDir());
#endif
    }

#ifdef _WIN32
    // The current user's Run key holds the quoted path while autostart is on, nothing after.
    void run_key_round_trip()
    {
        const QString run_key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        const QString program = QStringLiteral("C:/Program Files/Zorvane/zorvane.exe");
        QCOMPARE(autostart_entry_path(), QString());
        set_autostart(false, program);
        QVERIFY(!autostart_enabled());
        set_autostart(true, program);
        QVERIFY(autostart_enabled());
        // The slashes come back as backslashes, and the quotes keep the space in "Program Files"
        // from ending the program's name.
        QCOMPARE(QSettings(run_key, QSettings::NativeFormat).value(QStringLiteral("Zorvane")).toString(),
                 QStringLiteral("\"C:\\Program Files\\Zorvane\\zorvane.exe\""));
        set_autostart(false, program);
        QVERIFY(!autostart_enabled());
        QVERIFY(!QSettings(run_key, QSettings::NativeFormat).contains(QStringLiteral("Zorvane")));
    }
#endif

    void broken_link_is_removed()
    {
#ifdef _WIN32
        QSKIP("the freedesktop autostart entry is Linux only");
#else
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("autostart"))));
        // Nothing creates gone.desktop, so the link points nowhere: a check that follows links
        // finds no file, yet the link itself still takes up the name.
        QVERIFY(QFile::link(m_home.filePath(QStringLiteral("gone.desktop")), entry_path()));
        QVERIFY(!autostart_enabled());
        set_autostart(false, QStringLiteral("/usr/bin/zorvane"));
        // isSymLink() looks at the link itself; exists() would be false with the broken link still
        // there and prove nothing.
        QVERIFY(!QFileInfo(entry_path()).isSymLink());
#endif
    }

    void unwritable_entry_is_an_error()
    {
#ifdef _WIN32
        QSKIP("the freedesktop autostart entry is Linux only");
#else
        QVERIFY(QDir().mkpath(entry_path()));  // a folder where the file belongs
        QVERIFY_THROWS_EXCEPTION(Error, set_autostart(true, QStringLiteral("/usr/bin/zorvane")));
        // rmdir() removes only an empty folder, so this also fails if the refused save left
        // something inside.
        QVERIFY(QDir().rmdir(entry_path()));
#endif
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
