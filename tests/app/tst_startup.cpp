/*
 * Checks what startup does to the disk and what it reads from it: the holdings file is created on
 * a first run, existing entries are kept, the project root is found, and endpoint overrides are
 * merged over the defaults. The tests that write files each use their own temporary folder, so
 * they share no state and can run in any order.
 */
#include "net/endpoints.h"
#include "startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "test_env.h"

#include <QtTest>

using namespace zorvane;

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // None of the parent folders exist beforehand, so ensure_config has to make them too. The text
    // is compared byte for byte: key order, two-space indent and the missing final newline all
    // count.
    void first_run_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a/b/config/holdings.json"));
        ensure_config(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(),
                 QByteArray("{\n  \"total_capital\": null,\n  \"holdings\": [],\n  \"refresh_interval_ms\": 3000\n}"));
        // Readable by the user alone, file and the folders made for it (Windows files follow
        // the folder's access list).
#ifndef _WIN32
        QCOMPARE(f.permissions() & 0x0077, QFileDevice::Permissions());
        // The mask 0x0077 keeps the group and other bits; a folder with mode 0755 would leave
        // 0x0055 and fail.
        QCOMPARE(QFile(dir.filePath(QStringLiteral("a/b/config"))).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile(dir.filePath(QStringLiteral("a"))).permissions() & 0x0077, QFileDevice::Permissions());
#endif
    }

    void existing_things_are_left_alone()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("holdings.json"));
        QFile f(empty);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ensure_config(empty);
        // Existence alone decides, not content: an empty file must not be filled with the
        // defaults.
        QCOMPARE(QFileInfo(empty).size(), 0);

        // Here a folder occupies the file's own path.
        const QString folder = dir.filePath(QStringLiteral("folder/holdings.json"));
        QDir().mkpath(folder);
        ensure_config(folder);
        QVERIFY(QFileInfo(folder).isDir());
    }

    void root_and_resources()
    {
        // Run from the build tree with the development rule, the root is the project folder.
        zorvane::test::use_build_tree_rule();
        const QString root = app_root();
        QVERIFY(QFileInfo::exists(QDir(root).filePath(QStringLiteral("CMakeLists.txt"))));
        QCOMPARE(resource_path(QStringLiteral("no-such-file.png")),
                 QDir(root).filePath(QStringLiteral("no-such-file.png")));
    }

    void endpoint_overrides()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("endpoints.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // (not a raw string: moc reads "//" inside one as a comment)
        f.write("{\"sina_quote\": \"http://127.0.0.1:9/\", \"tencent_data\": 5, \"unknown\": \"x\"}");
        // Closing flushes the buffered text, which load reads through the path.
        f.close();
        const Endpoints e = Endpoints::load(path);
        // The override loses its trailing slash.
        QCOMPARE(e.sina_quote, QStringLiteral("http://127.0.0.1:9"));
        // A number where a string belongs leaves that default in place.
        QCOMPARE(e.tencent_data, Endpoints::defaults().tencent_data);
        QCOMPARE(e.eastmoney_live, Endpoints::defaults().eastmoney_live);

        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{broken");
        f.close();
        // Unparsable and missing files both fall back to the defaults.
        QCOMPARE(Endpoints::load(path).sina_quote, Endpoints::defaults().sina_quote);
        QCOMPARE(Endpoints::load(dir.filePath(QStringLiteral("missing.json"))).sina_quote,
                 Endpoints::defaults().sina_quote);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
