/*
 * Drives the holdings panel and the floating ball as shown windows and compares what they display
 * with hand-computed values: texts, row order, colours, geometry, emitted signals and rendered
 * pixels. Helpers turn a few literal prices into an account snapshot, which a test feeds to the
 * panel before showing it; header and cell clicks are then emitted as signals on the real table.
 * Theme, colour convention and hidden amounts are process-wide settings, so they have to be set
 * before the widgets read them and put back for later tests. Slots ending in _data supply the rows
 * for the test of the same name. Several tests also write a PNG for a person to look at.
 */
#include "app/display_options.h"
#include "holdings/pnl.h"
#include "picture.h"
#include "test_env.h"
#include "ui/common/styles.h"
#include "ui/shell/floating_ball.h"
#include "ui/shell/index_line.h"
#include "ui/shell/panel.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using namespace zorvane;

namespace {

// Creates the directory first, because saving an image does not create missing folders. mkpath
// also succeeds when the directory already exists, so repeated calls are fine.
QString screenshot_path(const QString& name)
{
    const QString dir = test::screenshot_dir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// Runs the real P&L calculation rather than filling in results by hand. The default purchase date
// lies well in the past, so today's gain counts from the previous close; passing nullopt gives a
// holding whose days column has nothing to show.
PositionPnL quoted(const QString& code, const QString& name, qint64 shares, double cost, double price, double prev,
                   std::optional<QString> bought = QStringLiteral("2020-01-02"))
{
    const Holding holding(code, name, shares, cost, bought);
    return calc_position_pnl(holding, Quote(code, name, price, prev, prev));
}

// Adds up the totals from the rows, so the headline figure and the table cannot disagree. Only the
// positions, the two P&L sums and the time are set; everything else keeps its default.
AccountSnapshot snapshot_of(const QList<PositionPnL>& positions)
{
    AccountSnapshot s;
    s.positions = positions;
    for (const PositionPnL& p : positions) {
        s.today_pnl += p.today_pnl;
        s.position_pnl += p.position_pnl;
    }
    s.updated_at = QStringLiteral("10:00:00");
    return s;
}

// A: +100 today, B: −50, C: +100 (a tie with A), in the file's order.
AccountSnapshot three_rows()
{
    // Cost equals the previous close in each row, so the gain since purchase equals the gain
    // today: B is 500 × (4.9 − 5.0) = −50. The day's total is 100 − 50 + 100 = +150, the rising
    // day the colour checks rely on.
    return snapshot_of({quoted("600001", "甲股份", 100, 9.0, 10.0, 9.0), quoted("600002", "乙股份", 500, 5.0, 4.9, 5.0),
                        quoted("600003", "丙股份", 100, 19.0, 20.0, 19.0)});
}

// Reads column 0 from top to bottom, so the result reflects the order on screen and not the order
// in the snapshot. Each row must have an item in that column.
QStringList names_shown(const HoldingsPanel& panel)
{
    QStringList out;
    for (int r = 0; r < panel.table()->rowCount(); ++r)
        out.append(panel.table()->item(r, 0)->text());
    return out;
}

// Emits the header's signal directly instead of simulating the mouse, so the result does not
// depend on pixel positions. Directly connected slots have finished when this returns, and the
// caller can compare at once.
void click_header(HoldingsPanel& panel, int column)
{
    emit panel.table()->horizontalHeader()->sectionClicked(column);
}

// Sets the colour convention for one scope. A failing QCOMPARE or QVERIFY returns from the test
// function early, and the destructor still runs then, so the next test starts with RedUp. It goes
// back to RedUp whatever was set before.
struct ConventionScope {
    explicit ConventionScope(ColorConvention c) { set_color_convention(c); }
    ~ConventionScope() { set_color_convention(ColorConvention::RedUp); }
};

}  // namespace

class TestPanelOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and each data row, so a light theme left by a
    // screenshot row does not reach the next one.
    void init() { set_theme(QStringLiteral("dark")); }

    // Clicks on one header go through three states: descending, ascending, then no sort. Each step
    // must show in the rows, in sort() and in the header's indicator together.
    void header_clicks_cycle_the_sort()
    {
        HoldingsPanel panel;
        QSignalSpy changed(&panel, &HoldingsPanel::sort_changed);
        panel.update_snapshot(three_rows());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(names_shown(panel), (QStringList{"甲股份", "乙股份", "丙股份"}));

        click_header(panel, 3);  // 今日: descending, ties in the file's order
        QCOMPARE(names_shown(panel), (QStringList{"甲股份", "丙股份", "乙股份"}));
        QCOMPARE(panel.sort(), std::optional<PanelSort>(PanelSort{"today_pnl", true}));
        QHeaderView* header = panel.table()->horizontalHeader();
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 3);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

        click_header(panel, 3);  // ascending
        // Ascending is not the descending list reversed, which would put C before A. The tied rows
        // A and C keep the file's order in both directions.
        QCOMPARE(names_shown(panel), (QStringList{"乙股份", "甲股份", "丙股份"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

        // A refresh keeps the order, and a row's click reports the row shown there.
        panel.update_snapshot(three_rows());
        QCOMPARE(names_shown(panel), (QStringList{"乙股份", "甲股份", "丙股份"}));
        QSignalSpy clicked(&panel, &HoldingsPanel::stock_clicked);
        emit panel.table()->cellClicked(0, 0);
        // B is shown in row 0 but is second in the snapshot. Using the visible row number as a
        // snapshot index would report 600001 here.
        QCOMPARE(clicked.at(0).at(0).value<PositionPnL>().code(), QStringLiteral("600002"));
        QSignalSpy ai(&panel, &HoldingsPanel::ai_stock_requested);
        qobject_cast<QPushButton*>(panel.table()->cellWidget(0, panel.ai_column()))->click();
        QCOMPARE(ai.at(0).at(0).value<PositionPnL>().code(), QStringLiteral("600002"));

        click_header(panel, 3);  // back to the file's order
        QCOMPARE(names_shown(panel), (QStringList{"甲股份", "乙股份", "丙股份"}));
        QVERIFY(!panel.sort());
        QVERIFY(!header->isSortIndicatorShown());
        click_header(panel, panel.ai_column());  // the AI column does not sort
        QVERIFY(!panel.sort());
        // One signal for each of the three sort changes. Neither the refresh nor the click on the
        // AI column may add another.
        QCOMPARE(changed.count(), 3);
    }

    void a_stored_sort_holds_from_the_start()
    {
        HoldingsPanel panel;
        // The sort is set while the table is still empty and has to apply to the first snapshot.
        // Prices of 20, 10 and 4.9 give C, A, B.
        panel.set_sort(PanelSort{"price", true});
        panel.update_snapshot(three_rows());
        QCOMPARE(names_shown(panel), (QStringList{"丙股份", "甲股份", "乙股份"}));
    }

    void extra_columns_against_hand_computed_values()
    {
        HoldingsPanel panel;
        QSignalSpy changed(&panel, &HoldingsPanel::columns_changed);
        panel.set_total_capital(10000.0);
        // The two rows cover different gaps: the first has a quote but no purchase date, the
        // second a holding but no quote.
        panel.update_snapshot(snapshot_of({quoted("600519", "贵州茅台", 3, 1500.0, 1600.0, 1590.0, std::nullopt),
                                           PositionPnL(Holding("000001", "平安银行", 200, 10.5), std::nullopt)}));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The caller owns the menu and deletes it below. Checking an action takes effect
        // immediately, so the panel has already changed by then.
        QMenu* menu = panel.build_column_menu();
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 5);
        for (QAction* action : actions)
            action->setChecked(true);
        delete menu;
        // setChecked emits only when the state changes, so five signals also show that each column
        // was off at the start.
        QCOMPARE(changed.count(), 5);
        QCOMPARE(panel.extra_columns(), (QStringList{"market_value", "weight", "cost", "shares", "days"}));
        // Six standard columns plus five extras. The extras go in at 5 to 9 and push AI from 5 to
        // 10, which is why tests ask ai_column() for its position when the column set is not
        // fixed.
        QCOMPARE(panel.column_count(), 11);
        QTableWidget* table = panel.table();
        QCOMPARE(table->horizontalHeaderItem(5)->text(), QStringLiteral("市值"));
        QCOMPARE(table->horizontalHeaderItem(9)->text(), QStringLiteral("持仓天数"));
        QCOMPARE(table->horizontalHeaderItem(10)->text(), QStringLiteral("AI"));
        // 3 × 1600 = 4800, 48 % of 10000; no quote: no value, no weight.
        const QStringList first{table->item(0, 5)->text(), table->item(0, 6)->text(), table->item(0, 7)->text(),
                                table->item(0, 8)->text(), table->item(0, 9)->text()};
        QCOMPARE(first, (QStringList{"4,800.00", "48.00%", "1500.000", "3", "—"}));
        const QStringList second{table->item(1, 5)->text(), table->item(1, 6)->text(), table->item(1, 7)->text(),
                                 table->item(1, 8)->text()};
        // Cost and shares come from the holding itself, so they still appear without a quote.
        QCOMPARE(second, (QStringList{"—", "—", "10.500", "200"}));
        QVERIFY(qobject_cast<QPushButton*>(table->cellWidget(0, 10)));

        // The refit gives every column at least what it needs, within the panel.
        const QList<int> needs = panel.column_needs();
        QCOMPARE(needs.size(), 11);
        int total = 0;
        for (int c = 0; c < 11; ++c) {
            QVERIFY2(table->columnWidth(c) >= needs.at(c), qPrintable(QString::number(c)));
            total += table->columnWidth(c);
        }
        // The widths must add up to no more than the table's own width; otherwise columns would be
        // cut off or need horizontal scrolling.
        QVERIFY(total <= table->width());
        QVERIFY(panel.width() >= table->width());
        panel.grab().save(screenshot_path(QStringLiteral("panel_all_columns_dark")));

        // Taking a sorted column away drops its sort.
        panel.set_sort(PanelSort{"market_value", true});
        panel.set_extra_columns({});
        QCOMPARE(panel.column_count(), 6);
        QVERIFY(!panel.sort());
    }

    void index_line_and_watchlist()
    {
        HoldingsPanel panel;
        panel.update_snapshot(three_rows());
        panel.update_indices({Quote("000001", "上证指数", 3050.123, 3034.4),
                              Quote("399006", "创业板指", 1800.0, 1810.0), Quote("399001", "深证成指", 0.0, 0.0)});
        panel.update_watchlist({WatchRow{"300750", "宁德时代", Quote("300750", "宁德时代", 180.0, 176.0)},
                                WatchRow{"600036", "招商银行", std::nullopt}});
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // (3050.123 − 3034.4) / 3034.4 is +0.52 %, and −10 / 1810 is −0.55 %. A price and previous
        // close of zero show a dash in the flat colour instead of a percentage.
        QCOMPARE(panel.index_line()->texts(),
                 (QStringList{"上证指数 3,050.12 +0.52%", "创业板指 1,800.00 -0.55%", "深证成指 —"}));
        QCOMPARE(panel.index_line()->colors(),
                 (QList<QColor>{QColor(up_color()), QColor(down_color()), QColor(COLOR_FLAT)}));
        QVERIFY(panel.index_line()->isVisible());
        WatchTable* watch = panel.watch_table();
        QVERIFY(watch->isVisible());
        QCOMPARE(watch->rowCount(), 2);
        QCOMPARE(watch->item(0, 1)->text(), QStringLiteral("180.00"));
        // (180 − 176) / 176 = 2.27 %.
        QCOMPARE(watch->item(0, 2)->text(), QStringLiteral("+2.27%"));
        QCOMPARE(watch->item(0, 2)->foreground().color(), QColor(up_color()));
        QCOMPARE(watch->item(1, 1)->text(), QStringLiteral("—"));
        // Both lists fit inside the panel, below and above the holdings.
        QVERIFY(watch->geometry().top() >= panel.table()->geometry().bottom());
        QVERIFY(panel.index_line()->geometry().bottom() <= panel.table()->geometry().top());
        QVERIFY(panel.rect().contains(watch->geometry()));
        panel.grab().save(screenshot_path(QStringLiteral("panel_indices_watchlist_dark")));

        QSignalSpy chart(&panel, &HoldingsPanel::watch_stock_clicked);
        QSignalSpy pick(&panel, &HoldingsPanel::watch_analyze_requested);
        // Row 1 has no quote, yet a click must still report its stock. The button in row 0 goes
        // out through a separate signal.
        emit watch->cellClicked(1, 0);
        qobject_cast<QPushButton*>(watch->cellWidget(0, WatchTable::AI_COLUMN))->click();
        QCOMPARE(chart.at(0).at(0).value<WatchRow>().code, QStringLiteral("600036"));
        QCOMPARE(pick.at(0).at(0).value<WatchRow>().code, QStringLiteral("300750"));

        // The watchlist sorts within itself: by change, a row without a quote last.
        emit watch->horizontalHeader()->sectionClicked(2);
        QCOMPARE(watch->item(0, 0)->text(), QStringLiteral("宁德时代"));
        // Only one row has a change to sort by, so another click must leave the order as it was:
        // the row without a quote may not move to the top.
        emit watch->horizontalHeader()->sectionClicked(2);
        QCOMPARE(watch->item(0, 0)->text(), QStringLiteral("宁德时代"));
        QCOMPARE(watch->item(1, 0)->text(), QStringLiteral("招商银行"));
        emit watch->horizontalHeader()->sectionClicked(0);
        QCOMPARE(watch->sort_column(), 0);

        // Empty lists hide their widgets instead of leaving blank space. The table is hidden and
        // not destroyed, so the pointer taken earlier still works.
        panel.update_indices({});
        panel.update_watchlist({});
        QVERIFY(panel.index_line()->isHidden());
        QVERIFY(watch->isHidden());
    }

    // The panel with every addition, in each theme and colour convention, for the eye.
    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        // The enum travels as a plain int and is cast back in the test. Column names and types
        // must match the QFETCH lines exactly.
        QTest::addColumn<int>("convention");
        for (const char* theme : {"dark", "light"}) {
            QTest::newRow(theme) << QString::fromLatin1(theme) << int(ColorConvention::RedUp);
            QTest::newRow(qPrintable(QStringLiteral("%1 green up").arg(QString::fromLatin1(theme))))
                << QString::fromLatin1(theme) << int(ColorConvention::GreenUp);
        }
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(int, convention);
        // Declared before the panel, so the convention is in force while the panel is built and is
        // restored only after the panel is destroyed.
        const ConventionScope scope{ColorConvention(convention)};
        set_theme(theme);
        HoldingsPanel panel;
        panel.apply_theme();
        panel.set_extra_columns(PANEL_EXTRA_COLUMNS);
        panel.set_sort(PanelSort{"today_pnl", true});
        panel.update_snapshot(three_rows());
        panel.update_indices({Quote("000001", "上证指数", 3050.12, 3034.4), Quote("399001", "深证成指", 9800.0, 9850.0),
                              Quote("399006", "创业板指", 1800.0, 1790.0)});
        panel.update_watchlist({WatchRow{"300750", "宁德时代", Quote("300750", "宁德时代", 180.0, 176.0)},
                                WatchRow{"600036", "招商银行", Quote("600036", "招商银行", 35.0, 35.5)}});
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Theme and convention both go into the name, for example panel_everything_dark_red_up, so
        // the four data rows do not overwrite each other's pictures.
        const QString name = QStringLiteral("panel_everything_%1_%2")
                                 .arg(theme, convention == int(ColorConvention::GreenUp) ? "green_up" : "red_up");
        QVERIFY(panel.grab().save(screenshot_path(name)));
        // The rising day's figure wears the convention's rise colour in every theme.
        QCOMPARE(panel.today_pnl_label()->palette().color(QPalette::WindowText), QColor(up_color()));
    }

    void green_up_swaps_the_direction_colours()
    {
        const ConventionScope scope(ColorConvention::GreenUp);
        QCOMPARE(up_color(), QStringLiteral("#43A047"));
        QCOMPARE(pnl_color(5.0), QStringLiteral("#43A047"));
        QCOMPARE(pnl_color(-5.0), QStringLiteral("#E53935"));

        HoldingsPanel panel;
        panel.update_snapshot(three_rows());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // A rising day: figure and cells green; the falling row red.
        QCOMPARE(panel.today_pnl_label()->palette().color(QPalette::WindowText), QColor("#43A047"));
        // Column 3 is today's P&L: +100 in row 0 and −50 in row 1.
        QCOMPARE(panel.table()->item(0, 3)->foreground().color(), QColor("#43A047"));
        QCOMPARE(panel.table()->item(1, 3)->foreground().color(), QColor("#E53935"));
        panel.grab().save(screenshot_path(QStringLiteral("panel_green_up_dark")));

        FloatingBall ball;
        ball.update_pnl(100.0, 1.0);
        ball.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ball));
        QCOMPARE(ball.border_color(), QColor("#43A047"));
        const QImage image = test::picture_of(ball);
        // The strip covers the left 6 pixels, where the ring runs, so the colour is checked as
        // painted and not just as reported by border_color(). The next check rules out the falling
        // colour anywhere on the ball.
        QVERIFY(test::hue_pixels_in(image, QRect(0, 0, 6, ball.height()), QColor("#43A047")) > 10);
        QCOMPARE(test::hue_pixels_in(image, ball.rect(), QColor("#E53935")), 0);
        ball.update_pnl(-100.0, -1.0);
        QCOMPARE(ball.border_color(), QColor("#E53935"));
    }

    void ball_sizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("diameter");
        QTest::newRow("小") << int(BallSize::Small) << 56;
        QTest::newRow("中") << int(BallSize::Medium) << 72;
        QTest::newRow("大") << int(BallSize::Large) << 96;
    }

    void ball_sizes()
    {
        QFETCH(int, size);
        QFETCH(int, diameter);
        FloatingBall ball;
        apply_ball_options(ball, BallOptions{BallSize(size), 100, BallShows::TodayPnl});
        ball.update_pnl(12.5);
        ball.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ball));
        // The widget is 4 px larger than the circle, 2 px on each side, which leaves room for the
        // ring: a diameter of 56 gives a 60 × 60 window.
        QCOMPARE(ball.size(), QSize(diameter + 4, diameter + 4));
        QCOMPARE(ball.diameter(), diameter);
        // The painted circle spans the diameter (and its 2 px ring) on the middle row and
        // column, and leaves the corners clear.
        const QImage image = test::picture_of(ball);
        const int mid = image.height() / 2;
        int across = 0;
        int down = 0;
        // One index serves for both x and y because the ball is square. Counting pixels that are
        // more than half opaque settles the antialiased edges; for a diameter of 72 the count must
        // be 74, give or take one.
        for (int i = 0; i < image.width(); ++i) {
            across += image.pixelColor(i, mid).alpha() > 128;
            down += image.pixelColor(mid, i).alpha() > 128;
        }
        QVERIFY2(std::abs(across - (diameter + 2)) <= 1, qPrintable(QString::number(across)));
        QVERIFY2(std::abs(down - (diameter + 2)) <= 1, qPrintable(QString::number(down)));
        // In the smallest ball this point is about 37 px from the centre, while the ring ends at
        // about 29, so only a faint trace may be there.
        QVERIFY(image.pixelColor(3, 3).alpha() < 40);
        image.save(screenshot_path(QStringLiteral("ball_size_%1").arg(diameter)));
        // The figure grows with the ball, and still fits.
        QVERIFY(ball.findChild<QLabel*>()->sizeHint().width() <= ball.width());
    }

    void ball_opacity_data()
    {
        QTest::addColumn<int>("opacity");
        QTest::newRow("100") << 100;
        QTest::newRow("70") << 70;
        QTest::newRow("40") << 40;
    }

    void ball_opacity()
    {
        QFETCH(int, opacity);
        FloatingBall ball;
        apply_ball_options(ball, BallOptions{BallSize::Medium, opacity, BallShows::TodayPnl});
        ball.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ball));
        const QImage image = test::picture_of(ball);
        // The fill is 235 of 255 opaque at full opacity and scales with the setting.
        const int alpha = image.pixelColor(ball.width() / 2, 10).alpha();
        QVERIFY2(std::abs(alpha - qRound(current_theme().ball_fill.a * opacity / 100.0)) <= 3,
                 qPrintable(QString::number(alpha)));
    }

    void ball_figure_follows_what_it_shows()
    {
        // 100 × (10 − 9) today on a base of 900; 100 × (10 − 8) against a cost of 800.
        const AccountSnapshot s = snapshot_of({quoted("600001", "甲", 100, 8.0, 10.0, 9.0)});
        const BallFigure today = ball_figure(s, BallShows::TodayPnl);
        QCOMPARE(today.value, 100.0);
        // QCOMPARE compares doubles with a relative tolerance, so the last digits of the division
        // do not matter.
        QCOMPARE(*today.pct, 100.0 / 900.0 * 100.0);
        QVERIFY(!today.percent);
        const BallFigure pct = ball_figure(s, BallShows::TodayPct);
        QVERIFY(pct.percent);
        const BallFigure position = ball_figure(s, BallShows::PositionPnl);
        QCOMPARE(position.value, 200.0);
        QCOMPARE(*position.pct, 25.0);

        FloatingBall ball;
        // The options decide whether the ball prints the amount or the percentage, so they are
        // applied before the figure that belongs to them.
        apply_ball_options(ball, BallOptions{BallSize::Medium, 100, BallShows::TodayPct});
        ball.update_pnl(pct.value, pct.pct);
        QCOMPARE(ball.text(), QStringLiteral("+11.11%"));
        apply_ball_options(ball, BallOptions{BallSize::Medium, 100, BallShows::PositionPnl});
        ball.update_pnl(position.value, position.pct);
        QCOMPARE(ball.text(), QStringLiteral("+200.00"));
        // Privacy replaces the amount by its percentage.
        set_amounts_hidden(true);
        // No new figure is passed in: the ball has to fall back on the percentage from the last
        // update, 200 / 800 = 25 %.
        ball.apply_privacy_mode();
        QCOMPARE(ball.text(), QStringLiteral("+25.00%"));
        // The flag is process-wide and outlives this ball, so it is switched back for whatever
        // runs next.
        set_amounts_hidden(false);
    }
};

QTEST_MAIN(TestPanelOptions)
#include "tst_panel_options.moc"
