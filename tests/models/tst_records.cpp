/*
 * Checks the values that the record types derive from their fields: market identifiers and the
 * bought-today flag of a holding, the change of a quote, and the name and price of a position that
 * joins a holding with an optional quote. The identifiers come from a table of codes; the other
 * slots build small records in place. Only the bought-today check depends on the time, so it alone
 * sets a fixed clock.
 */
#include "models/records.h"
#include "test_env.h"

#include <QtTest>

using namespace zorvane;

class TestRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void identifiers_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("sina");
        QTest::addColumn<QString>("secid");
        // Short codes are filled with zeros on the left to six digits: 1 becomes 000001. In the
        // last column sh goes with 1, while sz and bj both go with 0.
        QTest::newRow("short code") << "1"
                                    << "sz"
                                    << "sz000001"
                                    << "0.000001";
        QTest::newRow("moutai") << "600519"
                                << "sh"
                                << "sh600519"
                                << "1.600519";
        QTest::newRow("fund") << "510300"
                              << "sh"
                              << "sh510300"
                              << "1.510300";
        QTest::newRow("b share") << "900901"
                                 << "sh"
                                 << "sh900901"
                                 << "1.900901";
        QTest::newRow("chinext") << "300750"
                                 << "sz"
                                 << "sz300750"
                                 << "0.300750";
        QTest::newRow("beijing 8") << "830799"
                                   << "bj"
                                   << "bj830799"
                                   << "0.830799";
        QTest::newRow("beijing 4") << "430047"
                                   << "bj"
                                   << "bj430047"
                                   << "0.430047";
        // Codes starting with 92 belong to bj although other codes starting with 9, such as
        // 900901, belong to sh, so the longer prefix has to be tested first.
        QTest::newRow("beijing 92") << "920002"
                                    << "bj"
                                    << "bj920002"
                                    << "0.920002";
        QTest::newRow("shanghai b share 900") << "900957"
                                              << "sh"
                                              << "sh900957"
                                              << "1.900957";
        // Seven digits are neither cut nor refused, and the leading 6 still decides the market.
        QTest::newRow("longer code kept") << "6005190"
                                          << "sh"
                                          << "sh6005190"
                                          << "1.6005190";
    }

    void identifiers()
    {
        QFETCH(QString, code);
        const Holding h(code, {}, 1, 1.0);
        QTEST(h.market_prefix(), "prefix");
        QTEST(h.sina_symbol(), "sina");
        QTEST(h.eastmoney_secid(), "secid");
    }

    void bought_today()
    {
        // The last second of the day still counts as that day. A date taken in UTC would already
        // read 2024-01-06 where local time is behind UTC.
        test::FixedClock clock(test::local_moment(2024, 1, 5, 23, 59, 59));
        QVERIFY(Holding("1", {}, 1, 1.0, QStringLiteral("2024-01-05")).is_bought_today());
        QVERIFY(!Holding("1", {}, 1, 1.0, QStringLiteral("2024-01-04")).is_bought_today());
        // An empty purchase date and an omitted one both mean not bought today.
        QVERIFY(!Holding("1", {}, 1, 1.0, QString()).is_bought_today());
        QVERIFY(!Holding("1", {}, 1, 1.0).is_bought_today());
    }

    void quote_change()
    {
        const Quote flat("1", "x", 10.5, 0.0);
        // With a previous price of 0 the change is the full price, but the percentage is 0 because
        // there is nothing to divide by.
        QCOMPARE(flat.change(), 10.5);
        QCOMPARE(flat.change_pct(), 0.0);
        const Quote up("1", "x", 10.5, 10.0);
        // (10.5 - 10.0) / 10.0 * 100 = 5.0, so the result is in percent and not a fraction.
        QCOMPARE(up.change_pct(), 5.0);
    }

    void position_name_and_price()
    {
        const Holding h("600519", "持仓名", 1, 1.0);
        QCOMPARE(PositionPnL(h, std::nullopt).name(), QStringLiteral("持仓名"));
        QCOMPARE(PositionPnL(h, std::nullopt).price(), 0.0);
        // The quote's name wins only when it is not empty; with an empty one, or no quote, the
        // holding's own name is used.
        QCOMPARE(PositionPnL(h, Quote("600519", "", 3.0, 2.0)).name(), QStringLiteral("持仓名"));
        QCOMPARE(PositionPnL(h, Quote("600519", "贵州茅台", 3.0, 2.0)).name(), QStringLiteral("贵州茅台"));
        QCOMPARE(PositionPnL(h, Quote("600519", "贵州茅台", 3.0, 2.0)).price(), 3.0);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
