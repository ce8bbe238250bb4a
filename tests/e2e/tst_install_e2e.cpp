// Installs the program the way a package does (cmake --install --strip with DESTDIR into a
// scratch prefix): the installed programs carry no path of the build machine, and a copy
// keeps config/ beside itself only in a folder of the user's own outside the system's
// program folders; otherwise it uses the per-user folder.

#include "program_windows.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#ifndef _WIN32
#include <unistd.h>
#endif

using zorvane::test::end;

namespace {

const QByteArray FIRST_RUN = "{\n  \"total_capital\": null,\n  \"holdings\": [],\n  \"refresh_interval_ms\": 3000\n}";

#ifndef _WIN32
// A user id that is not ours, for a folder that belongs to someone else.
constexpr uid_t OTHER_USER = 65534;  // nobody
#endif

enum class Place { OwnFolder, OtherUsersFolder, SystemFolder };

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestInstallE2e : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    QString m_prefix;  // DESTDIR + /usr

    QString installed_program() const { return QDir(m_prefix).filePath(QStringLiteral("bin/zorvane")); }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (./test.sh provides one)");
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), m_scratch.filePath(QStringLiteral("root")));
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(zorvane::test::cmake_path(),
                      {QStringLiteral("--install"), zorvane::test::build_dir(), QStringLiteral("--prefix"),
                       QStringLiteral("/usr"), QStringLiteral("--strip")});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        m_prefix = m_scratch.filePath(QStringLiteral("root/usr"));
    }

    void install_layout()
    {
        QVERIFY(QFileInfo(installed_program()).isExecutable());
        const QDir share(QDir(m_prefix).filePath(QStringLiteral("share")));
        QVERIFY(share.exists(QStringLiteral("applications/zorvane.desktop")));
        QVERIFY(share.exists(QStringLiteral("metainfo/zorvane.metainfo.xml")));
        QVERIFY(share.exists(QStringLiteral("icons/hicolor/scalable/apps/zorvane.svg")));
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QString icon = share.filePath(QStringLiteral("icons/hicolor/%1x%1/apps/zorvane.png").arg(size));
            QVERIFY2(QFileInfo::exists(icon), qPrintable(icon));
        }
        // Only programs for the user go to bin/: no simulator, no tests.
        const QStringList programs = QDir(QDir(m_prefix).filePath(QStringLiteral("bin"))).entryList(QDir::Files);
        for (const QString& name : programs)
            QVERIFY2(name == u"zorvane" || name == u"zorvane-cli", qPrintable(name));
    }

    // Anyone who could later create a folder of that name could plant a configuration
    // there (and have the API key sent to a service of theirs).
    void installed_programs_carry_no_build_path_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("zorvane") << QStringLiteral("bin/zorvane");
        QTest::newRow("zorvane-cli") << QStringLiteral("bin/zorvane-cli");
    }
    void installed_programs_carry_no_build_path()
    {
        QFETCH(QString, program);
        const QByteArray bytes = read_all(QDir(m_prefix).filePath(program));
        QVERIFY(bytes.size() > 100000);
        const QString build = QFileInfo(zorvane::test::build_dir()).canonicalFilePath();
        const QString source = QFileInfo(zorvane::test::source_dir()).canonicalFilePath();
        for (const QString& path : {build, source}) {
            const QByteArray utf16(reinterpret_cast<const char*>(path.utf16()), path.size() * 2);
            QVERIFY2(!bytes.contains(path.toUtf8()), qPrintable(path));
            QVERIFY2(!bytes.contains(utf16), qPrintable(path + QStringLiteral(" (UTF-16)")));
        }
        // The build tree's own programs do have the rule, so the check can see a path.
        const QByteArray dev =
            read_all(QDir(zorvane::test::build_dir()).filePath(QStringLiteral("src/") + QFileInfo(program).fileName()));
        const QByteArray dev_utf16(reinterpret_cast<const char*>(source.utf16()), source.size() * 2);
        QVERIFY(dev.contains(dev_utf16));
    }

    void first_run_location_data()
    {
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("beside");
        QTest::newRow("portable copy in a folder of the user's own") << int(Place::OwnFolder) << true;
        QTest::newRow("copy in another user's folder") << int(Place::OtherUsersFolder) << false;
        // Run by root, as a careless "sudo zorvane" would: nothing goes beside the program.
        QTest::newRow("installed copy in a system folder") << int(Place::SystemFolder) << false;
    }

    void first_run_location()
    {
        QFETCH(int, place);
        QFETCH(bool, beside);
        QTemporaryDir scratch;
        const QString config_home = scratch.filePath(QStringLiteral("config"));
        QString program_dir = scratch.filePath(QStringLiteral("portable"));
        std::optional<QTemporaryDir> system_dir;
#ifdef _WIN32
        QSKIP("folder owners and /opt are the Unix rules; Windows has the portable marker (tst_config_location)");
#else
        if (place != int(Place::OwnFolder) && ::geteuid() != 0)
            QSKIP("needs root (another user's folder, a folder in /opt)");
#endif
        if (place == int(Place::SystemFolder)) {
            system_dir.emplace(QStringLiteral("/opt/zorvane-test-XXXXXX"));
            if (!system_dir->isValid())
                QSKIP("/opt is not writable here");
            program_dir = system_dir->path();
        }
        QVERIFY(QDir().mkpath(program_dir));
        const QString program = QDir(program_dir).filePath(QStringLiteral("zorvane"));
        QVERIFY(QFile::copy(installed_program(), program));
#ifndef _WIN32
        if (place == int(Place::OtherUsersFolder))
            QVERIFY(::chown(QFile::encodeName(program_dir).constData(), OTHER_USER, OTHER_USER) == 0);
#endif
        // Everyone may write there, so a folder beside the program could be made.
        QFile::setPermissions(program_dir, QFileDevice::Permissions(0x7777));

        QProcess zorvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
        zorvane.setProcessEnvironment(env);
        zorvane.start(program, {});
        QVERIFY(zorvane.waitForStarted());
        const auto stop = qScopeGuard([&] { end(zorvane); });

        const QString per_user = QDir(config_home).filePath(QStringLiteral("zorvane/holdings.json"));
        const QString next_to = QDir(program_dir).filePath(QStringLiteral("config/holdings.json"));
        const QString expected = beside ? next_to : per_user;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(expected) || zorvane.state() == QProcess::NotRunning, 15000);
        QVERIFY2(QFile::exists(expected), zorvane.readAllStandardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(read_all(expected), FIRST_RUN, 5000);
        // Started and kept running: the holdings were loaded from there.
        QTest::qWait(300);
        QCOMPARE(zorvane.state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(beside ? per_user : QDir(program_dir).filePath(QStringLiteral("config"))));
    }

    void help_and_version_need_no_window_nor_configuration_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("answer");
        QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("Zorvane " ZORVANE_VERSION "\n");
        QTest::newRow("-v") << QStringLiteral("-v") << QStringLiteral("Zorvane " ZORVANE_VERSION "\n");
        QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("--version");
        QTest::newRow("-h") << QStringLiteral("-h") << QStringLiteral("显示版本号并退出");
    }

    void help_and_version_need_no_window_nor_configuration()
    {
        QFETCH(QString, option);
        QFETCH(QString, answer);
        QTemporaryDir scratch;
        QProcess zorvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
        // Without a display: answering must not need one.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        zorvane.setProcessEnvironment(env);
        zorvane.start(installed_program(), {option});
        QVERIFY(zorvane.waitForFinished(10000));
        QCOMPARE(zorvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zorvane.exitCode(), 0);
        const QString out = QString::fromUtf8(zorvane.readAllStandardOutput());
        if (answer.endsWith(u'\n'))
            QCOMPARE(out, answer);
        else
            QVERIFY2(out.contains(answer), qPrintable(out));
        QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("config"))));
        QVERIFY(!QFileInfo::exists(QDir(m_prefix).filePath(QStringLiteral("bin/config"))));
    }
};

QTEST_GUILESS_MAIN(TestInstallE2e)
#include "tst_install_e2e.moc"
