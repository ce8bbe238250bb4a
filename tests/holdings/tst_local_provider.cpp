/*
 * Drives LocalHoldingsProvider through a real JSON file in a temporary folder and checks the three
 * things a user could notice: the values it reports, the text of its errors and the exact bytes
 * left on disk. Most tests put raw bytes at m_path, construct or reload a provider on that path,
 * then compare. Wherever the current date or time affects the outcome, a FixedClock has to exist
 * before the provider call that depends on it. The last test covers BrokerHoldingsProvider, which
 * refuses to load positions.
 */
#include "holdings/broker.h"
#include "holdings/local.h"
#include "models/errors.h"
#include "storage/damaged_file.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

using namespace zorvane;

namespace {

// Opens without text mode, so line endings and a byte order mark reach the comparison untouched. A
// file that cannot be opened reads as empty bytes, which differ from the contents the tests
// expect.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Returns void because QVERIFY leaves the function with a bare return on failure. The file is
// closed, and so flushed, when f goes out of scope, before the caller starts a provider on it.
void write_all(const QString& path, const QByteArray& bytes)
{
    // The config folder does not exist on the first call, and opening a file for writing does not
    // create its parent folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Loading happens in the constructor, so a temporary provider is enough to provoke the error. An
// empty result means the file loaded; exceptions of other types pass through to the test.
QString load_error(const QString& path)
{
    try {
        LocalHoldingsProvider provider(path);
    } catch (const HoldingsLoadError& e) {
        return e.message();
    }
    return {};
}

}  // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, running it once per row. A row's columns are fetched by name and type, so a changed
// column has to be changed in both slots.
class TestLocalProvider : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run and is deleted with the test object. Whatever a test leaves
    // beside m_path is still there for the tests after it.
    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so no row sees the file of the one
    // before. QFile::remove deletes files only; a test that puts a folder at m_path has to clear
    // it away itself.
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("config/holdings.json"));
        QFile::remove(m_path);
    }

    void save_writes_exact_form()
    {
        // Pinned to the purchase date of the first holding, which is why bought_today is expected
        // to be true for it and false for the undated one.
        test::FixedClock clock(test::local_moment(2024, 1, 5, 10, 0, 0));
        write_all(m_path, R"({"holdings": []})");
        LocalHoldingsProvider provider(m_path);
        provider.save_holdings({Holding(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 100, 12.0,
                                        QStringLiteral("2024-01-05")),
                                Holding(QStringLiteral("000001"), QString(), 200, 10.35)},
                               150000.0);
        // Fixes key order, two-space indentation and the absence of a final newline. Whole amounts
        // keep a decimal (12.0), a missing name becomes an empty string and a missing date becomes
        // null. The interval is written as 3000 although the loaded file had none.
        const QByteArray expected =
            "{\n"
            "  \"total_capital\": 150000.0,\n"
            "  \"holdings\": [\n"
            "    {\n"
            "      \"code\": \"600519\",\n"
            "      \"name\": \"贵州茅台\",\n"
            "      \"quantity\": 100,\n"
            "      \"cost_price\": 12.0,\n"
            "      \"bought_date\": \"2024-01-05\",\n"
            "      \"bought_today\": true\n"
            "    },\n"
            "    {\n"
            "      \"code\": \"000001\",\n"
            "      \"name\": \"\",\n"
            "      \"quantity\": 200,\n"
            "      \"cost_price\": 10.35,\n"
            "      \"bought_date\": null,\n"
            "      \"bought_today\": false\n"
            "    }\n"
            "  ],\n"
            "  \"refresh_interval_ms\": 3000\n"
            "}";
        QCOMPARE(read_all(m_path), expected);

        // Leaving the capital argument out keeps the 150000.0 saved before, while passing
        // std::nullopt below clears it to null. The two calls must stay distinguishable.
        provider.save_holdings({});
        QCOMPARE(read_all(m_path), QByteArray("{\n  \"total_capital\": 150000.0,\n  \"holdings\": [],\n"
                                              "  \"refresh_interval_ms\": 3000\n}"));
        provider.save_holdings({}, std::nullopt);
        QVERIFY(read_all(m_path).contains("\"total_capital\": null,"));
    }

    void load_errors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");  // %1 stands for the path
        // The rows fill in all three markers with one arg call, which replaces them in a single
        // pass. Passing the text %1 as the first argument therefore leaves a marker in place for
        // load_errors to fill with the path.
        const QString json_error = QStringLiteral(
            "持仓配置 JSON 格式错误，程序无法启动。\n文件：%1\n位置：第 %2 行第 %3 列\n"
            "请用记事本打开检查（常见问题：缺逗号、多逗号、中文标点、注释）。\n"
            "也可删除该文件后重新打开软件，会自动生成空配置。");
        // The position is that of the closing brace, where the parser finds no further key, not
        // that of the comma before it.
        QTest::newRow("trailing comma") << QByteArray("{\n  \"holdings\": [],\n}")
                                        << json_error.arg(QStringLiteral("%1"), QStringLiteral("3"),
                                                          QStringLiteral("1"));
        QTest::newRow("missing comma") << QByteArray("{\"holdings\": []\n  \"total_capital\": 1}")
                                       << json_error.arg(QStringLiteral("%1"), QStringLiteral("2"),
                                                         QStringLiteral("3"));
        // The wide comma is the 10th character but the 14th byte, as each of the two Chinese
        // characters before it takes three bytes in UTF-8. Counting bytes would send the user to
        // the wrong column.
        QTest::newRow("chinese comma counts characters")
            << QByteArray("{\"名\": \"中\"，\"holdings\": []}")
            << json_error.arg(QStringLiteral("%1"), QStringLiteral("1"), QStringLiteral("10"));
        QTest::newRow("empty file") << QByteArray()
                                    << json_error.arg(QStringLiteral("%1"), QStringLiteral("1"), QStringLiteral("1"));
        QTest::newRow("comment") << QByteArray("// mine\n{}")
                                 << json_error.arg(QStringLiteral("%1"), QStringLiteral("1"), QStringLiteral("1"));
        // Column 14 is the quote that opens the string, not the end of the file where the text ran
        // out.
        QTest::newRow("unterminated string")
            << QByteArray("{\"holdings\": \"abc")
            << json_error.arg(QStringLiteral("%1"), QStringLiteral("1"), QStringLiteral("14"));
        QTest::newRow("top level array") << QByteArray("[]") << QStringLiteral("持仓配置格式无效（应为对象）：%1");
        // A surrogate escape without its partner is no valid character. The column is that of the
        // backslash: the string opens at 24 and the escape starts at 25.
        QTest::newRow("lone high surrogate, at its escape")
            << QByteArray("{\"holdings\": [{\"name\": \"\\ud800\"}]}\n")
            << json_error.arg(QStringLiteral("%1"), QStringLiteral("1"), QStringLiteral("25"));
        QTest::newRow("lone low surrogate")
            << QByteArray("{\n\"a\": \"x\\udc00\"}")
            << json_error.arg(QStringLiteral("%1"), QStringLiteral("2"), QStringLiteral("8"));
        const QString too_deep = QStringLiteral(
            "持仓配置 JSON 嵌套层数过多（超过 512 层），程序无法启动。\n文件：%1\n位置：第 %2 行第 %3 列\n"
            "也可删除该文件后重新打开软件，会自动生成空配置。");
        // 512 open levels are allowed, so the 513th bracket is the one reported. The input is far
        // deeper than the limit, so parsing has to stop there and not follow the nesting down.
        QTest::newRow("100000 unclosed brackets")
            << QByteArray(100000, '[')
            << too_deep.arg(QStringLiteral("%1"), QStringLiteral("1"), QStringLiteral("513"));
        // Three levels are open before the code value starts at column 24, which leaves room for
        // 509 brackets. The 510th stands at column 24 + 509 = 533.
        QTest::newRow("deep but balanced code")
            << QByteArray("{\"holdings\": [{\"code\": " + QByteArray(65000, '[') + QByteArray(65000, ']') +
                          ", \"quantity\": 1, \"cost_price\": 1}]}")
            << too_deep.arg(QStringLiteral("%1"), QStringLiteral("1"), QStringLiteral("533"));
        // The JSON library refuses numbers beyond a double; the message points at them.
        QTest::newRow("cost 1e999")
            << QByteArray("{\"holdings\": [{\"code\": \"1\",\n \"quantity\": 1, \"cost_price\": 1e999}]}")
            << json_error.arg(QStringLiteral("%1"), QStringLiteral("2"), QStringLiteral("31"));
        // The number starts at column 25, after the brace, the 21 characters of the quoted key,
        // the colon and a space.
        QTest::newRow("interval of 400 digits")
            << QByteArray("{\"refresh_interval_ms\": " + QByteArray(400, '9') + "}")
            << json_error.arg(QStringLiteral("%1"), QStringLiteral("1"), QStringLiteral("25"));
        // Nesting of exactly 512 is accepted. 512 opening and 511 closing brackets fill 1023
        // columns, so the brace at 1024 meets an array that is still open and gives the ordinary
        // syntax error.
        QTest::newRow("512 levels are fine until the syntax error")
            << QByteArray(QByteArray(512, '[') + QByteArray(511, ']') + "}")
            << json_error.arg(QStringLiteral("%1"), QStringLiteral("1"), QStringLiteral("1024"));
        // Valid JSON of the wrong shape gets a message without a position, like the top level
        // array above.
        QTest::newRow("holdings object") << QByteArray(R"({"holdings": {"code": "600519"}})")
                                         << QStringLiteral("holdings 字段必须是数组：%1");
    }

    // The path goes in only here because m_path is known at run time and the rows hold a marker
    // for it. The whole message is compared, so a change of wording needs a change in the rows.
    void load_errors()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        write_all(m_path, content);
        QCOMPARE(load_error(m_path), expected.arg(m_path));
    }

    void unreadable_file_reports_path_and_reason()
    {
        // The bytes FF and FE cannot occur in UTF-8, so the file fails as unreadable text before
        // its JSON matters.
        write_all(m_path, "{\"holdings\": [], \"name\": \"\xff\xfe\"}");
        QString message = load_error(m_path);
        QVERIFY2(message.startsWith(QStringLiteral("无法读取持仓配置：") + m_path + u'\n'), qPrintable(message));
        // Only the presence of a reason after the first line is checked, not its wording.
        QVERIFY(message.section(u'\n', 1).size() > 0);

        // A folder at the path exists but cannot be read as a file. It must give an error, unlike
        // a missing file, which reloads as an empty state.
        const QString folder = m_dir.filePath(QStringLiteral("folder/holdings.json"));
        QDir().mkpath(folder);
        message = load_error(folder);
        QVERIFY2(message.startsWith(QStringLiteral("无法读取持仓配置：") + folder + u'\n'), qPrintable(message));
    }

    // The second file is valid JSON whose holdings is an object, so reload throws after reading
    // the interval. The position from the first load has to survive that, while the interval moves
    // from 1000 to 2000.
    void failed_reload_keeps_positions()
    {
        write_all(m_path,
                  R"({"holdings": [{"code": "600519", "quantity": 1, "cost_price": 2}], "refresh_interval_ms": 1000})");
        LocalHoldingsProvider provider(m_path);
        write_all(m_path, R"({"holdings": {}, "refresh_interval_ms": 2000})");
        QVERIFY_THROWS_EXCEPTION(HoldingsLoadError, provider.reload());
        QCOMPARE(provider.get_holdings().size(), 1);
        QCOMPARE(provider.refresh_interval_ms(), 2000);  // taken before the array check failed
    }

    // A file broken by hand after it was loaded is kept before the editor's save writes
    // the positions over it; a clean file is not.
    void save_over_a_broken_file_keeps_it()
    {
        // The copy's name is built from this moment: 23 November 2026, 20:05:09 becomes the suffix
        // 20261123-200509.
        test::FixedClock clock(test::local_moment(2026, 11, 23, 20, 5, 9));
        write_all(m_path, R"({"holdings": [{"code": "600519", "quantity": 100, "cost_price": 1500}]})");
        LocalHoldingsProvider provider(m_path);
        QStringList told;
        set_damaged_file_listener([&](const QString& path, const QString& copy) { told << path << copy; });
        // The file on disk still parses here, so this save must leave the listener silent.
        provider.save_holdings(provider.get_holdings());
        QVERIFY(told.isEmpty());

        // The comma after the last cost_price breaks the syntax. The second position and the note
        // exist only in this text, so overwriting it without a copy would lose them.
        const QByteArray broken = R"({"holdings": [{"code": "600519", "quantity": 100, "cost_price": 1500},
            {"code": "000001", "quantity": 5, "cost_price": 10,}], "note": "我的笔记"})";
        write_all(m_path, broken);
        // The failed reload leaves the one position of the first load in memory, and that is what
        // the next line saves over the broken file.
        QVERIFY_THROWS_EXCEPTION(HoldingsLoadError, provider.reload());
        provider.save_holdings(provider.get_holdings());
        // Unset before told goes out of scope, because the lambda holds a reference to it.
        set_damaged_file_listener({});
        const QString copy = m_path + QStringLiteral(".damaged-20261123-200509");
        QCOMPARE(told, (QStringList{m_path, copy}));
        // The copy must match the broken text byte for byte, while the main file loads again with
        // the single position from memory and not the two of the edited text.
        QCOMPARE(read_all(copy), broken);
        QCOMPARE(LocalHoldingsProvider(m_path).get_holdings().size(), 1);
    }

    // These rows hold the lenient side of reading. Numbers given as text are converted, a capital
    // that is no number counts as absent and a missing interval becomes 3000. An interval with
    // decimals is cut, not rounded: 2500.9 gives 2500.
    void read_rules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QVariant>("capital");  // invalid = absent
        QTest::addColumn<int>("interval");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("capital empty text")
            << QByteArray(R"({"total_capital": ""})") << QVariant() << 3000 << QStringList();
        QTest::newRow("capital abc") << QByteArray(R"({"total_capital": "abc"})") << QVariant() << 3000
                                     << QStringList();
        QTest::newRow("capital text number")
            << QByteArray(R"({"total_capital": "150000"})") << QVariant(150000.0) << 3000 << QStringList();
        QTest::newRow("capital null, interval cut")
            << QByteArray(R"({"total_capital": null, "refresh_interval_ms": 2500.9})") << QVariant() << 2500
            << QStringList();
        QTest::newRow("interval text") << QByteArray(R"({"refresh_interval_ms": "1500"})") << QVariant() << 1500
                                       << QStringList();
        // The numeric code 1 is padded to six digits as 000001. The 7 and the "x" are dropped
        // without an error, and the unknown key extra does not stop its position from loading.
        QTest::newRow("codes padded, non-objects skipped")
            << QByteArray(R"({"holdings": [{"code": 1, "quantity": "100", "cost_price": "9.5"}, 7, "x",
                                           {"code": "600519", "name": "茅台", "quantity": 10.7, "cost_price": 1500, "extra": 1}]})")
            << QVariant() << 3000 << QStringList{QStringLiteral("000001"), QStringLiteral("600519")};
    }

    void read_rules()
    {
        QFETCH(QByteArray, content);
        QFETCH(QVariant, capital);
        QFETCH(int, interval);
        QFETCH(QStringList, codes);
        write_all(m_path, content);
        LocalHoldingsProvider provider(m_path);
        QCOMPARE(provider.get_total_capital().has_value(), capital.isValid());
        if (capital.isValid())
            QCOMPARE(*provider.get_total_capital(), capital.toDouble());
        QCOMPARE(provider.refresh_interval_ms(), interval);
        QStringList got;
        for (const Holding& h : provider.get_holdings())
            got << h.code;
        QCOMPARE(got, codes);
        QCOMPARE(read_all(m_path), content);  // nothing here asks for a rewrite
    }

    // Unlike an unusable capital, a bad value in a position or in the interval stops the load. The
    // message has to name the field and, in several rows, the offending value as written, so that
    // the user can find it.
    void bad_values_are_load_errors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("named");  // what the message must name
        // Wraps the given fields in a holding whose code is valid, so only those fields can cause
        // the error.
        const auto position = [](const QByteArray& fields) {
            return QByteArray(R"({"holdings": [{"code": "600519", )") + fields + "}]}";
        };
        QTest::newRow("quantity a word") << position(R"("quantity": "many", "cost_price": 1)")
                                         << QStringList{"quantity", "\"many\""};
        QTest::newRow("code missing") << QByteArray(R"({"holdings": [{"quantity": 1, "cost_price": 1}]})")
                                      << QStringList{"code"};
        // 2^64 - 1 would wrap to -1 as a signed count.
        QTest::newRow("quantity beyond 64 bits") << position(R"("quantity": 18446744073709551615, "cost_price": 1)")
                                                 << QStringList{"quantity", "18446744073709551615"};
        // Fits in a double, so the parser accepts it and the range check on the count has to
        // refuse it.
        QTest::newRow("quantity 1e300") << position(R"("quantity": 1e300, "cost_price": 1)") << QStringList{"quantity"};
        QTest::newRow("cost text inf") << position(R"("quantity": 1, "cost_price": "inf")")
                                       << QStringList{"cost_price", "\"inf\""};
        QTest::newRow("cost text nan") << position(R"("quantity": 1, "cost_price": "nan")")
                                       << QStringList{"cost_price"};
        // The cost has to stay below ten million: 10000000 is refused here, while 9999999.99 loads
        // in edge_values_still_load.
        QTest::newRow("cost ten million")
            << position(R"("quantity": 1, "cost_price": 10000000)") << QStringList{"cost_price", "10000000"};
        QTest::newRow("cost negative") << position(R"("quantity": 1, "cost_price": -1)") << QStringList{"cost_price"};
        QTest::newRow("interval beyond 64 bits") << QByteArray(R"({"refresh_interval_ms": 18446744073709551615})")
                                                 << QStringList{"refresh_interval_ms", "18446744073709551615"};
        // One millisecond over the limit; 3600000 itself is accepted in edge_values_still_load.
        QTest::newRow("interval over an hour")
            << QByteArray(R"({"refresh_interval_ms": 3600001})") << QStringList{"refresh_interval_ms", "3600001"};
    }

    void bad_values_are_load_errors()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, named);
        write_all(m_path, content);
        const QString message = load_error(m_path);
        QVERIFY2(message.startsWith(QStringLiteral("持仓配置内容无效：")), qPrintable(message));
        for (const QString& word : named)
            QVERIFY2(message.contains(word), qPrintable(message));
    }

    // The accepted side of the limits in bad_values_are_load_errors: the largest signed 64-bit
    // count, a cost of zero, a cost just under ten million and an interval of exactly one hour.
    void edge_values_still_load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<double>("cost");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("capital");
        QTest::newRow("largest count, free shares, an hour")
            << QByteArray(
                   R"({"holdings": [{"code": "1", "quantity": 9223372036854775807, "cost_price": 0}], "refresh_interval_ms": 3600000})")
            << std::numeric_limits<qint64>::max() << 0.0 << 3600000 << false;
        // A capital that is no finite number reads as absent, the rule for unreadable ones.
        QTest::newRow("capital inf")
            << QByteArray(
                   R"({"total_capital": "inf", "holdings": [{"code": "1", "quantity": 1, "cost_price": 9999999.99}]})")
            << qint64(1) << 9999999.99 << 3000 << false;
    }

    void edge_values_still_load()
    {
        QFETCH(QByteArray, content);
        write_all(m_path, content);
        LocalHoldingsProvider provider(m_path);
        // Checked before the at(0) calls, which require the list to have an element.
        QCOMPARE(provider.get_holdings().size(), 1);
        QTEST(provider.get_holdings().at(0).quantity, "quantity");
        QTEST(provider.get_holdings().at(0).cost_price, "cost");
        QTEST(provider.refresh_interval_ms(), "interval");
        QTEST(provider.get_total_capital().has_value(), "capital");
    }

    // The rewritten column tells whether loading must also replace the file. It does so when the
    // stored date is not already in the form 2024-01-05, including when the text is no valid date
    // and becomes null.
    void dates_are_normalised_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QVariant>("date");  // invalid = absent
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("iso kept") << QByteArray(R"("bought_date": "2024-01-05")")
                                  << QVariant(QStringLiteral("2024-01-05")) << false;
        QTest::newRow("slashes") << QByteArray(R"("bought_date": "2024/01/05")")
                                 << QVariant(QStringLiteral("2024-01-05")) << true;
        QTest::newRow("basic form") << QByteArray(R"("bought_date": "20240105")")
                                    << QVariant(QStringLiteral("2024-01-05")) << true;
        QTest::newRow("number") << QByteArray(R"("bought_date": 20240105)") << QVariant(QStringLiteral("2024-01-05"))
                                << true;
        QTest::newRow("spaces") << QByteArray(R"("bought_date": " 2024-01-05 ")")
                                << QVariant(QStringLiteral("2024-01-05")) << true;
        // ISO week 1 of 2024 begins on Monday 1 January, so day 1 is the 1st and day 5, in the
        // next row, is the 5th.
        QTest::newRow("week date") << QByteArray(R"("bought_date": "2024-W01-1")")
                                   << QVariant(QStringLiteral("2024-01-01")) << true;
        QTest::newRow("week date, basic form")
            << QByteArray(R"("bought_date": "2024W015")") << QVariant(QStringLiteral("2024-01-05")) << true;
        // Without a day the Monday of the week is taken, here 8 January.
        QTest::newRow("week date without day")
            << QByteArray(R"("bought_date": "2024-W02")") << QVariant(QStringLiteral("2024-01-08")) << true;
        // Weekdays run from 1 to 7, so 8 gives no date. The rows below are refused for mixing
        // forms, for a week the year lacks, for digits outside ASCII, for extra text, for missing
        // zeros and for a day not in the calendar.
        QTest::newRow("week date, no day 8") << QByteArray(R"("bought_date": "2024-W01-8")") << QVariant() << true;
        QTest::newRow("week date, mixed forms") << QByteArray(R"("bought_date": "2024-W011")") << QVariant() << true;
        QTest::newRow("week 53 of a 52-week year")
            << QByteArray(R"("bought_date": "2023-W53-1")") << QVariant() << true;
        QTest::newRow("dash in the basic form") << QByteArray(R"("bought_date": "202401-05")") << QVariant() << true;
        QTest::newRow("wide digits") << QByteArray(R"("bought_date": "２０２４-01-05")") << QVariant() << true;
        QTest::newRow("trailing text") << QByteArray(R"("bought_date": "2024-01-05x")") << QVariant() << true;
        QTest::newRow("short month") << QByteArray(R"("bought_date": "2024/1/5")") << QVariant() << true;
        QTest::newRow("no such day") << QByteArray(R"("bought_date": "2024-02-30")") << QVariant() << true;
        // An empty text already means no date, so there is nothing to tidy and the file stays as
        // it is.
        QTest::newRow("empty") << QByteArray(R"("bought_date": "")") << QVariant() << false;
        // A set flag without a date cannot say which day was meant, so it is dropped and the file
        // rewritten with null and false. The negative flag in the next row already agrees with
        // that and causes no rewrite.
        QTest::newRow("old flag") << QByteArray(R"("bought_today": "是")") << QVariant() << true;
        QTest::newRow("old flag false") << QByteArray(R"("bought_today": "否")") << QVariant() << false;
        // The date wins over the flag. The flag is out of date under the test's clock of 1 March,
        // yet that does not cause a rewrite.
        QTest::newRow("old flag with date") << QByteArray(R"("bought_today": true, "bought_date": "2024-01-05")")
                                            << QVariant(QStringLiteral("2024-01-05")) << false;
    }

    void dates_are_normalised()
    {
        QFETCH(QByteArray, element);
        QFETCH(QVariant, date);
        QFETCH(bool, rewritten);
        // Later than every date in the rows, so each rewritten file must carry bought_today as
        // false.
        test::FixedClock clock(test::local_moment(2024, 3, 1));
        const QByteArray content =
            R"({"holdings": [{"code": "600519", "quantity": 1, "cost_price": 2, )" + element + "}]}";
        write_all(m_path, content);
        LocalHoldingsProvider provider(m_path);
        const Holding h = provider.get_holdings().value(0);
        QCOMPARE(h.bought_date.has_value(), date.isValid());
        if (date.isValid())
            QCOMPARE(*h.bought_date, date.toString());
        const QByteArray after = read_all(m_path);
        // Compares the bytes on disk before and after loading, so even a rewrite that changed only
        // the layout would be noticed.
        QCOMPARE(after != content, rewritten);
        if (rewritten) {
            QVERIFY(after.contains(date.isValid() ? "\"bought_date\": \"" + date.toString().toUtf8() + '"'
                                                  : QByteArray("\"bought_date\": null")));
            QVERIFY(after.contains("\"bought_today\": false"));
        }
    }

    // The tidy-up on reload replaces the file. Windows will not replace a file another
    // program holds open: the positions load all the same and the failure is reported;
    // elsewhere the replace goes through.
    void tidy_up_with_a_reader_holding_the_file()
    {
        const QByteArray content =
            R"({"holdings": [{"code": "600519", "quantity": 1, "cost_price": 2, "bought_date": "2024/01/05"}]})";
        write_all(m_path, content);
        {
            // First the undisturbed case: the slashed date is rewritten at load and no error is
            // kept. The scope ends this provider before the file is put back.
            LocalHoldingsProvider provider(m_path);
            QCOMPARE(provider.rewrite_error(), QString());
            QVERIFY(read_all(m_path).contains("\"bought_date\": \"2024-01-05\""));
        }
        // Puts the slashed date back; without it the second load would find nothing to rewrite and
        // the open reader would not matter.
        write_all(m_path, content);
        QFile reader(m_path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        LocalHoldingsProvider provider(m_path);
        QCOMPARE(provider.get_holdings().size(), 1);
        QCOMPARE(*provider.get_holdings().value(0).bought_date, QStringLiteral("2024-01-05"));
#ifdef _WIN32
        QVERIFY(provider.rewrite_error().contains(QDir::toNativeSeparators(m_path)));
        QCOMPARE(read_all(m_path), content);
        // Once the reader lets go, the next reload tries the rewrite again and clears the earlier
        // error.
        reader.close();
        provider.reload();
        QCOMPARE(provider.rewrite_error(), QString());
#else
        QCOMPARE(provider.rewrite_error(), QString());
#endif
        QVERIFY(read_all(m_path).contains("\"bought_date\": \"2024-01-05\""));
    }

    void bought_today_flag_follows_the_clock()
    {
        test::FixedClock clock(test::local_moment(2024, 1, 5, 14, 0, 0));
        write_all(m_path, "{}");
        LocalHoldingsProvider provider(m_path);
        provider.save_holdings({Holding(QStringLiteral("600519"), {}, 1, 2.0, QStringLiteral("2024-01-05"))});
        QVERIFY(read_all(m_path).contains("\"bought_today\": true"));
        const QByteArray written = read_all(m_path);
        // The day after the purchase. is_bought_today goes by the date and the clock, so it turns
        // false although the file still says true.
        clock.set(test::local_moment(2024, 1, 6, 9, 0, 0));
        provider.reload();
        QVERIFY(!provider.get_holdings().at(0).is_bought_today());
        QCOMPARE(read_all(m_path), written);  // a stale flag alone is no reason to rewrite
    }

    void byte_order_mark_is_dropped_on_next_write()
    {
        // The three bytes EF BB BF before the brace are a UTF-8 byte order mark. Loading has to
        // skip them, and the next save starts directly with the brace.
        write_all(m_path, "\xEF\xBB\xBF{\"holdings\": [{\"code\": \"1\", \"quantity\": 1, \"cost_price\": 1}]}");
        LocalHoldingsProvider provider(m_path);
        QCOMPARE(provider.get_holdings().at(0).code, QStringLiteral("000001"));
        provider.save_holdings(provider.get_holdings());
        QVERIFY(read_all(m_path).startsWith("{\n"));
    }

    // Reloading without a file is no error: positions and capital are emptied, but the interval
    // keeps its last loaded value of 1200. The reload must not create the file either.
    void missing_file_gives_empty_state()
    {
        write_all(
            m_path,
            R"({"total_capital": 5, "refresh_interval_ms": 1200, "holdings": [{"code": "1", "quantity": 1, "cost_price": 1}]})");
        LocalHoldingsProvider provider(m_path);
        QFile::remove(m_path);
        provider.reload();
        QVERIFY(provider.get_holdings().isEmpty());
        QVERIFY(!provider.get_total_capital());
        QCOMPARE(provider.refresh_interval_ms(), 1200);
        QVERIFY(!QFile::exists(m_path));
    }

    // The save throws Error and leaves the position list as it was. The capital is not rolled
    // back: 99.0 is already in effect when the write fails.
    void failed_write_keeps_old_positions()
    {
        write_all(m_path, R"({"holdings": [{"code": "1", "quantity": 1, "cost_price": 1}]})");
        LocalHoldingsProvider provider(m_path);
        QFile::remove(m_path);
        QDir().mkpath(m_path + QStringLiteral("/blocker"));  // a folder where the file should be
        QVERIFY_THROWS_EXCEPTION(Error, provider.save_holdings({}, 99.0));
        QCOMPARE(provider.get_holdings().size(), 1);
        QCOMPARE(provider.get_total_capital().value_or(0), 99.0);
        // init removes only files, so this folder would block m_path for the tests that follow.
        QDir(m_path).removeRecursively();
    }

    // The source name can be read without an error, but get_holdings and reload both throw
    // NotImplementedError, each with its own text. QFAIL after each call catches a version that
    // returns normally.
    void broker_refuses()
    {
        BrokerHoldingsProvider broker;
        QCOMPARE(broker.source_name(), QStringLiteral("券商对接(未配置)"));
        try {
            broker.get_holdings();
            QFAIL("no error");
        } catch (const NotImplementedError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("券商对接尚未实现。请先使用 LocalHoldingsProvider，或在此类中接入具体券商接口。"));
        }
        try {
            broker.reload();
            QFAIL("no error");
        } catch (const NotImplementedError& e) {
            QCOMPARE(e.message(), QStringLiteral("券商对接尚未实现。"));
        }
    }
};

QTEST_GUILESS_MAIN(TestLocalProvider)
#include "tst_local_provider.moc"
