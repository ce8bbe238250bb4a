#include "storage/config_location.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using namespace zorvane;

namespace {

enum class Beside { Nothing, Folder, File };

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
        QTest::addColumn<bool>("writable");
        QTest::addColumn<int>("beside");
        QTest::addColumn<bool>("per_user");
        QTest::newRow("portable copy, first run") << true << int(Beside::Nothing) << false;
        QTest::newRow("portable copy, config present") << true << int(Beside::Folder) << false;
        QTest::newRow("installed copy") << false << int(Beside::Nothing) << true;
        QTest::newRow("read-only copy with its config folder") << false << int(Beside::Folder) << false;
        QTest::newRow("read-only copy, a file named config") << false << int(Beside::File) << true;
    }

    void rule()
    {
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
        std::optional<ReadOnly> read_only;
        if (!writable)
            read_only.emplace(root);

        const QString expected = per_user ? user : QDir(root).filePath(QStringLiteral("config"));
        QCOMPARE(choose_config_dir(root, user), expected);
    }

    void per_user_folder_follows_xdg_config_home()
    {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        QTemporaryDir scratch;
        qputenv("XDG_CONFIG_HOME", scratch.path().toUtf8());
        QCOMPARE(per_user_config_dir(), QDir(scratch.path()).filePath(QStringLiteral("zorvane")));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(per_user_config_dir(), QDir::home().filePath(QStringLiteral(".config/zorvane")));
        if (!saved.isEmpty())
            qputenv("XDG_CONFIG_HOME", saved);
    }

    void build_tree_uses_the_project_folder()
    {
        // Test programs run from the build tree, like ./run.sh's program.
        QVERIFY(QFileInfo::exists(QDir(app_root()).filePath(QStringLiteral("CMakeLists.txt"))));
        QCOMPARE(config_dir(), QDir(app_root()).filePath(QStringLiteral("config")));
        QCOMPARE(config_file(QStringLiteral("holdings.json")),
                 QDir(app_root()).filePath(QStringLiteral("config/holdings.json")));
    }
};

QTEST_GUILESS_MAIN(TestConfigLocation)
#include "tst_config_location.moc"
