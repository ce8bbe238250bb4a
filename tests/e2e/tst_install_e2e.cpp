// Installs the program the way a package does (cmake --install with DESTDIR into a scratch
// prefix) and starts the installed copy: from a read-only program folder it keeps its files
// in the per-user folder; a portable copy in a writable folder keeps config/ beside itself.

#include "program_windows.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using zorvane::test::end;

namespace {

const QByteArray FIRST_RUN = "{\n  \"total_capital\": null,\n  \"holdings\": [],\n  \"refresh_interval_ms\": 3000\n}";

const QFileDevice::Permissions READ_ONLY_DIR = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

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
        install.start(zorvane::test::cmake_path(), {QStringLiteral("--install"), zorvane::test::build_dir(),
                                                    QStringLiteral("--prefix"), QStringLiteral("/usr")});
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

    void first_run_location_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed copy, read-only folder") << true;
        QTest::newRow("portable copy, writable folder") << false;
    }

    void first_run_location()
    {
        QFETCH(bool, installed);
        QTemporaryDir scratch;
        const QString config_home = scratch.filePath(QStringLiteral("config"));
        QString program = installed_program();
        if (!installed) {
            program = scratch.filePath(QStringLiteral("portable/zorvane"));
            QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
            QVERIFY(QFile::copy(installed_program(), program));
        }
        const QString program_dir = QFileInfo(program).absolutePath();
        const QFileDevice::Permissions saved = QFile(program_dir).permissions();
        if (installed)
            QVERIFY(QFile::setPermissions(program_dir, READ_ONLY_DIR));
        const auto restore = qScopeGuard([&] { QFile::setPermissions(program_dir, saved); });

        QProcess zorvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
        zorvane.setProcessEnvironment(env);
        zorvane.start(program, {});
        QVERIFY(zorvane.waitForStarted());
        const auto stop = qScopeGuard([&] { end(zorvane); });

        const QString per_user = QDir(config_home).filePath(QStringLiteral("zorvane/holdings.json"));
        const QString beside = QDir(program_dir).filePath(QStringLiteral("config/holdings.json"));
        const QString expected = installed ? per_user : beside;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(expected) || zorvane.state() == QProcess::NotRunning, 15000);
        QVERIFY2(QFile::exists(expected), zorvane.readAllStandardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(read_all(expected), FIRST_RUN, 5000);
        // Started and kept running: the holdings were loaded from there.
        QTest::qWait(300);
        QCOMPARE(zorvane.state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(installed ? beside : per_user));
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
