#include "platform/program_folder.h"
#include "storage/config_location.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace zorvane;

namespace {

enum class Beside { Nothing, Folder, File };
enum class Owner { User, Other };

// A user id that is not ours, for a folder that belongs to someone else.
#ifndef _WIN32
constexpr uid_t OTHER_USER = 65534;  // nobody
#endif

// Makes a folder read-only for its owner and everyone else, and writable again on exit so
// QTemporaryDir can remove it.
class ReadOnly {
public:
    explicit ReadOnly(const QString& path) : m_path(path)
    {
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    ~ReadOnly()
    {
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private:
    QString m_path;
};

}  // namespace

class TestConfigLocation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<int>("beside");
        QTest::addColumn<bool>("per_user");
        QTest::newRow("portable copy, first run") << int(Owner::User) << true << int(Beside::Nothing) << false;
        QTest::newRow("portable copy, config present") << int(Owner::User) << true << int(Beside::Folder) << false;
        QTest::newRow("portable copy in a read-only folder of ours")
            << int(Owner::User) << false << int(Beside::Folder) << false;
        QTest::newRow("a file named config") << int(Owner::User) << true << int(Beside::File) << true;
        // Another user's copy, even one we may write to, and its config/ are not ours.
        QTest::newRow("another user's folder") << int(Owner::Other) << true << int(Beside::Nothing) << true;
        QTest::newRow("another user's folder with its config")
            << int(Owner::Other) << true << int(Beside::Folder) << true;
    }

    void rule()
    {
#ifdef _WIN32
        QSKIP("folder owners and permissions are the Unix rule (portable_marker_on_windows is the Windows one)");
#endif
        QFETCH(int, owner);
        QFETCH(bool, writable);
        QFETCH(int, beside);
        QFETCH(bool, per_user);

        QTemporaryDir scratch;
        const QString root = scratch.filePath(QStringLiteral("program"));
        const QString user = scratch.filePath(QStringLiteral("user/zorvane"));
        QVERIFY(QDir().mkpath(root));
        if (beside == int(Beside::Folder))
            QVERIFY(QDir(root).mkdir(QStringLiteral("config")));
        if (beside == int(Beside::File)) {
            QFile f(QDir(root).filePath(QStringLiteral("config")));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (owner == int(Owner::Other)) {
#ifdef _WIN32
            QSKIP("folder owners are the Unix rule");
#else
            // Only the superuser can give a folder away (as ./test.sh runs in CI).
            if (::geteuid() != 0)
                QSKIP("needs root to make a folder owned by another user");
            QVERIFY(::chown(QFile::encodeName(root).constData(), OTHER_USER, OTHER_USER) == 0);
#endif
            QFile::setPermissions(root, QFileDevice::Permissions(0x7777));  // rwx for everyone
        }
        std::optional<ReadOnly> read_only;
        if (!writable)
            read_only.emplace(root);

        const QString expected = per_user ? user : QDir(root).filePath(QStringLiteral("config"));
        QCOMPARE(choose_config_dir(root, user), expected);
    }

    // A program in a system folder is an installed one, whoever runs it (root included).
    void system_folders_are_never_portable_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin");
        QTest::newRow("/usr/local/bin") << QStringLiteral("/usr/local/bin");
        QTest::newRow("/opt") << QStringLiteral("/opt");
    }
    void system_folders_are_never_portable()
    {
#ifdef _WIN32
        QSKIP("Unix system folders (program_files_is_never_portable is the Windows rule)");
#endif
        QFETCH(QString, folder);
        if (!QFileInfo(folder).isDir())
            QSKIP("no such folder here");
        QVERIFY(is_system_program_folder(folder));
        QVERIFY(!is_portable_program_folder(folder));
        QCOMPARE(choose_config_dir(folder, QStringLiteral("/per-user")), QStringLiteral("/per-user"));
    }

#ifdef _WIN32
    // A copy is portable only with the "portable" marker file beside it, wherever it lies;
    // every other copy keeps its files in %APPDATA%\Zorvane.
    void portable_marker_on_windows()
    {
        QTemporaryDir scratch;
        const QString root = scratch.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(root));
        const QString user = scratch.filePath(QStringLiteral("user/Zorvane"));
        QCOMPARE(choose_config_dir(root, user), user);
        QFile marker(QDir(root).filePath(QStringLiteral("portable")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QCOMPARE(choose_config_dir(root, user), QDir(root).filePath(QStringLiteral("config")));
    }

    // A copy below Program Files is an installed one, marker or not, however the path is
    // spelled. (The variables are pointed at a scratch folder: the real one is not ours.)
    void program_files_is_never_portable_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("below");
        QTest::addColumn<bool>("upper_case");
        QTest::newRow("Program Files") << QStringLiteral("ProgramFiles") << QStringLiteral("Zorvane") << false;
        QTest::newRow("Program Files (x86)")
            << QStringLiteral("ProgramFiles(x86)") << QStringLiteral("Zorvane") << false;
        QTest::newRow("64-bit Program Files") << QStringLiteral("ProgramW6432") << QStringLiteral("Zorvane") << false;
        QTest::newRow("deeper, other case")
            << QStringLiteral("ProgramFiles") << QStringLiteral("Vendor/Zorvane") << true;
        QTest::newRow("the folder itself") << QStringLiteral("ProgramFiles") << QString() << false;
    }
    void program_files_is_never_portable()
    {
        QFETCH(QString, variable);
        QFETCH(QString, below);
        QFETCH(bool, upper_case);
        QTemporaryDir scratch;
        const QString program_files = scratch.filePath(QStringLiteral("Program Files"));
        const QString folder = below.isEmpty() ? program_files : QDir(program_files).filePath(below);
        QVERIFY(QDir().mkpath(QDir(folder).filePath(QStringLiteral("config"))));
        QFile marker(QDir(folder).filePath(QStringLiteral("portable")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        const QByteArray name = variable.toLatin1();
        const QByteArray saved = qgetenv(name.constData());
        const auto restore = qScopeGuard([&] { qputenv(name.constData(), saved); });
        qputenv(name.constData(), QDir::toNativeSeparators(program_files).toUtf8());

        const QString asked = upper_case ? folder.toUpper() : QDir::toNativeSeparators(folder);
        QVERIFY(is_system_program_folder(asked));
        QVERIFY(!is_portable_program_folder(asked));
        const QString user = scratch.filePath(QStringLiteral("user/Zorvane"));
        QCOMPARE(choose_config_dir(asked, user), user);
        // The same copy elsewhere is a portable one.
        qputenv(name.constData(), QDir::toNativeSeparators(scratch.filePath(QStringLiteral("elsewhere"))).toUtf8());
        QVERIFY(is_portable_program_folder(folder));
    }

    void appdata_folder_on_windows()
    {
        const QByteArray saved = qgetenv("APPDATA");
        QTemporaryDir scratch;
        qputenv("APPDATA", QDir::toNativeSeparators(scratch.path()).toUtf8());
        QCOMPARE(per_user_config_dir(), QDir(scratch.path()).filePath(QStringLiteral("Zorvane")));
        qputenv("APPDATA", saved);
    }
#endif

    void per_user_folder_follows_xdg_config_home()
    {
#ifdef _WIN32
        QSKIP("XDG_CONFIG_HOME is the Unix rule (appdata_folder_on_windows is the Windows counterpart)");
#else
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        QTemporaryDir scratch;
        qputenv("XDG_CONFIG_HOME", scratch.path().toUtf8());
        QCOMPARE(per_user_config_dir(), QDir(scratch.path()).filePath(QStringLiteral("zorvane")));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(per_user_config_dir(), QDir::home().filePath(QStringLiteral(".config/zorvane")));
        if (!saved.isEmpty())
            qputenv("XDG_CONFIG_HOME", saved);
#endif
    }

    // Only a development build's programs turn the build-tree rule on; this test program
    // lies in the build tree.
    void build_tree_rule_uses_the_project_folder()
    {
        const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
        QCOMPARE(app_root(), own);
        zorvane::test::use_build_tree_rule();
        QVERIFY(QFileInfo::exists(QDir(app_root()).filePath(QStringLiteral("CMakeLists.txt"))));
        QCOMPARE(app_root(), QFileInfo(zorvane::test::source_dir()).canonicalFilePath());
        QCOMPARE(config_dir(), QDir(app_root()).filePath(QStringLiteral("config")));
        QCOMPARE(config_file(QStringLiteral("holdings.json")),
                 QDir(app_root()).filePath(QStringLiteral("config/holdings.json")));
        // A program outside the build tree is not touched by the rule.
        use_build_tree_rule(zorvane::test::source_dir(), QStringLiteral("/nonexistent-build-tree"));
        QCOMPARE(app_root(), own);
    }
};

QTEST_GUILESS_MAIN(TestConfigLocation)
#include "tst_config_location.moc"
