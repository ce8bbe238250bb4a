/*
 * Feeds file contents to parse_endpoints and checks which address comes out. A usable address
 * replaces the default, while unusable values and unreadable files fall back to the default
 * without an error. An empty expected value in the table stands for that default.
 */
#include "net/endpoints.h"

#include <QtTest>

using namespace zorvane;

class TestEndpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void file_values_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("sina_quote");  // empty: the default
        QTest::newRow("address, trailing slash cut")
            << QByteArray("{\"sina_quote\": \"http://127.0.0.1:9/\"}") << QStringLiteral("http://127.0.0.1:9");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"sina_quote\": \"http://h:1\"}")
                                         << QStringLiteral("http://h:1");
        // Values that leave no address are ignored like empty ones.
        QTest::newRow("slash only") << QByteArray("{\"sina_quote\": \"/\"}") << QString();
        QTest::newRow("slashes only") << QByteArray("{\"sina_quote\": \"///\"}") << QString();
        QTest::newRow("blank") << QByteArray("{\"sina_quote\": \"  \"}") << QString();
        QTest::newRow("empty") << QByteArray("{\"sina_quote\": \"\"}") << QString();
        QTest::newRow("number") << QByteArray("{\"sina_quote\": 5}") << QString();
        QTest::newRow("malformed") << QByteArray("{broken") << QString();
        // The address in front is well formed, yet the default is expected: text nested too deep
        // is dropped as a whole, not used up to the deep part.
        QTest::newRow("nested far too deep")
            << QByteArray("{\"sina_quote\": \"http://h:1\", \"x\": " + QByteArray(65000, '[') + QByteArray(65000, ']') +
                          "}")
            << QString();
    }

    void file_values()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, sina_quote);
        const Endpoints e = parse_endpoints(content);
        QCOMPARE(e.sina_quote, sina_quote.isEmpty() ? Endpoints::defaults().sina_quote : sina_quote);
        // No row sets this address, so it must keep its default whatever happens to the other one.
        QCOMPARE(e.tencent_data, Endpoints::defaults().tencent_data);
    }
};

QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
