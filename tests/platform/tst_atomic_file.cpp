// Saving a configuration file: a full disk or a read-only folder leaves the old file
// exactly as it was and says why; copies left by an interrupted save are cleared by the
// next good one; and a save killed at any moment leaves the old file or the new one.

#include "small_fs.h"

#include "models/errors.h"
#include "models/json_text.h"
#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <sys/stat.h>

using namespace zorvane;
using zorvane::test::file_bytes;
using zorvane::test::SmallFileSystem;

namespace {

const char* const CHILD_ENV = "ZORVANE_SAVE_LOOP";

// Two versions of a file of very different lengths, so that a save cut short at any
// point would show as neither.
QByteArray version(int which)
{
    OrderedJson doc = OrderedJson::object();
    doc["total_capital"] = which == 0 ? 100000.0 : 250000.5;
    OrderedJson list = OrderedJson::array();
    for (int i = 0; i < (which == 0 ? 1 : 400); ++i)
        list.push_back(OrderedJson{{"code", "600519"}, {"name", "贵州茅台"}, {"quantity", 100 + i}});
    doc["holdings"] = list;
    return to_writing_form(doc);
}

// The child: saves the two versions in turn until it is killed, and says when the
// first save is done so that the kills land in the middle of the loop.
[[noreturn]] void save_forever(const QString& path)
{
    write_file_atomically(path, version(1));
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    for (int i = 0;; ++i)
        write_file_atomically(path, version(i % 2));
}

}  // namespace

class TestJsonFileWrite : public QObject {
    Q_OBJECT

private slots:
    void full_or_read_only_disk_keeps_the_old_file_data();
    void full_or_read_only_disk_keeps_the_old_file();
    void short_write_names_the_full_disk();
    void files_and_folders_are_private();
    void stray_copies_go_with_the_next_good_save();
    void killed_save_leaves_one_of_two_versions();
};

void TestJsonFileWrite::full_or_read_only_disk_keeps_the_old_file_data()
{
    QTest::addColumn<QByteArray>("old");  // the file before the save; null: none
    QTest::addColumn<bool>("read_only");  // read-only instead of full
    QTest::addColumn<QString>("reason");

    QTest::newRow("full disk, existing file") << version(0) << false << "磁盘空间不足";
    QTest::newRow("full disk, first save") << QByteArray() << false << "磁盘空间不足";
    QTest::newRow("read-only disk") << version(0) << true << "磁盘或文件夹为只读";
}

void TestJsonFileWrite::full_or_read_only_disk_keeps_the_old_file()
{
    QFETCH(QByteArray, old);
    QFETCH(bool, read_only);
    QFETCH(QString, reason);
    SmallFileSystem fs;
    if (!fs.available())
        QSKIP(qPrintable(fs.skip_reason()));
    const QString path = fs.file_path(QStringLiteral("holdings.json"));
    if (!old.isNull())
        write_file_atomically(path, old);
    QVERIFY(read_only ? fs.set_read_only(true) : fs.fill());

    QString message;
    try {
        write_file_atomically(path, version(1));
    } catch (const Error& e) {
        message = e.message();
    }
    QCOMPARE(message, QStringLiteral("无法写入文件：%1\n%2").arg(path, reason));
    QCOMPARE(file_bytes(path), old);
    QCOMPARE(fs.entries(), old.isNull() ? QStringList() : QStringList{"holdings.json"});

    // Once there is room again the same save goes through.
    QVERIFY(read_only ? fs.set_read_only(false) : (fs.release(), true));
    write_file_atomically(path, version(1));
    QCOMPARE(file_bytes(path), version(1));
}

// More bytes than the disk has room for: the system writes part of them and says
// nothing; the reason still has to be the full disk.
void TestJsonFileWrite::short_write_names_the_full_disk()
{
    SmallFileSystem fs;
    if (!fs.available())
        QSKIP(qPrintable(fs.skip_reason()));
    const QString path = fs.file_path(QStringLiteral("report.md"));
    write_file_atomically(path, version(0));
    QString message;
    try {
        write_file_atomically(path, QByteArray(1024 * 1024, 'x'));
    } catch (const Error& e) {
        message = e.message();
    }
    QCOMPARE(message, QStringLiteral("无法写入文件：%1\n磁盘空间不足").arg(path));
    QCOMPARE(file_bytes(path), version(0));
    QCOMPARE(fs.entries(), QStringList{"report.md"});
}

// Holdings, preferences and reports are nobody else's: every file is 0600 from the moment
// it exists, the folders made for it 0700, and a folder of the program's own that others
// could read is closed on the first save.
void TestJsonFileWrite::files_and_folders_are_private()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX access bits; Windows files follow the folder's access list");
#else
    QTemporaryDir dir;
    const auto bits = [](const QString& path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return int(st.st_mode & 0777);
    };
    const mode_t previous = ::umask(0);  // the loosest a user may have
    const auto restore = qScopeGuard([&] { ::umask(previous); });

    const QString nested = dir.filePath(QStringLiteral("config/reports/x.md"));
    write_file_atomically(nested, "a");
    QCOMPARE(bits(nested), 0600);
    QCOMPARE(bits(dir.filePath(QStringLiteral("config/reports"))), 0700);
    QCOMPARE(bits(dir.filePath(QStringLiteral("config"))), 0700);

    // An older version's files: folder 0755, file 0644.
    const QString old_folder = dir.filePath(QStringLiteral("old"));
    QVERIFY(::mkdir(QFile::encodeName(old_folder).constData(), 0755) == 0);
    const QString old_file = QDir(old_folder).filePath(QStringLiteral("holdings.json"));
    QFile f(old_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(::chmod(QFile::encodeName(old_file).constData(), 0644) == 0);
    write_file_atomically(old_file, "{}", FolderAccess::Keep);
    QCOMPARE(bits(old_file), 0600);
    QCOMPARE(bits(old_folder), 0755);  // a folder of the user's choice keeps its access
    write_file_atomically(old_file, "{}", FolderAccess::Private);
    QCOMPARE(bits(old_folder), 0700);
    QCOMPARE(file_bytes(old_file), QByteArray("{}"));
#endif
}

void TestJsonFileWrite::stray_copies_go_with_the_next_good_save()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ui_settings.json"));
    const QStringList strays{".ui_settings.json.Ab12Cd.zvtmp", ".ui_settings.json.zzzzzz.zvtmp"};
    // Names a user or another program might give its own files.
    const QStringList kept{"ui_settings.json.backup", ".ui_settings.json.bak", "holdings.json",
                           ".holdings.json.Ab12Cd.zvtmp", ".ui_settings.json.toolong1.zvtmp"};
    for (const QString& name : strays + kept) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"theme\"");
    }
    write_file_atomically(path, version(0));
    QStringList expected = kept;
    expected.append(QStringLiteral("ui_settings.json"));
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QCOMPARE(file_bytes(path), version(0));
}

void TestJsonFileWrite::killed_save_leaves_one_of_two_versions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("holdings.json"));
    write_file_atomically(path, version(0));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_ENV), path);

    auto* random = QRandomGenerator::global();
    int saw_old = 0;
    for (int round = 0; round < 200; ++round) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(30000));
        QThread::usleep(random->bounded(0, 3000));
        child.kill();  // SIGKILL: no handler, no clean-up
        QVERIFY(child.waitForFinished(10000));

        const QByteArray now = file_bytes(path);
        QVERIFY2(now == version(0) || now == version(1),
                 qPrintable(QStringLiteral("round %1: %2 bytes of neither version").arg(round).arg(now.size())));
        saw_old += now == version(0);
    }
    // The child saves both versions in turn, so random kills must find both.
    QVERIFY2(saw_old > 0, "every kill found the same version; the child was not saving in a loop");

    // Whatever copies the kills left behind, the next good save clears them.
    write_file_atomically(path, version(0));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"holdings.json"});
}

int main(int argc, char** argv)
{
    const QString child_path = qEnvironmentVariable(CHILD_ENV);
    if (!child_path.isEmpty())
        save_forever(child_path);
    QCoreApplication app(argc, argv);
    TestJsonFileWrite test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_atomic_file.moc"
