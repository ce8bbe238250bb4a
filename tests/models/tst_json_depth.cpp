/*
 * Checks the JSON nesting limit of 512 in three places: a scan of raw text, a walk over a parsed
 * value and the search for an error position. Qt Test runs a slot ending in _data first, then
 * calls the matching slot once per row. The scan and the bounded parse get the same text, so their
 * verdicts can be compared.
 */
#include "models/json_depth.h"
#include "models/json_text.h"

#include <QtTest>

using namespace zorvane;

class TestJsonDepth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void too_deep_at_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("at");  // -1: within the limit
        QTest::newRow("flat") << QByteArray("{\"a\": [1, {\"b\": 2}]}") << -1;
        QTest::newRow("exactly 512") << QByteArray(512, '[') + QByteArray(512, ']') << -1;
        // Offsets count from 0, so the 513th bracket, the first one too deep, sits at 512.
        QTest::newRow("513 unclosed") << QByteArray(513, '[') << 512;
        QTest::newRow("100000 unclosed") << QByteArray(100000, '[') << 512;
        // Each repeat is 5 bytes long and opens one object, so the 513th brace is at 512 * 5 =
        // 2560.
        QTest::newRow("objects count too") << QByteArray("{\"a\":").repeated(600) << 512 * 5;
        // The escaped quote keeps the string open; a scan that took it for the end would count the
        // 1000 braces after it.
        QTest::newRow("brackets in strings do not count")
            << QByteArray("[\"" + QByteArray(1000, '[') + "\\\"" + QByteArray(1000, '{') + "\"]") << -1;
        QTest::newRow("closing brackets reset the depth")
            << (QByteArray(400, '[') + QByteArray(400, ']')).repeated(3) << -1;
    }

    void too_deep_at()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, at);
        const std::optional<std::size_t> found =
            json_too_deep_at(std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(found ? int(*found) : -1, at);
        // The bounded parse refuses exactly what the scan finds too deep.
        const nlohmann::json parsed = parse_bounded_json(std::string_view(text.constData(), size_t(text.size())));
        // A row with -1 says nothing about parsing: three arrays in a row stay shallow but are not
        // one JSON document.
        if (at >= 0)
            QVERIFY(parsed.is_discarded());
    }

    void deeper_than_walks_without_recursion()
    {
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        const auto value = nlohmann::json::parse(deep.constData(), deep.constData() + deep.size());
        QVERIFY(json_deeper_than(value, 512));
        QVERIFY(!json_deeper_than(value, 100000));
        QVERIFY(json_deeper_than(value, 99999));
        QVERIFY(!json_deeper_than(nlohmann::json(5), 0));
        QVERIFY(json_deeper_than(nlohmann::json::array(), 0));
        // Object, outer array and inner array make 3 levels, and the comparison is strict: deeper
        // than 2, not deeper than 3.
        QVERIFY(!json_deeper_than(nlohmann::json::parse("{\"a\": [[]], \"b\": 1}"), 3));
        QVERIFY(json_deeper_than(nlohmann::json::parse("{\"a\": [[]], \"b\": 1}"), 2));
    }

    // The error-position scanner walks any nesting without recursion and stops at the
    // bracket one level too deep.
    void error_position_of_deep_text_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("too_deep");
        QTest::newRow("100000 unclosed") << QByteArray(100000, '[') << 1 << 513 << true;
        QTest::newRow("balanced 65000 deep, second line")
            << QByteArray("{\"a\":\n" + QByteArray(65000, '[') + QByteArray(65000, ']') + "}") << 2 << 512 << true;
        QTest::newRow("syntax error before the depth")
            << QByteArray("[1,,\n" + QByteArray(100000, '[')) << 1 << 4 << false;
        // Same place as the first row, column 513, but here the flag must report a syntax error
        // and not excess depth.
        QTest::newRow("512 deep, then garbage") << QByteArray(QByteArray(512, '[') + "x") << 1 << 513 << false;
    }

    void error_position_of_deep_text()
    {
        QFETCH(QByteArray, text);
        const JsonErrorPosition pos = json_error_position(QString::fromUtf8(text));
        QTEST(pos.line, "line");
        QTEST(pos.column, "column");
        QTEST(pos.too_deep, "too_deep");
    }
};

QTEST_GUILESS_MAIN(TestJsonDepth)
#include "tst_json_depth.moc"
