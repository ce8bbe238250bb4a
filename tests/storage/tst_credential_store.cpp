// The credential store against a real Secret Service (test.sh gives every test a private
// D-Bus session with an unlocked keyring), and, in child processes, against a desktop
// whose bus cannot be reached and one whose keychain jobs never finish.

#include "fake_credential_store.h"
#include "small_fs.h"
#include "storage/credential_store.h"
#include "models/errors.h"
#include "storage/ui_settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#ifdef _WIN32
#include "platform/credential_manager.h"
#endif

using namespace zorvane;

namespace {

const char* const CHILD_ENV = "ZORVANE_TEST_CHILD";

// The tests keep their entries apart from a real "Zorvane" entry on a developer's desktop.
QString test_service()
{
    return QStringLiteral("ZorvaneTest-%1").arg(QCoreApplication::applicationPid());
}

QStringList g_messages;
QtMessageHandler g_previous_handler = nullptr;

void capture_message(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_messages << text;
    if (g_previous_handler)
        g_previous_handler(type, context, text);
}

// Every message the program logs while alive, so tests can check the key never shows.
class MessageCapture {
public:
    MessageCapture()
    {
        g_messages.clear();
        g_previous_handler = qInstallMessageHandler(capture_message);
    }
    ~MessageCapture() { qInstallMessageHandler(g_previous_handler); }
};

bool child_mode(const char* name)
{
    return qgetenv(CHILD_ENV) == name;
}

bool session_bus_configured()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// Runs one test function of this program in a child process with the given environment.
void run_child(const QString& function, const char* mode, const QList<QPair<QString, QString>>& env)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(CHILD_ENV), QString::fromLatin1(mode));
    for (const auto& [name, value] : env)
        environment.insert(name, value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {function});
    QVERIFY(child.waitForStarted());
    QVERIFY2(child.waitForFinished(120000), "child test did not finish");
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : ") && !output.contains("SKIP   : "), output.constData());
}

// What a parent gives the children that save and read a key: the store's service name
// and the settings file.
const char* const SERVICE_ENV = "ZORVANE_TEST_SERVICE";
const char* const SETTINGS_ENV = "ZORVANE_TEST_SETTINGS";
const QString SAVED_KEY = QStringLiteral("sk-重启后仍在/+= 0123456789abcdef");
const QString SAVED_BASE = QStringLiteral("https://ai.example.com/v1");

// Removes the key and its origin that the children saved.
void forget_saved_key(const QString& service)
{
    KeychainCredentialStore store(service);
    try {
        store.delete_api_key();
        store.write_key_origin(QString());
    } catch (const Error&) {
    }
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT

private slots:
    void round_trip_through_secret_service()
    {
        if (!session_bus_configured())
            QSKIP("needs the private D-Bus session with a keyring that test.sh starts");
        MessageCapture capture;
        KeychainCredentialStore store(test_service());
        const QString key = QStringLiteral("sk-测试/+= 0123456789abcdef");

        store.write_api_key(key);
        QCOMPARE(store.read_api_key(), std::optional<QString>(key));

        // Another Secret Service client finds the entry under the owner and entry names.
        const QString secret_tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
        if (!secret_tool.isEmpty()) {
            QProcess lookup;
            lookup.start(secret_tool, {"lookup", "server", test_service(), "user", "ai_api_key"});
            QVERIFY(lookup.waitForFinished(10000));
            QCOMPARE(QString::fromUtf8(lookup.readAllStandardOutput()), key);
        }

        store.write_api_key(QStringLiteral("sk-second"));
        QCOMPARE(store.read_api_key(), std::optional<QString>(QStringLiteral("sk-second")));
        store.delete_api_key();
        QCOMPARE(store.read_api_key(), std::nullopt);
        store.delete_api_key();  // nothing left to delete is no error

        for (const QString& message : g_messages) {
            QVERIFY2(!message.contains(QStringLiteral("sk-")), qPrintable(message));
        }
    }

#ifdef _WIN32
    // The Windows store: one generic credential "<service>/ai_api_key" of this user, which
    // any other program of the user (and a later start) reads back.
    void round_trip_through_credential_manager()
    {
        MessageCapture capture;
        KeychainCredentialStore store(test_service());
        const QString target = test_service() + QStringLiteral("/ai_api_key");
        const QString key = QStringLiteral("sk-测试/+= 0123456789abcdef");
        store.write_api_key(key);
        QCOMPARE(store.read_api_key(), std::optional<QString>(key));
        const CredentialOutcome direct = read_credential(target);
        QCOMPARE(int(direct.status), int(CredentialOutcome::Status::Done));
        QCOMPARE(direct.secret, key);

        store.write_api_key(QStringLiteral("sk-second"));
        QCOMPARE(store.read_api_key(), std::optional<QString>(QStringLiteral("sk-second")));
        store.delete_api_key();
        QCOMPARE(store.read_api_key(), std::nullopt);
        QCOMPARE(int(read_credential(target).status), int(CredentialOutcome::Status::NotFound));
        store.delete_api_key();  // nothing left to delete is no error
        for (const QString& message : g_messages) {
            QVERIFY2(!message.contains(QStringLiteral("sk-")), qPrintable(message));
        }
    }
#endif

    // The key one run of the program saves is there for the next run (a new process), and
    // never in the settings file. (tests/storage/key_after_wine_restart.sh runs the two
    // halves with Wine restarted between them, as Windows would be rebooted.)
    void key_survives_a_restart()
    {
#ifndef _WIN32
        if (!session_bus_configured())
            QSKIP("needs the private D-Bus session with a keyring that test.sh starts");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ui_settings.json"));
        const QString service = test_service();
        const auto forget = qScopeGuard([&] { forget_saved_key(service); });
        const QList<QPair<QString, QString>> env{{QString::fromLatin1(SERVICE_ENV), service},
                                                 {QString::fromLatin1(SETTINGS_ENV), path}};
        run_child(QStringLiteral("child_save_key"), "save_key", env);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!read_bytes(path).contains("sk-"));
        run_child(QStringLiteral("child_read_saved_key"), "read_saved_key", env);
    }

    void ai_settings_keep_key_in_secret_service()
    {
        if (!session_bus_configured())
            QSKIP("needs the private D-Bus session with a keyring that test.sh starts");
        test::ScopedCredentialStore scope(std::make_shared<KeychainCredentialStore>(test_service()));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config/ui_settings.json"));

        set_ai_settings(path, QString(), QStringLiteral("  sk-live-key  "), QString());
        QCOMPARE(get_ai_settings(path).api_key, QStringLiteral("sk-live-key"));
        QVERIFY(!read_bytes(path).contains("sk-live-key"));

        set_ai_settings(path, QString(), QString(), QString());
        QCOMPARE(get_ai_settings(path).api_key, QString());
        QCOMPARE(read_api_key(), std::nullopt);
    }

    // A save that cannot write its file must not have moved the key either: the old
    // file names the old service, and the new key would go there.
    void ai_settings_on_read_only_folder_change_nothing()
    {
        if (!session_bus_configured())
            QSKIP("needs the private D-Bus session with a keyring that test.sh starts");
        test::SmallFileSystem fs;
        if (!fs.available())
            QSKIP(qPrintable(fs.skip_reason()));
        test::ScopedCredentialStore scope(std::make_shared<KeychainCredentialStore>(test_service()));
        const QString path = fs.file_path(QStringLiteral("ui_settings.json"));
        set_ai_settings(path, QStringLiteral("http://old.example/v1"), QStringLiteral("sk-old"),
                        QStringLiteral("m-old"));
        const QByteArray before = read_bytes(path);
        QVERIFY(fs.set_read_only(true));

        QVERIFY_THROWS_EXCEPTION(Error, set_ai_settings(path, QStringLiteral("http://new.example/v1"),
                                                        QStringLiteral("sk-new"), QStringLiteral("m-new")));
        QCOMPARE(read_bytes(path), before);
        QCOMPARE(KeychainCredentialStore(test_service()).read_api_key(), std::optional<QString>("sk-old"));
        const AiSettings ai = get_ai_settings(path);
        QCOMPARE(ai.api_base, QStringLiteral("http://old.example/v1"));
        QCOMPARE(ai.api_key, QStringLiteral("sk-old"));

        // Clearing the key is refused the same way.
        QVERIFY_THROWS_EXCEPTION(Error, set_ai_settings(path, QString(), QString(), QString()));
        QCOMPARE(KeychainCredentialStore(test_service()).read_api_key(), std::optional<QString>("sk-old"));

        QVERIFY(fs.set_read_only(false));
        delete_api_key();
    }

    void desktop_store_is_in_force_by_default()
    {
        const std::shared_ptr<CredentialStore> previous = set_credential_store(nullptr);
        QVERIFY(dynamic_cast<KeychainCredentialStore*>(previous.get()));
        QVERIFY(dynamic_cast<KeychainCredentialStore*>(&credential_store()));
    }

    void unreachable_store_reads_nothing_and_refuses_writes()
    {
#ifdef _WIN32
        QSKIP("the Secret Service through D-Bus is Linux only; the Credential Manager answers at once");
#else
        run_child(QStringLiteral("child_unreachable_store"), "unreachable",
                  {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvane-test-bus"}});
#endif
    }

    void stuck_store_times_out_and_then_gives_up_at_once()
    {
#ifdef _WIN32
        QSKIP("the Secret Service through D-Bus is Linux only; the Credential Manager answers at once");
#else
        // Without Qt's GLib event dispatcher, libsecret's answers are never delivered.
        run_child(QStringLiteral("child_stuck_store"), "stuck", {{"QT_NO_GLIB", "1"}});
#endif
    }

    void child_unreachable_store()
    {
        if (!child_mode("unreachable"))
            QSKIP("runs in a child process started by unreachable_store_reads_nothing_and_refuses_writes");
        MessageCapture capture;
        const QString secret = QStringLiteral("sk-child-secret");
        KeychainCredentialStore store(test_service());

        QCOMPARE(store.read_api_key(), std::nullopt);
        try {
            store.write_api_key(secret);
            QFAIL("writing without a store must fail");
        } catch (const Error& e) {
            QVERIFY(e.message().startsWith(QStringLiteral("无法保存 API Key")));
            QVERIFY(e.message().contains(QStringLiteral("API Key 未保存")));
            QVERIFY(!e.message().contains(secret));
        }
        store.delete_api_key();

        // The preferences store on such a desktop: an old key in the file still serves,
        // a new key is refused without touching the file, clearing the key works.
        test::ScopedCredentialStore scope(std::make_shared<KeychainCredentialStore>(test_service()));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ui_settings.json"));
        write_bytes(path, "{\"ai_api_key\": \"sk-from-file\", \"ai_model\": \"m\"}");
        QCOMPARE(get_ai_settings(path).api_key, QStringLiteral("sk-from-file"));
        const QByteArray before = read_bytes(path);
        QVERIFY_THROWS_EXCEPTION(Error, set_ai_settings(path, QString(), secret, QString()));
        QCOMPARE(read_bytes(path), before);
        set_ai_settings(path, QString(), QString(), QString());
        QVERIFY(!read_bytes(path).contains("ai_api_key"));
        QCOMPARE(get_ai_settings(path).api_key, QString());

        for (const QString& message : g_messages) {
            QVERIFY2(!message.contains(secret), qPrintable(message));
        }
    }

    void child_save_key()
    {
        if (!child_mode("save_key"))
            QSKIP("runs in a child process started by key_survives_a_restart");
        test::ScopedCredentialStore scope(std::make_shared<KeychainCredentialStore>(qEnvironmentVariable(SERVICE_ENV)));
        set_ai_settings(qEnvironmentVariable(SETTINGS_ENV), SAVED_BASE, SAVED_KEY, QStringLiteral("m"));
    }

    void child_read_saved_key()
    {
        if (!child_mode("read_saved_key"))
            QSKIP("runs in a child process started by key_survives_a_restart");
        const QString service = qEnvironmentVariable(SERVICE_ENV);
        const auto forget = qScopeGuard([&] { forget_saved_key(service); });
        test::ScopedCredentialStore scope(std::make_shared<KeychainCredentialStore>(service));
        const AiSettings ai = get_ai_settings(qEnvironmentVariable(SETTINGS_ENV));
        QCOMPARE(ai.api_base, SAVED_BASE);
        QCOMPARE(ai.api_key, SAVED_KEY);
        QVERIFY(!ai.key_origin_changed);
    }

    void child_stuck_store()
    {
        if (!child_mode("stuck"))
            QSKIP("runs in a child process started by stuck_store_times_out_and_then_gives_up_at_once");
        KeychainCredentialStore quick(test_service(), 300);
        QCOMPARE(quick.read_api_key(), std::nullopt);

        // The first job is still pending, so a patient store gives up at once instead of
        // waiting behind it for a minute.
        KeychainCredentialStore patient(test_service(), 60000);
        QElapsedTimer clock;
        clock.start();
        try {
            patient.write_api_key(QStringLiteral("sk-stuck-secret"));
            QFAIL("writing to a stuck store must fail");
        } catch (const Error& e) {
            QVERIFY(e.message().contains(QStringLiteral("没有响应")));
            QVERIFY(!e.message().contains(QStringLiteral("sk-stuck-secret")));
        }
        QCOMPARE(patient.read_api_key(), std::nullopt);
        patient.delete_api_key();
        QVERIFY(clock.elapsed() < 30000);
    }
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credential_store.moc"
