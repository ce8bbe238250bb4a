/*
 * Checks the interface settings file, a JSON object of known and unknown keys, together with the
 * AI key, which belongs in a credential store instead. init() gives each test row a fresh path and
 * an in-memory store, and cleanup() ends that store's use. Cases typically write raw bytes, call a
 * getter or setter, and then look at the bytes, the parsed JSON or the store. Since a save
 * rewrites the whole file, many cases change one setting and check that the others survived. The
 * full-disk cases work on a small file system of their own and are skipped where there is none.
 */
#include "fake_credential_store.h"
#include "small_fs.h"
#include "test_env.h"
#include "models/errors.h"
#include "storage/damaged_file.h"
#include "storage/ui_settings.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorvane;
using zorvane::test::MemoryCredentialStore;
using zorvane::test::ScopedCredentialStore;

namespace {

// These are the exact bytes of a file saved from nothing: the known keys in their fixed order,
// indented by two spaces, with no final newline. Cases swap a single value in it, so a change to a
// default or to the order must be made here too.
const QByteArray DEFAULT_FILE =
    "{\n"
    "  \"chart_line_grid\": true,\n"
    "  \"theme\": \"dark\",\n"
    "  \"ai_api_base\": \"https://api.deepseek.com\",\n"
    "  \"ai_model\": \"deepseek-v4-flash\"\n"
    "}";

// A missing file and an empty one both come back as an empty array, so cases that need the
// difference ask QFileInfo::exists() as well.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// init() only names a path, so the folder is made here. The QFile closes when the helper returns,
// which puts the bytes on disk before the code under test opens the file.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The keys are returned in the order the object holds them and must not be sorted, because callers
// use the list to check the order in the file.
QStringList keys_of(const OrderedJson& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << QString::fromStdString(key);
    return keys;
}

// This parses the file itself instead of going through load_ui_settings(), so no defaults are
// filled in and a case sees only what was really written.
OrderedJson file_json(const QString& path)
{
    return OrderedJson::parse(read_bytes(path).toStdString());
}

}  // namespace

class TestUiSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Counted up before use, so the first row works under "1/config". The rows share one temporary
    // folder but never a settings file.
    int m_case = 0;
    QString m_path;
    // The tests keep this handle beside the scope's, so they can plant an entry, make the store
    // unreachable and count its writes and deletes while the settings code uses it.
    std::shared_ptr<MemoryCredentialStore> m_store;
    std::unique_ptr<ScopedCredentialStore> m_scope;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Neither the file nor its folders are created here. The cases about a missing file depend
        // on that.
        m_path = m_dir.filePath(QStringLiteral("%1/config/ui_settings.json").arg(++m_case));
        m_store = std::make_shared<MemoryCredentialStore>();
        m_scope = std::make_unique<ScopedCredentialStore>(m_store);
    }

    // The scope must end before init() builds the next one: assigning over a live scope would
    // construct the new one first and destroy the old one after it.
    void cleanup() { m_scope.reset(); }

    void no_file_reads_as_defaults_and_creates_nothing()
    {
        QCOMPARE(get_theme(m_path), QStringLiteral("dark"));
        QCOMPARE(get_chart_line_grid(m_path), true);
        const AiSettings ai = get_ai_settings(m_path);
        QCOMPARE(ai.api_base, QStringLiteral("https://api.deepseek.com"));
        QCOMPARE(ai.model, QStringLiteral("deepseek-v4-flash"));
        QCOMPARE(ai.api_key, QString());
        // Comparing the dumped text makes the order of the keys count as well as their values.
        QCOMPARE(QString::fromStdString(load_ui_settings(m_path).dump()),
                 QString::fromStdString(default_ui_settings().dump()));
        QVERIFY(!QFileInfo::exists(m_path));
        // Reading must not even create the folder, let alone the file.
        QVERIFY(!QFileInfo::exists(QFileInfo(m_path).absolutePath()));
    }

    void first_save_writes_all_known_keys_in_order()
    {
        set_theme_pref(m_path, QStringLiteral("light"));
        // Only the theme was set, yet all four known keys are expected, the other three with their
        // defaults.
        QByteArray expected = DEFAULT_FILE;
        expected.replace("\"dark\"", "\"light\"");
        QCOMPARE(read_bytes(m_path), expected);
    }

    void unknown_keys_keep_value_and_order_data()
    {
        QTest::addColumn<QString>("saver");
        QTest::newRow("theme") << "theme";
        QTest::newRow("grid") << "grid";
        QTest::newRow("ai settings") << "ai";
        QTest::newRow("new key") << "new key";
    }

    void unknown_keys_keep_value_and_order()
    {
        QFETCH(QString, saver);
        // The known keys stand between unknown ones, and the unknown values are of different
        // kinds: a nested object, null and text. The 1.0 shows whether a whole number written as a
        // float stays a float.
        write_bytes(m_path, QByteArrayLiteral("{\"zeta\": {\"nested\": [1, 2.5, \"中文\", 1.0]}, "
                                              "\"theme\": \"light\", \"alpha\": null, "
                                              "\"chart_line_grid\": false, \"mid\": \"x\"}"));
        if (saver == u"theme")
            set_theme_pref(m_path, QStringLiteral("system"));
        else if (saver == u"grid")
            set_chart_line_grid(m_path, true);
        else if (saver == u"ai")
            set_ai_settings(m_path, QString(), QStringLiteral("sk-1"), QString());
        else
            save_ui_settings(m_path, OrderedJson{{"window", {{"x", 3}}}});

        const QByteArray text = read_bytes(m_path);
        const OrderedJson saved = OrderedJson::parse(text.toStdString());
        // Known keys come first in their fixed order, including the two AI keys this file never
        // had. The unknown ones follow in the order they were read, and a key that is new with
        // this save goes last.
        QStringList expected_keys = {"chart_line_grid", "theme", "ai_api_base", "ai_model", "zeta", "alpha", "mid"};
        if (saver == u"new key")
            expected_keys << "window";
        QCOMPARE(keys_of(saved), expected_keys);
        // Numbers must not change their form: 1.0 may not turn into 1, nor 2.5 be rounded.
        QCOMPARE(QString::fromStdString(saved["zeta"].dump()), QStringLiteral("{\"nested\":[1,2.5,\"中文\",1.0]}"));
        QVERIFY(saved["alpha"].is_null());
        QCOMPARE(QString::fromStdString(saved["mid"].get<std::string>()), QStringLiteral("x"));
        // Written in the program's own form: two-space indent, Chinese as is, no final newline.
        QVERIFY(text.contains("  \"zeta\": {\n    \"nested\": [\n      1,\n      2.5,\n      \"中文\",\n      1.0\n"));
        QVERIFY(!text.endsWith('\n'));
        QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
    }

    // Nesting deeper than can be copied safely: that entry goes, the rest still loads and
    // saves.
    void entry_nested_too_deeply_is_dropped()
    {
        // The brackets are balanced, so the file is valid JSON and only its depth of 65000 is a
        // problem. The keys before and after the deep entry show that the reading carries on past
        // it.
        write_bytes(m_path, "{\"theme\": \"light\", \"deep\": " + QByteArray(65000, '[') + QByteArray(65000, ']') +
                                ", \"kept\": [[1]], \"chart_line_grid\": false}");
        QCOMPARE(get_theme(m_path), QStringLiteral("light"));
        QVERIFY(!get_chart_line_grid(m_path));
        const OrderedJson settings = load_ui_settings(m_path);
        QVERIFY(!settings.contains("deep"));
        // Two levels are kept, so it is the depth that costs an entry its place and not nesting as
        // such.
        QCOMPARE(QString::fromStdString(settings["kept"].dump()), QStringLiteral("[[1]]"));
        set_theme_pref(m_path, QStringLiteral("dark"));
        QCOMPARE(get_theme(m_path), QStringLiteral("dark"));
        QVERIFY(!read_bytes(m_path).contains("\"deep\""));
        // The dropped entry survives in the copy kept before the write.
        const QStringList copies = QFileInfo(m_path).dir().entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
        // A dropped entry counts as damage even though the rest of the file was readable, so the
        // save has to make a copy first.
        QCOMPARE(copies.size(), 1);
        QVERIFY(read_bytes(QFileInfo(m_path).dir().filePath(copies.at(0))).contains("\"deep\""));
    }

    void theme_reads_exact_names_only_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QByteArray("{\"theme\": \"light\"}") << "light";
        QTest::newRow("system") << QByteArray("{\"theme\": \"system\"}") << "system";
        QTest::newRow("dark") << QByteArray("{\"theme\": \"dark\"}") << "dark";
        // Names are compared exactly, without folding case or trimming blanks. A value that is not
        // text gives the default as well instead of raising an error.
        QTest::newRow("capital L") << QByteArray("{\"theme\": \"Light\"}") << "dark";
        QTest::newRow("padded") << QByteArray("{\"theme\": \" light\"}") << "dark";
        QTest::newRow("number") << QByteArray("{\"theme\": 2}") << "dark";
        QTest::newRow("null") << QByteArray("{\"theme\": null}") << "dark";
        QTest::newRow("list") << QByteArray("{\"theme\": [\"light\"]}") << "dark";
    }

    void theme_reads_exact_names_only()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, theme);
        write_bytes(m_path, file);
        QCOMPARE(get_theme(m_path), theme);
    }

    void theme_preference_writes_valid_names_only_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("system") << "system"
                                << "system";
        QTest::newRow("light") << "light"
                               << "light";
        // An unknown name is not refused. The setter stores "dark" in its place, so the file never
        // receives a name that the getter would reject.
        QTest::newRow("blue") << "blue"
                              << "dark";
        QTest::newRow("capital D") << "Dark"
                                   << "dark";
        QTest::newRow("empty") << ""
                               << "dark";
    }

    void theme_preference_writes_valid_names_only()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        set_theme_pref(m_path, given);
        QCOMPARE(QString::fromStdString(file_json(m_path)["theme"].get<std::string>()), stored);
    }

    void chart_grid_is_a_truth_value_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("grid");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        // Null, zero and empty text, lists or objects count as false, and everything else counts
        // as true.
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("0.0") << QByteArray("0.0") << false;
        QTest::newRow("empty text") << QByteArray("\"\"") << false;
        QTest::newRow("empty list") << QByteArray("[]") << false;
        QTest::newRow("empty object") << QByteArray("{}") << false;
        // The text "false" is not empty, so it counts as true. Its wording is not looked at.
        QTest::newRow("text false") << QByteArray("\"false\"") << true;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("-0.5") << QByteArray("-0.5") << true;
        QTest::newRow("list of 0") << QByteArray("[0]") << true;
    }

    void chart_grid_is_a_truth_value()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, grid);
        write_bytes(m_path, "{\"chart_line_grid\": " + value + "}");
        QCOMPARE(get_chart_line_grid(m_path), grid);
    }

    void chart_grid_is_saved_as_boolean()
    {
        // "yes" reads as true, but a save must write a real boolean and not keep the type it
        // found.
        write_bytes(m_path, "{\"chart_line_grid\": \"yes\"}");
        set_chart_line_grid(m_path, false);
        QVERIFY(file_json(m_path)["chart_line_grid"].is_boolean());
        QCOMPARE(get_chart_line_grid(m_path), false);
    }

    void unusable_file_reads_as_defaults_and_is_replaced_on_save_data()
    {
        QTest::addColumn<QByteArray>("file");
        // The theme stands complete before the break. The expected "dark" therefore shows that
        // nothing is salvaged from a file that does not parse as a whole.
        QTest::newRow("truncated object") << QByteArray("{\"theme\": \"light\", \"chart_line_grid\": tr");
        QTest::newRow("list") << QByteArray("[{\"theme\": \"light\"}]");
        QTest::newRow("text") << QByteArray("\"light\"");
        QTest::newRow("empty") << QByteArray("");
        // The structure is sound JSON and only the bytes inside the note are not UTF-8, yet the
        // whole file is turned down.
        QTest::newRow("not UTF-8") << QByteArray("{\"theme\": \"light\", \"note\": \"\xC7\xB3\xB7\xC9\"}");
        // JSON has no comments, so a single comment line makes the file unreadable.
        QTest::newRow("comment") << QByteArray("// settings\n{\"theme\": \"light\"}");
    }

    void unusable_file_reads_as_defaults_and_is_replaced_on_save()
    {
        QFETCH(QByteArray, file);
        write_bytes(m_path, file);
        QCOMPARE(get_theme(m_path), QStringLiteral("dark"));
        QCOMPARE(get_chart_line_grid(m_path), true);
        QStringList told;
        set_damaged_file_listener([&](const QString& path, const QString& copy) { told << path << copy; });
        // The listener holds a reference to the local list above. The guard removes it on every
        // way out, including the early return and a failed check, before that list is destroyed.
        const auto quiet = qScopeGuard([] { set_damaged_file_listener({}); });
        // The copy's name carries the moment of the save, so the clock is fixed: 2026-11-23
        // 09:41:07 becomes "20261123-094107".
        const test::FixedClock clock(test::local_moment(2026, 11, 23, 9, 41, 7));

        set_chart_line_grid(m_path, false);
        // Apart from the grid every value is a default, so nothing of the unreadable file finds
        // its way into the new one.
        QByteArray expected = DEFAULT_FILE;
        expected.replace("\"chart_line_grid\": true", "\"chart_line_grid\": false");
        QCOMPARE(read_bytes(m_path), expected);

        // What could not be read is kept beside the file before the first write over it
        // (a file of blanks holds nothing to keep), and the listener hears of it once.
        const QString copy = m_path + QStringLiteral(".damaged-20261123-094107");
        const QStringList copies = QFileInfo(m_path).dir().entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
        if (file.trimmed().isEmpty()) {
            QVERIFY(copies.isEmpty());
            QVERIFY(told.isEmpty());
            return;
        }
        QCOMPARE(copies, QStringList{QFileInfo(copy).fileName()});
        QCOMPARE(read_bytes(copy), file);
        QCOMPARE(told, (QStringList{m_path, copy}));
        // The file is sound again after the first save, so a second one makes no further copy and
        // does not call the listener. The list keeps its two strings, the path and the copy.
        set_theme_pref(m_path, QStringLiteral("light"));
        QCOMPARE(told.size(), 2);
        QCOMPARE(QFileInfo(m_path).dir().entryList({QStringLiteral("*.damaged-*")}, QDir::Files).size(), 1);
    }

    // One unreadable value loses nothing: the whole file is kept, a copy made earlier in
    // the same second stays too.
    void damaged_file_keeps_every_copy()
    {
        // NaN is not a JSON value, so this one entry makes the whole file unreadable, although the
        // theme and the model are fine.
        const QByteArray damaged = "{\"theme\": \"light\", \"ai_model\": \"my-model\", \"chart_line_grid\": NaN}";
        const test::FixedClock clock(test::local_moment(2026, 11, 23, 9, 41, 7));
        write_bytes(m_path, damaged);
        set_privacy_mode_pref(m_path, true);
        // The file is damaged again after the first save has repaired it. The added blank tells
        // the two copies apart, and since the clock stands still the second one needs the suffix
        // "-2".
        write_bytes(m_path, damaged + " ");
        set_ball_position(m_path, BallPlace{QStringLiteral("DP-1"), QPoint(5, 6)});
        QCOMPARE(read_bytes(m_path + QStringLiteral(".damaged-20261123-094107")), damaged);
        QCOMPARE(read_bytes(m_path + QStringLiteral(".damaged-20261123-094107-2")), damaged + " ");
        QCOMPARE(get_ball_position(m_path), std::optional<BallPlace>(BallPlace{QStringLiteral("DP-1"), QPoint(5, 6)}));
    }

    // When the copy cannot be made, the damaged file is not written over either.
    void damaged_file_without_room_for_a_copy_stays()
    {
        test::SmallFileSystem fs;
        if (!fs.available())
            QSKIP(qPrintable(fs.skip_reason()));
        const QString path = fs.file_path(QStringLiteral("ui_settings.json"));
        const QByteArray damaged = "{\"theme\": \"light\", \"ai_model\": \"my-model\", \"chart_line_grid\": tru";
        write_bytes(path, damaged);
        // The disk is filled only after the damaged file is in place, so the save finds something
        // to keep and no room to keep it in.
        QVERIFY(fs.fill());
        QVERIFY_THROWS_EXCEPTION(Error, set_chart_line_grid(path, false));
        QVERIFY_THROWS_EXCEPTION(Error,
                                 set_ai_settings(path, QStringLiteral("http://x.example"), QString(), QString()));
        // Both setters must have given up before touching the file. Its bytes are the only record
        // of the user's settings while no copy exists.
        QCOMPARE(read_bytes(path), damaged);
        fs.release();
        // Two saves have failed by now. At most one entry with a copy's name may remain, so failed
        // attempts do not pile up.
        QVERIFY(fs.entries().filter(QStringLiteral(".damaged-")).size() <= 1);
    }

    void byte_order_mark_is_read_and_not_written()
    {
        write_bytes(m_path, "\xEF\xBB\xBF{\"theme\": \"light\"}");
        QCOMPARE(get_theme(m_path), QStringLiteral("light"));
        set_chart_line_grid(m_path, false);
        // The mark is accepted on reading but not carried into the file that the save writes.
        QVERIFY(!read_bytes(m_path).startsWith("\xEF\xBB\xBF"));
        QCOMPARE(get_theme(m_path), QStringLiteral("light"));
    }

    void folder_in_place_of_file_reads_as_defaults()
    {
        // This creates a folder that bears the file's own name, so the path exists but cannot be
        // opened as a file.
        QVERIFY(QDir().mkpath(m_path));
        QCOMPARE(get_theme(m_path), QStringLiteral("dark"));
        QVERIFY_THROWS_EXCEPTION(Error, set_theme_pref(m_path, QStringLiteral("light")));
        // rmdir() removes only an empty folder, so its success also shows that the failed save
        // left nothing inside.
        QVERIFY(QDir().rmdir(m_path));
    }

    void unwritable_folder_is_reported()
    {
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        write_bytes(blocker, "a file where a folder should be");
        // The path runs through a regular file, so the folders in it cannot be created.
        const QString path = blocker + QStringLiteral("/config/ui_settings.json");
        // The error is caught by hand because its message is checked as well as its type.
        try {
            set_chart_line_grid(path, false);
            QFAIL("no error for a folder that cannot be created");
        } catch (const Error& e) {
            QVERIFY(e.message().contains(QStringLiteral("无法创建文件夹")));
        }
    }

    void ai_settings_are_trimmed_and_filled_with_defaults()
    {
        // A blank address and an empty model both fall back to the defaults, while the key loses
        // only the blanks around it.
        set_ai_settings(m_path, QStringLiteral("   "), QStringLiteral("  sk-abc  "), QString());
        QCOMPARE(m_store->entry, std::optional<QString>(QStringLiteral("sk-abc")));
        const OrderedJson saved = file_json(m_path);
        QCOMPARE(saved["ai_api_base"].get<std::string>(), std::string("https://api.deepseek.com"));
        QCOMPARE(saved["ai_model"].get<std::string>(), std::string("deepseek-v4-flash"));

        // The model ends in a tab, so trimming has to cover white space other than blanks.
        set_ai_settings(m_path, QStringLiteral(" http://127.0.0.1:9/v1 "), QStringLiteral("sk-abc"),
                        QStringLiteral(" gpt-4o-mini\t"));
        const AiSettings ai = get_ai_settings(m_path);
        QCOMPARE(ai.api_base, QStringLiteral("http://127.0.0.1:9/v1"));
        QCOMPARE(ai.model, QStringLiteral("gpt-4o-mini"));
        QCOMPARE(ai.api_key, QStringLiteral("sk-abc"));
    }

    void ai_getters_take_any_value_as_text_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("base");
        QTest::newRow("padded text") << QByteArray("\"  http://x/v1 \"") << "http://x/v1";
        QTest::newRow("blank") << QByteArray("\"  \"") << "https://api.deepseek.com";
        QTest::newRow("null") << QByteArray("null") << "https://api.deepseek.com";
        // Values that are not text are turned into their JSON spelling, not replaced by the
        // default. Only null and blank text count as unset.
        QTest::newRow("number") << QByteArray("8080") << "8080";
        QTest::newRow("boolean") << QByteArray("true") << "true";
    }

    void ai_getters_take_any_value_as_text()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, base);
        write_bytes(m_path, "{\"ai_api_base\": " + value + ", \"ai_model\": " + value + "}");
        const AiSettings ai = get_ai_settings(m_path);
        QCOMPARE(ai.api_base, base);
        // Both entries hold the same raw value, but their defaults differ. A row that expects the
        // default address must therefore expect the default model here.
        QCOMPARE(ai.model, base == u"https://api.deepseek.com" ? QStringLiteral("deepseek-v4-flash") : base);
    }

    void empty_key_deletes_the_stored_one()
    {
        m_store->entry = QStringLiteral("sk-old");
        // A key made of blanks is empty once trimmed, and saving an empty key means removing the
        // stored one.
        set_ai_settings(m_path, QString(), QStringLiteral("   "), QString());
        QVERIFY(!m_store->entry);
        QCOMPARE(m_store->deletes, 1);
        QCOMPARE(get_ai_settings(m_path).api_key, QString());
    }

    // The key belongs to the service it was saved for: an address changed in the file
    // (not through the settings dialog) withholds it until the settings are saved again.
    void key_is_bound_to_the_origin_it_was_saved_for_data()
    {
        QTest::addColumn<QString>("changed_to");
        QTest::addColumn<bool>("withheld");
        // Only scheme, host and port make up the origin. Letter case in the host does not matter,
        // 443 is the default port of https, and the path is ignored, so this address still
        // matches.
        QTest::newRow("same origin, other path") << "https://API.example.com:443/v2" << false;
        QTest::newRow("other host") << "https://api.example.net/v1" << true;
        QTest::newRow("other port") << "https://api.example.com:8443/v1" << true;
        QTest::newRow("other scheme") << "http://api.example.com/v1" << true;
        // A local address is no exception: it is another origin like any other.
        QTest::newRow("this computer") << "http://127.0.0.1:8080/v1" << true;
    }
    void key_is_bound_to_the_origin_it_was_saved_for()
    {
        QFETCH(QString, changed_to);
        QFETCH(bool, withheld);
        set_ai_settings(m_path, QStringLiteral("https://api.example.com/v1"), QStringLiteral("sk-bound"),
                        QStringLiteral("m"));
        // The origin is stored with its port written out, although the address given had none.
        QCOMPARE(m_store->origin, std::optional<QString>(QStringLiteral("https://api.example.com:443")));
        QVERIFY(!get_ai_settings(m_path).key_origin_changed);

        OrderedJson edited = file_json(m_path);
        // Only the file changes here and the store stays as it was, which is what an edit by hand
        // would do.
        edited["ai_api_base"] = changed_to.toStdString();
        write_bytes(m_path, QByteArray::fromStdString(edited.dump()));
        const AiSettings ai = get_ai_settings(m_path);
        // The getter still returns the key and reports the mismatch through this flag alone, so a
        // caller that is about to send the key has to look at the flag first.
        QCOMPARE(ai.key_origin_changed, withheld);
        QCOMPARE(ai.api_key, QStringLiteral("sk-bound"));  // still shown in the settings dialog

        // Saving through the dialog confirms the key for the new address.
        set_ai_settings(m_path, changed_to, ai.api_key, ai.model);
        QVERIFY(!get_ai_settings(m_path).key_origin_changed);
    }

    // A key stored before origins were kept is bound to the address it is first read
    // with; an empty key leaves no origin behind.
    void stored_key_without_origin_is_bound_on_first_read()
    {
        write_bytes(m_path, "{\"ai_api_base\": \"https://first.example/v1\"}");
        m_store->entry = QStringLiteral("sk-older");
        // This read has a side effect: it finds a key without an origin and records the current
        // address in the store. The next check depends on it.
        QVERIFY(!get_ai_settings(m_path).key_origin_changed);
        QCOMPARE(m_store->origin, std::optional<QString>(QStringLiteral("https://first.example:443")));
        write_bytes(m_path, "{\"ai_api_base\": \"https://second.example/v1\"}");
        // The address changed after the key was bound, so the first read has settled which service
        // the key belongs to and a later read does not bind it anew.
        QVERIFY(get_ai_settings(m_path).key_origin_changed);

        // Clearing the key must clear the origin too, or a key saved later could meet the binding
        // of an earlier one.
        set_ai_settings(m_path, QStringLiteral("http://127.0.0.1:9/v1"), QString(), QString());
        QVERIFY(!m_store->entry);
        QVERIFY(!m_store->origin);
    }

    void key_left_in_file_serves_until_the_store_holds_one()
    {
        // The blanks around the key are deliberate: the getter trims them, while the file must
        // keep them until the AI settings are saved.
        write_bytes(m_path, "{\"theme\": \"light\", \"ai_api_key\": \"  sk-file \", \"extra\": 1}");
        QCOMPARE(get_ai_settings(m_path).api_key, QStringLiteral("sk-file"));

        // Other saves keep the user's old entry where it is.
        set_theme_pref(m_path, QStringLiteral("dark"));
        QCOMPARE(QString::fromStdString(file_json(m_path)["ai_api_key"].get<std::string>()),
                 QStringLiteral("  sk-file "));

        // The store wins once it holds a key; a blank entry counts as none.
        m_store->entry = QStringLiteral(" ");
        // A stored entry of blanks must not hide a usable key in the file.
        QCOMPARE(get_ai_settings(m_path).api_key, QStringLiteral("sk-file"));
        m_store->entry = QStringLiteral("sk-store");
        QCOMPARE(get_ai_settings(m_path).api_key, QStringLiteral("sk-store"));

        // Saving the AI settings moves the key into the store and out of the file.
        set_ai_settings(m_path, QString(), QStringLiteral("sk-typed"), QString());
        QCOMPARE(m_store->entry, std::optional<QString>(QStringLiteral("sk-typed")));
        const QByteArray text = read_bytes(m_path);
        QVERIFY(!text.contains("ai_api_key"));
        // The old key and the new one both begin with "sk-", so this one check covers them both.
        QVERIFY(!text.contains("sk-"));
        QCOMPARE(keys_of(file_json(m_path)),
                 QStringList({"chart_line_grid", "theme", "ai_api_base", "ai_model", "extra"}));
    }

    void key_is_never_written_to_the_file()
    {
        // The key is handed over directly among the changes here, and it must be filtered out of
        // them while the theme beside it is saved.
        save_ui_settings(m_path, OrderedJson{{"ai_api_key", "sk-secret"}, {"theme", "light"}});
        set_ai_settings(m_path, QString(), QStringLiteral("sk-secret"), QString());
        const QByteArray text = read_bytes(m_path);
        QVERIFY(!text.contains("sk-secret"));
        QVERIFY(!text.contains("ai_api_key"));
        QCOMPARE(get_theme(m_path), QStringLiteral("light"));
    }

    void refused_key_leaves_file_untouched()
    {
        write_bytes(m_path, "{\"ai_model\": \"m1\", \"ai_api_key\": \"sk-file\"}");
        const QByteArray before = read_bytes(m_path);
        // From here on the store refuses its writes, so the save can fail only at the step that
        // hands over the key.
        m_store->reachable = false;
        try {
            set_ai_settings(m_path, QStringLiteral("http://other/v1"), QStringLiteral("sk-new-secret"),
                            QStringLiteral("m2"));
            QFAIL("a refused key must be reported");
        } catch (const Error& e) {
            // Messages may be shown or logged, so the key must not appear in the text of the
            // error.
            QVERIFY(!e.message().contains(QStringLiteral("sk-new-secret")));
            QVERIFY(e.message().contains(QStringLiteral("API Key 未保存")));
        }
        // The comparison is byte for byte, which also covers the old key that is still kept in the
        // file and the user's own formatting.
        QCOMPARE(read_bytes(m_path), before);
        // The old key keeps working.
        QCOMPARE(get_ai_settings(m_path).api_key, QStringLiteral("sk-file"));
    }

    // The file goes first; when the key is then refused the file is put back, and a
    // file that did not exist before does not exist afterwards.
    void refused_key_leaves_no_new_file()
    {
        m_store->reachable = false;
        QVERIFY_THROWS_EXCEPTION(Error, set_ai_settings(m_path, QStringLiteral("http://other/v1"),
                                                        QStringLiteral("sk-new"), QString()));
        QVERIFY(!QFileInfo::exists(m_path));
        // The store was tried exactly once: the refused attempt is counted, and it was not
        // repeated while the file was being put back.
        QCOMPARE(m_store->writes, 1);
    }

    // A full disk: every preference save fails with the reason and keeps the old file.
    void full_disk_keeps_the_old_preferences_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("chart grid") << "grid";
        QTest::newRow("theme") << "theme";
        QTest::newRow("AI settings") << "ai";
    }

    void full_disk_keeps_the_old_preferences()
    {
        QFETCH(QString, what);
        test::SmallFileSystem fs;
        if (!fs.available())
            QSKIP(qPrintable(fs.skip_reason()));
        const QString path = fs.file_path(QStringLiteral("ui_settings.json"));
        // The old state is written while there is still room. The bytes and the count of store
        // writes are noted before the disk fills, so later differences can come only from the
        // failing save.
        set_ai_settings(path, QStringLiteral("http://old.example/v1"), QStringLiteral("sk-old"), QString());
        set_theme_pref(path, QStringLiteral("light"));
        const QByteArray before = read_bytes(path);
        const int writes = m_store->writes;
        QVERIFY(fs.fill());

        try {
            if (what == u"grid")
                set_chart_line_grid(path, false);
            else if (what == u"theme")
                set_theme_pref(path, QStringLiteral("dark"));
            else
                set_ai_settings(path, QStringLiteral("http://new.example/v1"), QStringLiteral("sk-new"), QString());
            QFAIL("a save on a full disk must fail");
        } catch (const Error& e) {
            // The reason stands on the last line of the message, so the test depends on that
            // ending and not on the words before it.
            QVERIFY2(e.message().endsWith(QStringLiteral("\n磁盘空间不足")), qPrintable(e.message()));
        }
        QCOMPARE(read_bytes(path), before);
        // This holds because the file is written before the key: a save that fails on the file
        // never reaches the store.
        QCOMPARE(m_store->writes, writes);  // the key stays with the file it belongs to
        QCOMPARE(m_store->entry, std::optional<QString>("sk-old"));
        QCOMPARE(get_theme(path), QStringLiteral("light"));
    }

    // Alerts come back as they were saved, after the other keys, and a save of the list
    // keeps every other entry of the file.
    void price_alerts_round_trip()
    {
        write_bytes(m_path, QByteArrayLiteral("{\"theme\": \"light\", \"window\": {\"x\": 3}}"));
        // The list has all four conditions, one alert without a name and one code twice, so alerts
        // must be neither merged by code nor reordered.
        const QList<PriceAlert> alerts = {
            {QStringLiteral("600519"), QStringLiteral("贵州茅台"), PriceAlert::Condition::PriceAtLeast, 1500.0},
            {QStringLiteral("000001"), QStringLiteral("平安银行"), PriceAlert::Condition::PriceAtMost, 10.25},
            {QStringLiteral("300750"), QString(), PriceAlert::Condition::RiseAtLeast, 5.0},
            {QStringLiteral("600519"), QStringLiteral("贵州茅台"), PriceAlert::Condition::FallAtLeast, 0.5},
        };
        set_price_alerts(m_path, alerts);
        QCOMPARE(get_price_alerts(m_path), alerts);
        const OrderedJson saved = OrderedJson::parse(read_bytes(m_path).toStdString());
        // The new key lands after "window", the unknown key that was already there, and the
        // missing known keys are filled in ahead of both.
        QCOMPARE(keys_of(saved),
                 (QStringList{"chart_line_grid", "theme", "ai_api_base", "ai_model", "window", "price_alerts"}));
        QCOMPARE(QString::fromStdString(saved["theme"].get<std::string>()), QStringLiteral("light"));
        QCOMPARE(QString::fromStdString(saved["window"].dump()), QStringLiteral("{\"x\":3}"));
        // The condition is stored as the short key "price_le", not as a number or a label.
        // Changing that key would make alerts in existing files unreadable.
        QCOMPARE(QString::fromStdString(saved["price_alerts"][1].dump()),
                 QStringLiteral(
                     "{\"code\":\"000001\",\"name\":\"平安银行\",\"condition\":\"price_le\",\"value\":10.25}"));

        // Saving something else keeps the alerts; an empty list removes them all.
        set_theme_pref(m_path, QStringLiteral("dark"));
        QCOMPARE(get_price_alerts(m_path), alerts);
        set_price_alerts(m_path, {});
        QVERIFY(get_price_alerts(m_path).isEmpty());
        // An empty list is stored as such; the key itself stays in the file.
        QCOMPARE(QString::fromStdString(load_ui_settings(m_path)["price_alerts"].dump()), QStringLiteral("[]"));
    }

    // One bad entry between two good ones: the bad one is skipped, the good ones load.
    void malformed_alert_entries_are_skipped_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("kept");
        // A name may be absent or null. The code must be a text of six digits, the condition one
        // of the stored keys and the value a number above zero.
        QTest::newRow("good, no name") << QByteArray(R"({"code": "000002", "condition": "fall_ge", "value": 2})")
                                       << true;
        QTest::newRow("good, null name")
            << QByteArray(R"({"code": "000002", "name": null, "condition": "rise_ge", "value": 2.5})") << true;
        QTest::newRow("not an object") << QByteArray(R"(["000002", "price_ge", 10])") << false;
        QTest::newRow("code as number") << QByteArray(R"({"code": 2, "condition": "price_ge", "value": 10})") << false;
        QTest::newRow("code of five digits")
            << QByteArray(R"({"code": "00002", "condition": "price_ge", "value": 10})") << false;
        QTest::newRow("code with letters")
            << QByteArray(R"({"code": "sz000002", "condition": "price_ge", "value": 10})") << false;
        QTest::newRow("no code") << QByteArray(R"({"condition": "price_ge", "value": 10})") << false;
        QTest::newRow("unknown condition")
            << QByteArray(R"({"code": "000002", "condition": "price_gt", "value": 10})") << false;
        // The label shown to the user is not accepted in place of the stored key.
        QTest::newRow("condition label instead of key")
            << QByteArray(R"({"code": "000002", "condition": "价格 ≥", "value": 10})") << false;
        QTest::newRow("no condition") << QByteArray(R"({"code": "000002", "value": 10})") << false;
        QTest::newRow("value as text") << QByteArray(R"({"code": "000002", "condition": "price_ge", "value": "10"})")
                                       << false;
        QTest::newRow("value zero") << QByteArray(R"({"code": "000002", "condition": "price_ge", "value": 0})")
                                    << false;
        QTest::newRow("value negative") << QByteArray(R"({"code": "000002", "condition": "price_le", "value": -3})")
                                        << false;
        QTest::newRow("no value") << QByteArray(R"({"code": "000002", "condition": "price_ge"})") << false;
        // A name may be missing, but one of the wrong type costs the whole entry, even though its
        // other fields are good.
        QTest::newRow("name as number") << QByteArray(
                                               R"({"code": "000002", "name": 7, "condition": "price_ge", "value": 10})")
                                        << false;
    }

    void malformed_alert_entries_are_skipped()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, kept);
        // The entry under test stands between two good ones, so a reader that stopped at the first
        // bad entry would lose 000001.
        write_bytes(m_path,
                    "{\"theme\": \"light\", \"price_alerts\": ["
                    "{\"code\": \"600519\", \"name\": \"贵州茅台\", \"condition\": \"price_ge\", \"value\": 1500}," +
                        entry +
                        ", {\"code\": \"000001\", \"name\": \"平安银行\", \"condition\": \"price_le\", "
                        "\"value\": 9.5}]}");
        QStringList codes;
        for (const PriceAlert& alert : get_price_alerts(m_path))
            codes << alert.code;
        const QStringList expected = kept ? QStringList{"600519", "000002", "000001"} : QStringList{"600519", "000001"};
        QCOMPARE(codes, expected);
        QCOMPARE(get_theme(m_path), QStringLiteral("light"));  // the rest of the file still reads
    }

    void price_alerts_that_are_not_a_list_read_as_none_data()
    {
        QTest::addColumn<QByteArray>("file");
        // A default QByteArray is null, not merely empty. The test uses that to leave the file out
        // altogether.
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("no key") << QByteArray("{\"theme\": \"light\"}");
        QTest::newRow("object") << QByteArray(R"({"price_alerts": {"code": "600519"}})");
        QTest::newRow("text") << QByteArray(R"({"price_alerts": "600519"})");
        QTest::newRow("null") << QByteArray(R"({"price_alerts": null})");
        QTest::newRow("broken file") << QByteArray(R"({"price_alerts": [)");
    }

    void price_alerts_that_are_not_a_list_read_as_none()
    {
        QFETCH(QByteArray, file);
        if (!file.isNull())
            write_bytes(m_path, file);
        QVERIFY(get_price_alerts(m_path).isEmpty());
    }

    void privacy_mode_is_off_unless_stored()
    {
        QVERIFY(!get_privacy_mode(m_path));
        write_bytes(m_path, R"({"zeta": 1, "theme": "light"})");
        // A file that exists but lacks the key must give the same answer as no file at all.
        QVERIFY(!get_privacy_mode(m_path));
        set_privacy_mode_pref(m_path, true);
        QVERIFY(get_privacy_mode(m_path));
        const OrderedJson file = file_json(m_path);
        QCOMPARE(test::json_text(file["privacy_mode"]), QStringLiteral("true"));
        QCOMPARE(test::json_text(file["zeta"]), QStringLiteral("1"));
        QCOMPARE(get_theme(m_path), QStringLiteral("light"));
        set_privacy_mode_pref(m_path, false);
        QVERIFY(!get_privacy_mode(m_path));
    }

    // A hand-edited or damaged entry must never move the ball somewhere odd: anything but
    // an object with a text screen and whole-number coordinates reads as none.
    void ball_position_reads_only_a_complete_entry_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QPoint>("point");
        // A negative coordinate is valid, since a screen can lie above or to the left of the main
        // one.
        QTest::newRow("complete") << QByteArray(R"({"screen": "HDMI-1", "x": 120, "y": -40})") << true
                                  << QPoint(120, -40);
        // A float is accepted as long as it is a whole number, and an empty screen name still
        // counts as text.
        QTest::newRow("whole float") << QByteArray(R"({"screen": "", "x": 120.0, "y": 3})") << true << QPoint(120, 3);
        QTest::newRow("text") << QByteArray(R"("HDMI-1 120 40")") << false << QPoint();
        QTest::newRow("list") << QByteArray("[120, 40]") << false << QPoint();
        QTest::newRow("null") << QByteArray("null") << false << QPoint();
        QTest::newRow("x as text") << QByteArray(R"({"screen": "HDMI-1", "x": "120", "y": 40})") << false << QPoint();
        QTest::newRow("fractional y") << QByteArray(R"({"screen": "HDMI-1", "x": 120, "y": 40.5})") << false
                                      << QPoint();
        QTest::newRow("y missing") << QByteArray(R"({"screen": "HDMI-1", "x": 120})") << false << QPoint();
        QTest::newRow("screen a number") << QByteArray(R"({"screen": 1, "x": 120, "y": 40})") << false << QPoint();
        // 4294967296 is 2 to the power of 32, so cutting it to 32 bits would give a plausible 0.
        // The range has to be checked before the conversion.
        QTest::newRow("beyond int") << QByteArray(R"({"screen": "a", "x": 4294967296, "y": 0})") << false << QPoint();
        // Converting a float this large to an integer is undefined in C++, so it too must be
        // turned away before any conversion.
        QTest::newRow("huge float") << QByteArray(R"({"screen": "a", "x": 1e300, "y": 0})") << false << QPoint();
    }

    void ball_position_reads_only_a_complete_entry()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, usable);
        QFETCH(QPoint, point);
        write_bytes(m_path, "{\"ball_position\": " + value + "}");
        const std::optional<BallPlace> place = get_ball_position(m_path);
        QCOMPARE(place.has_value(), usable);
        // The point of an unusable row is only a placeholder, and the optional is empty there and
        // must not be dereferenced.
        if (usable)
            QCOMPARE(place->point, point);
    }

    void ball_position_is_saved_beside_the_other_keys()
    {
        // The old entry is unusable, and the save must replace it whole without disturbing the
        // keys beside it.
        write_bytes(m_path, R"({"theme": "light", "zeta": [1, 2], "ball_position": "broken"})");
        set_ball_position(m_path, BallPlace{QStringLiteral("DP-2"), QPoint(-1910, 35)});
        const OrderedJson file = file_json(m_path);
        QCOMPARE(QString::fromStdString(file["ball_position"].dump()),
                 QStringLiteral(R"({"screen":"DP-2","x":-1910,"y":35})"));
        QCOMPARE(QString::fromStdString(file["zeta"].dump()), QStringLiteral("[1,2]"));
        QCOMPARE(get_theme(m_path), QStringLiteral("light"));
        QCOMPARE(get_ball_position(m_path),
                 std::optional<BallPlace>(BallPlace{QStringLiteral("DP-2"), QPoint(-1910, 35)}));
    }

    void path_beside_holdings_file()
    {
        // Only the file name is exchanged and the folder stays, so both files live side by side.
        QCOMPARE(ui_settings_path_for(QStringLiteral("/opt/zorvane/config/holdings.json")),
                 QStringLiteral("/opt/zorvane/config/ui_settings.json"));
    }
};

QTEST_GUILESS_MAIN(TestUiSettings)
#include "tst_ui_settings.moc"
