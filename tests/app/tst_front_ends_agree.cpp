// The desktop program and zorvane-cli show the same account: fed the same holdings and
// quotes, the ball, the holdings panel and the CLI's forms must agree on every figure and
// every name they show.

#include "test_env.h"

#include "cli/cli_pnl.h"
#include "holdings/pnl.h"
#include "models/formatting.h"
#include "ui/shell/floating_ball.h"
#include "ui/shell/panel.h"

#include <QTableWidget>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace zorvane;

namespace {

// A figure as a view prints it ("+1,234.50", "-4.95%", "—"), as a number; none for a dash.
std::optional<double> figure(QString text)
{
    text.remove(u',').remove(u'%').remove(u'+');
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> json_figure(const nlohmann::json& value)
{
    return value.is_null() ? std::nullopt : std::optional(value.get<double>());
}

}  // namespace

class TestFrontEndsAgree : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { set_amounts_hidden(false); }

    void same_account_data()
    {
        QTest::addColumn<QList<Holding>>("holdings");
        QTest::addColumn<QList<Quote>>("quotes");
        QTest::addColumn<double>("today_pct");  // what both must show, computed by hand
        // Held since yesterday: +50 today on 10.50 × 100 = 1050 at the day's start. Bought
        // today at 20: +200 on what was paid, 4000. 250 / 5050 = 4.95 % (not 250 / 4850,
        // the bought position's previous close).
        const QList<Holding> mixed{Holding("600519", "旧名字", 100, 10.0, QStringLiteral("2024-01-02")),
                                   Holding("000001", "平安银行", 200, 20.0, QStringLiteral("2024-01-05")),
                                   Holding("300750", "宁德时代", 300, 5.0)};
        const QList<Quote> mixed_quotes{Quote("600519", "贵州茅台", 11.0, 10.5),
                                        Quote("000001", "平安银行", 21.0, 19.0)};
        QTest::newRow("held, bought today, no quote") << mixed << mixed_quotes << 250.0 / 5050.0 * 100.0;
        QTest::newRow("bought today only")
            << QList<Holding>{Holding("000001", QString(), 200, 20.0, QStringLiteral("2024-01-05"))}
            << QList<Quote>{Quote("000001", "平安银行", 19.0, 21.0)} << -200.0 / 4000.0 * 100.0;
        QTest::newRow("losing, name from the quote")
            << QList<Holding>{Holding("600519", QString(), 100, 12.0)}
            << QList<Quote>{Quote("600519", "贵州茅台", 10.0, 10.5)} << -50.0 / 1050.0 * 100.0;
    }

    void same_account()
    {
        QFETCH(QList<Holding>, holdings);
        QFETCH(QList<Quote>, quotes);
        QFETCH(double, today_pct);
        test::FixedClock clock(test::local_moment(2024, 1, 5, 10, 0, 0));
        QHash<QString, Quote> by_code;
        for (const Quote& q : quotes)
            by_code.insert(q.code, q);
        const AccountSnapshot snapshot = build_account_snapshot(holdings, by_code);

        // The CLI's JSON, its summary line and its table.
        const nlohmann::json cli = nlohmann::json::parse(cli::pnl_json(snapshot).toStdString());
        const QString cli_line = cli::pnl_line(snapshot, false);
        const QString cli_table = cli::positions_table(snapshot, false);

        // The desktop: the ball as the controller feeds it, in both of its modes, and the panel.
        FloatingBall ball;
        ball.update_pnl(snapshot.today_pnl, day_change_pct(snapshot));
        const QString ball_amount = ball.text();
        set_amounts_hidden(true);
        ball.apply_privacy_mode();
        const QString ball_pct = ball.text();
        set_amounts_hidden(false);
        HoldingsPanel panel;
        panel.update_snapshot(snapshot);
        QTableWidget* table = panel.table();

        QCOMPARE(figure(ball_pct).value_or(-999), std::round(today_pct * 100) / 100);
        QCOMPARE(cli["today_pct"].get<double>(), std::round(today_pct * 100) / 100);
        QVERIFY2(cli_line.contains(format_pct(today_pct)), qPrintable(cli_line));
        QCOMPARE(figure(ball_amount), json_figure(cli["today_pnl"]));

        QCOMPARE(table->rowCount(), int(cli["positions"].size()));
        for (int row = 0; row < table->rowCount(); ++row) {
            const nlohmann::json& p = cli["positions"][size_t(row)];
            const QString name = QString::fromStdString(p["name"].get<std::string>());
            QCOMPARE(table->item(row, 0)->text(), name);
            QVERIFY2(cli_table.contains(name), qPrintable(cli_table));
            QCOMPARE(figure(table->item(row, 1)->text()), json_figure(p["price"]));
            QCOMPARE(figure(table->item(row, 2)->text()), json_figure(p["position_pnl"]));
            QCOMPARE(figure(table->item(row, 3)->text()), json_figure(p["today_pnl"]));
            QCOMPARE(figure(table->item(row, 4)->text()), json_figure(p["change_pct"]));
            // The name both show is the quote's when there is one, else the holding's, else the code.
            QCOMPARE(name, position_display_name(snapshot.positions.at(row)));
        }
    }
};

QTEST_MAIN(TestFrontEndsAgree)
#include "tst_front_ends_agree.moc"
