/*
 * Checks the profit figures on hand-made holdings and quotes, with no file involved. The tests
 * follow the path of the calculation: calc_position_pnl for one holding, build_account_snapshot
 * for the list and its totals, then day_change_pct on the snapshot. A FixedClock decides which
 * holdings count as bought today, and so whether the day's gain is measured from the purchase cost
 * or from the previous close.
 */
#include "holdings/pnl.h"
#include "test_env.h"

#include <QtTest>

using namespace zorvane;

class TestPnl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row holds 100 shares on 5 January 2024. For the older position the day's gain is (10.5
    // - 10.2) × 100 = 30, the total gain (10.5 - 10.0) × 100 = 50, and the percentage is the move
    // from the previous close.
    void position_data()
    {
        QTest::addColumn<QString>("bought");
        QTest::addColumn<double>("cost");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("prev_close");
        QTest::addColumn<double>("today");
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("pct");
        QTest::newRow("older position") << "2024-01-02" << 10.0 << 10.5 << 10.2 << 30.0 << 50.0 << 0.3 / 10.2 * 100;
        // Shares bought today were not held at the previous close, so the cost is the base for the
        // day: 50, or 0.5 / 10 = 5 %.
        QTest::newRow("bought today") << "2024-01-05" << 10.0 << 10.5 << 10.2 << 50.0 << 50.0 << 5.0;
        // A cost of zero cannot serve as a divisor, so the day falls back to the previous close
        // and gives 30. The total gain is still the full value, 1050.
        QTest::newRow("bought today at no cost")
            << "2024-01-05" << 0.0 << 10.5 << 10.2 << 30.0 << 1050.0 << 0.3 / 10.2 * 100;
        // With no previous close the percentage is 0, as there is nothing to divide by.
        QTest::newRow("no previous close") << "" << 10.0 << 10.5 << 0.0 << 1050.0 << 50.0 << 0.0;
        // A price of zero means no usable price: all figures are 0, not a loss of the whole cost.
        QTest::newRow("price zero") << "" << 10.0 << 0.0 << 10.2 << 0.0 << 0.0 << 0.0;
    }

    void position()
    {
        QFETCH(QString, bought);
        QFETCH(double, cost);
        QFETCH(double, price);
        QFETCH(double, prev_close);
        test::FixedClock clock(test::local_moment(2024, 1, 5, 10, 0, 0));
        const Holding h("600519", "茅台", 100, cost, bought.isEmpty() ? std::nullopt : std::optional(bought));
        const PositionPnL p = calc_position_pnl(h, Quote("600519", "贵州茅台", price, prev_close));
        QVERIFY(p.quote.has_value());  // kept even when its price is 0, so its name still shows
        QCOMPARE(p.name(), QStringLiteral("贵州茅台"));
        QTEST(p.today_pnl, "today");
        QTEST(p.position_pnl, "position");
        QTEST(p.change_pct, "pct");
    }

    // Two lots share the code 600519 and must stay separate positions in the given order. Both use
    // the same quote and gain 1.0 a share, so the totals are 100 + 10 = 110. The holding without a
    // quote adds nothing.
    void snapshot()
    {
        test::FixedClock clock(test::local_moment(2024, 1, 5, 14, 5, 9));
        const QList<Holding> holdings{Holding("600519", {}, 100, 10.0), Holding("000001", "平安", 200, 5.0),
                                      Holding("600519", {}, 10, 10.0)};
        QHash<QString, Quote> quotes;
        quotes.insert("600519", Quote("600519", "贵州茅台", 11.0, 10.0));
        const AccountSnapshot s = build_account_snapshot(holdings, quotes);
        QCOMPARE(s.positions.size(), 3);
        QCOMPARE(s.positions.at(1).code(), QStringLiteral("000001"));
        QVERIFY(!s.positions.at(1).quote.has_value());
        QCOMPARE(s.positions.at(1).today_pnl, 0.0);
        QCOMPARE(s.today_pnl, 110.0);
        QCOMPARE(s.position_pnl, 110.0);
        QCOMPARE(s.updated_at, QStringLiteral("14:05:09"));

        const AccountSnapshot empty = build_account_snapshot({}, {});
        QVERIFY(empty.positions.isEmpty());
        QCOMPARE(empty.today_pnl, 0.0);
        QCOMPARE(empty.updated_at, QStringLiteral("14:05:09"));
    }

    // By hand: 茅台 100 × prev 10.00 → 11.00 (+100), 平安 200 × prev 20.00 → 19.00 (-200),
    // 万科 without a quote. Yesterday's value 1000 + 4000 = 5000; today -100 → -2 %.
    // Bought today at 18.00, 平安 would count +200 today against the same 4000 of yesterday.
    void day_change_of_the_account_data()
    {
        QTest::addColumn<QString>("pingan_bought");
        QTest::addColumn<double>("pct");
        QTest::newRow("older positions") << "2024-01-02" << -2.0;
        // The day began with 茅台 at yesterday's close (100 × 10) and the money paid for 平安
        // (200 × 18), not 平安 at a close it was never held at.
        QTest::newRow("one bought today") << "2024-01-05" << (100.0 + 200.0) / (1000.0 + 3600.0) * 100.0;
    }

    // The third holding has no quote and must be left out of both gain and base. Counting its cost
    // of 2400 in the base would turn -100 / 5000 = -2 % into about -1.35 %.
    void day_change_of_the_account()
    {
        QFETCH(QString, pingan_bought);
        test::FixedClock clock(test::local_moment(2024, 1, 5, 10, 0, 0));
        const QList<Holding> holdings{Holding("600519", "茅台", 100, 9.0, QStringLiteral("2024-01-02")),
                                      Holding("000001", "平安", 200, 18.0, pingan_bought),
                                      Holding("000002", "万科", 300, 8.0)};
        QHash<QString, Quote> quotes;
        quotes.insert("600519", Quote("600519", "茅台", 11.0, 10.0));
        quotes.insert("000001", Quote("000001", "平安", 19.0, 20.0));
        const std::optional<double> pct = day_change_pct(build_account_snapshot(holdings, quotes));
        QVERIFY(pct);
        QTEST(*pct, "pct");
    }

    // No positions, no quote and a previous close of zero each leave nothing to measure against.
    // The result must then be empty, which a caller can tell apart from a real change of 0 %.
    void day_change_needs_yesterdays_value()
    {
        QVERIFY(!day_change_pct(build_account_snapshot({}, {})));
        QVERIFY(!day_change_pct(build_account_snapshot({Holding("600519", "茅台", 100, 9.0)}, {})));
        QHash<QString, Quote> listed_today;
        listed_today.insert("600519", Quote("600519", "茅台", 11.0, 0.0));
        QVERIFY(!day_change_pct(build_account_snapshot({Holding("600519", "茅台", 100, 9.0)}, listed_today)));
    }
};

QTEST_GUILESS_MAIN(TestPnl)
#include "tst_pnl.moc"
