/*
 * Checks the figures derived from a holding and its quote, and the row orders built on them,
 * against values worked out by hand. position() turns one holding into its profit figures through
 * calc_position_pnl(), snapshot_of() adds those up into an account, and the tests hand both to the
 * column functions. Days are counted up to TODAY and not to the real date, so the results are the
 * same on whichever day the tests run.
 */
#include "holdings/pnl.h"
#include "holdings/position_columns.h"

#include <QtTest>

using namespace zorvane;

namespace {

const QDate TODAY(2024, 5, 10);

// Without a price no Quote is built, prev is ignored and the result is that of a holding without a
// quote.
PositionPnL position(const QString& code, qint64 shares, double cost, std::optional<double> price, double prev,
                     std::optional<QString> bought = std::nullopt, const QString& name = QString())
{
    const Holding h(code, name, shares, cost, bought);
    std::optional<Quote> quote;
    if (price)
        quote = Quote(code, name, *price, prev);
    return calc_position_pnl(h, quote);
}

// Adds up the two profit sums only; the other account fields keep their defaults.
AccountSnapshot snapshot_of(const QList<PositionPnL>& positions)
{
    AccountSnapshot s;
    s.positions = positions;
    for (const PositionPnL& p : positions) {
        s.today_pnl += p.today_pnl;
        s.position_pnl += p.position_pnl;
    }
    return s;
}

}  // namespace

class TestPositionColumns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figures_against_hand_computed_values()
    {
        // 100 × 20 = 2000 and 300 × 10 = 3000 of market value; the third has no quote.
        const AccountSnapshot s = snapshot_of({position("600519", 100, 18.0, 20.0, 19.0, QStringLiteral("2024-05-01")),
                                               position("000001", 300, 11.0, 10.0, 10.5, QStringLiteral("2024-05-10")),
                                               position("300750", 50, 100.0, std::nullopt, 0.0)});
        QCOMPARE(position_market_value(s.positions[0]), std::optional<double>(2000.0));
        QVERIFY(!position_market_value(s.positions[2]));
        QCOMPARE(account_market_value(s), 5000.0);
        // Over the total capital, or over the market value without one.
        QCOMPARE(position_weight_pct(s.positions[0], s, 10000.0), std::optional<double>(20.0));
        // 3000 of the 5000 in quoted market value is 60 %; the unquoted third holding adds nothing
        // to the divisor.
        QCOMPARE(position_weight_pct(s.positions[1], s, std::nullopt), std::optional<double>(60.0));
        // A capital of 0 counts as none given, which keeps it from becoming the divisor.
        QCOMPARE(position_weight_pct(s.positions[1], s, 0.0), std::optional<double>(60.0));
        QVERIFY(!position_weight_pct(s.positions[2], s, 10000.0));
        // The day bought counts as the first; no date, no figure.
        QCOMPARE(holding_days(s.positions[0].holding, TODAY), std::optional<int>(10));
        QCOMPARE(holding_days(s.positions[1].holding, TODAY), std::optional<int>(1));
        QVERIFY(!holding_days(s.positions[2].holding, TODAY));
        // Bought after TODAY, and below a date that cannot be read: both give no figure, not a
        // negative or made-up count.
        QVERIFY(!holding_days(Holding("1", {}, 1, 1.0, QStringLiteral("2024-06-01")), TODAY));
        QVERIFY(!holding_days(Holding("1", {}, 1, 1.0, QStringLiteral("someday")), TODAY));
        // (200 − 300 + 0) over 1800 + 3300 + 5000 of cost.
        QCOMPARE(*position_pnl_pct(s), -100.0 / 10100.0 * 100.0);
        QVERIFY(!position_pnl_pct(AccountSnapshot{}));
    }

    void sort_orders_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QList<int>>("order");
        // Rows: 0 A +100 today, 1 B −50, 2 C +100 (a tie with A), 3 D without a quote.
        QTest::newRow("today descending") << "today_pnl" << true << QList<int>{0, 2, 3, 1};
        // D has no quote and counts as 0 today, between C and B, while the quote columns below put
        // it last. The tie of A and C keeps 0 before 2 in both directions, so descending is not
        // simply the ascending list reversed.
        QTest::newRow("today ascending") << "today_pnl" << false << QList<int>{1, 3, 0, 2};
        QTest::newRow("price descending, no quote last") << "price" << true << QList<int>{2, 0, 1, 3};
        QTest::newRow("price ascending, no quote last") << "price" << false << QList<int>{1, 0, 2, 3};
        QTest::newRow("change descending") << "change_pct" << true << QList<int>{0, 2, 1, 3};
        QTest::newRow("shares ascending") << "shares" << false << QList<int>{3, 0, 2, 1};
        QTest::newRow("name ascending") << "name" << false << QList<int>{0, 1, 2, 3};
        QTest::newRow("name descending") << "name" << true << QList<int>{3, 2, 1, 0};
        // B was bought on 2024-04-01, which makes 40 days, and A on 2024-05-05, which makes 6; C
        // and D have no date and follow in their own order.
        QTest::newRow("days descending") << "days" << true << QList<int>{1, 0, 2, 3};
        QTest::newRow("market value descending") << "market_value" << true << QList<int>{1, 2, 0, 3};
        QTest::newRow("weight ascending") << "weight" << false << QList<int>{0, 2, 1, 3};
        QTest::newRow("unknown column keeps the file's order") << "colour" << true << QList<int>{0, 1, 2, 3};
    }

    void sort_orders()
    {
        QFETCH(QString, column);
        QFETCH(bool, descending);
        QFETCH(QList<int>, order);
        const AccountSnapshot s =
            snapshot_of({position("600001", 100, 9.0, 10.0, 9.0, QStringLiteral("2024-05-05"), QStringLiteral("A")),
                         position("600002", 500, 5.0, 4.9, 5.0, QStringLiteral("2024-04-01"), QStringLiteral("B")),
                         position("600003", 100, 19.0, 20.0, 19.0, std::nullopt, QStringLiteral("C")),
                         position("600004", 10, 1.0, std::nullopt, 0.0, std::nullopt, QStringLiteral("D"))});
        // The result holds indices into s.positions; the rows themselves are not moved.
        QCOMPARE(sorted_rows(s.positions, column, descending, s, std::nullopt, TODAY), order);
    }
};

QTEST_GUILESS_MAIN(TestPositionColumns)
#include "tst_position_columns.moc"
