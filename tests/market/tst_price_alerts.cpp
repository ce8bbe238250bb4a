// Price alerts fire once when their condition becomes true and re-arm after it was false.

#include "market/price_alerts.h"

#include <QtTest>

using namespace zorvane;

namespace {

using C = PriceAlert::Condition;

PriceAlert alert(C condition, double threshold, const QString& code = QStringLiteral("600519"))
{
    return PriceAlert{code, QStringLiteral("贵州茅台"), condition, threshold};
}

// The previous close of 1500 is the base for the rise and fall conditions, so 1 % is 15 in the
// tables below.
Quote quote(double price, double prev_close = 1500.0, const QString& code = QStringLiteral("600519"))
{
    return Quote(code, QStringLiteral("贵州茅台"), price, prev_close);
}

QHash<QString, Quote> quotes_of(const Quote& q)
{
    // Keyed by stock code, which is how the monitor finds the quote that belongs to an alert.
    return {{q.code, q}};
}

}  // namespace

// Needed for PriceAlert as a table column in addColumn and QFETCH.
Q_DECLARE_METATYPE(PriceAlert)

class TestPriceAlerts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A sequence of prices, one a refresh, and after which refreshes the alert fires.
    void fires_once_and_rearms_data()
    {
        QTest::addColumn<PriceAlert>("alert");
        QTest::addColumn<QList<double>>("prices");
        // Indexes into prices, counted from 0.
        QTest::addColumn<QList<int>>("fires_at");
        // 1502.3 fires at index 1, 1510 is still true and stays quiet, 1499.99 makes the condition
        // false and re-arms, and 1500 fires at index 4.
        QTest::newRow("price ≥: crosses, stays, leaves, crosses again")
            << alert(C::PriceAtLeast, 1500.0) << QList<double>{1490, 1502.3, 1510, 1499.99, 1500} << QList<int>{1, 4};
        QTest::newRow("price ≥: touching fires")
            << alert(C::PriceAtLeast, 1500.0) << QList<double>{1500, 1500} << QList<int>{0};
        QTest::newRow("price ≤: crosses downwards")
            << alert(C::PriceAtMost, 1400.0) << QList<double>{1450, 1400, 1390, 1401, 1399} << QList<int>{1, 4};
        // 5 % above 1500 is 1575, so 1560 is not enough and 1575 fires. The return to 1500 re-arms
        // the alert for 1575.01.
        QTest::newRow("rise ≥ 5 %") << alert(C::RiseAtLeast, 5.0) << QList<double>{1560, 1575, 1580, 1500, 1575.01}
                                    << QList<int>{1, 4};
        // The threshold is a positive number for a fall: 3 % below 1500 is 1455, which fires at
        // index 1.
        QTest::newRow("fall ≥ 3 %") << alert(C::FallAtLeast, 3.0) << QList<double>{1460, 1455, 1440, 1500, 1450}
                                    << QList<int>{1, 4};
        // No earlier false refresh is needed; a new alert starts armed.
        QTest::newRow("true from the first refresh")
            << alert(C::PriceAtMost, 2000.0) << QList<double>{1500, 1600} << QList<int>{0};
        // 0 is below 2000, so a plain comparison would fire here. A price of 0 has to be ruled out
        // before the condition is tested.
        QTest::newRow("no price (suspended) never fires")
            << alert(C::PriceAtMost, 2000.0) << QList<double>{0, 0} << QList<int>{};
    }
    void fires_once_and_rearms()
    {
        QFETCH(PriceAlert, alert);
        QFETCH(QList<double>, prices);
        QFETCH(QList<int>, fires_at);
        // One monitor sees all the prices in turn, since whether an alert fires depends on the
        // refresh before.
        PriceAlertMonitor monitor;
        monitor.set_alerts({alert});
        QList<int> fired;
        for (int i = 0; i < prices.size(); ++i) {
            if (!monitor.check(quotes_of(quote(prices.at(i)))).isEmpty())
                fired.append(i);
        }
        QCOMPARE(fired, fires_at);
    }

    void messages_data()
    {
        QTest::addColumn<PriceAlert>("alert");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("message");
        QTest::newRow("price ≥") << alert(C::PriceAtLeast, 1500) << 1502.3 << "贵州茅台 价格 ≥ 1500.00（现价 1502.30）";
        QTest::newRow("price ≤") << alert(C::PriceAtMost, 1400) << 1399.5 << "贵州茅台 价格 ≤ 1400.00（现价 1399.50）";
        QTest::newRow("rise") << alert(C::RiseAtLeast, 5) << 1590.0 << "贵州茅台 涨幅 ≥ 5.00%（现价 1590.00，+6.00%）";
        // The threshold is shown without a sign, but the actual change keeps its own: (1440 -
        // 1500) / 1500 = -4.00 %.
        QTest::newRow("fall") << alert(C::FallAtLeast, 3) << 1440.0 << "贵州茅台 跌幅 ≥ 3.00%（现价 1440.00，-4.00%）";
    }
    void messages()
    {
        QFETCH(PriceAlert, alert);
        QFETCH(double, price);
        QFETCH(QString, message);
        PriceAlertMonitor monitor;
        monitor.set_alerts({alert});
        QCOMPARE(monitor.check(quotes_of(quote(price))), QList<QString>{message});
    }

    void a_missing_quote_changes_nothing()
    {
        PriceAlertMonitor monitor;
        monitor.set_alerts({alert(C::PriceAtLeast, 1500)});
        QCOMPARE(monitor.check(quotes_of(quote(1510))).size(), 1);
        // A refresh without the stock neither re-arms nor fires.
        QVERIFY(monitor.check({}).isEmpty());
        // Had the empty refresh counted as a false condition, the alert would have re-armed and
        // fired a second time here.
        QVERIFY(monitor.check(quotes_of(quote(1510))).isEmpty());
    }

    void saving_the_same_alerts_keeps_their_state()
    {
        PriceAlertMonitor monitor;
        const PriceAlert a = alert(C::PriceAtLeast, 1500);
        const PriceAlert b = alert(C::PriceAtMost, 10, QStringLiteral("000001"));
        monitor.set_alerts({a});
        QCOMPARE(monitor.check(quotes_of(quote(1510))).size(), 1);
        // The known alert moves from first to second place, so its fired state must follow the
        // alert itself and not its position in the list.
        monitor.set_alerts({b, a});
        // Neither alert fires: a has already fired, and there is no quote for the code of b.
        QVERIFY(monitor.check(quotes_of(quote(1510))).isEmpty());
        QCOMPARE(monitor.codes(), (QList<QString>{QStringLiteral("000001"), QStringLiteral("600519")}));
    }

    void condition_keys_round_trip()
    {
        // The conditions are listed by hand, so a new one has to be added here to be covered.
        for (const C c : {C::PriceAtLeast, C::PriceAtMost, C::RiseAtLeast, C::FallAtLeast})
            QCOMPARE(condition_from_key(condition_key(c)), std::optional<C>(c));
        // An unknown key gives no condition instead of falling back to a default one.
        QCOMPARE(condition_from_key(QStringLiteral("price")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPriceAlerts)
#include "tst_price_alerts.moc"
