/*
 * Tests HoldingsPanel through its real widgets: cell texts and colours, header figures, fitted
 * sizes, signals, dragging, hovering and theme changes. Helpers build the input: quoted() and
 * unquoted() make one position, snapshot_of() adds the totals and snapshot_with_rows() makes a
 * varied list. A test hands such a snapshot to update_snapshot() and reads the table and labels
 * back. verify_fit() works out the expected sizes anew from column_needs() and serves several
 * tests. Where real geometry or the pointer counts, the panel is first moved, shown and waited
 * for. cleanup() restores the dark theme after each test.
 */
#include "holdings/pnl.h"
#include "test_env.h"
#include "ui/panel.h"
#include "ui/styles.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <numeric>

using namespace zorvane;

namespace {

QString screenshot_path(const QString& name)
{
    const QString dir = zorvane::test::screenshot_dir();
    // mkpath also succeeds when the directory is already there, so each caller can simply ask for
    // a path.
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

PositionPnL quoted(const QString& code, const QString& name, qint64 quantity, double cost, double price,
                   double prev_close)
{
    const Holding holding(code, name, quantity, cost, QStringLiteral("2020-01-02"));
    return calc_position_pnl(holding, Quote(code, name, price, prev_close, prev_close));
}

PositionPnL unquoted(const QString& code, const QString& name)
{
    // Without a quote the gains stay at zero, while price and percentage have no value to show;
    // the table must tell these two cases apart.
    return PositionPnL(Holding(code, name, 100, 10.0), std::nullopt);
}

AccountSnapshot snapshot_of(const QList<PositionPnL>& positions)
{
    AccountSnapshot s;
    s.positions = positions;
    // The totals are plain sums over the positions. A test that changes a position or a total
    // afterwards gets no new sum.
    for (const PositionPnL& p : positions) {
        s.today_pnl += p.today_pnl;
        s.position_pnl += p.position_pnl;
    }
    s.updated_at = QStringLiteral("10:00:00");
    return s;
}

AccountSnapshot snapshot_with_rows(int rows)
{
    const QStringList names = {QStringLiteral("贵州茅台"), QStringLiteral("平安银行"), QStringLiteral("宁德时代"),
                               QStringLiteral("招商银行"), QStringLiteral("比亚迪")};
    QList<PositionPnL> positions;
    for (int i = 0; i < rows; ++i) {
        // The codes differ in every row, while the five names repeat from the sixth row on, so
        // rows are to be told apart by code.
        const QString code = QString::number(600000 + i);
        const double prev = 10.0 + i;
        // Rows take turns at +3.1 %, -1.8 % and unchanged. The cost is 95 % of the previous close,
        // so each row stands above its cost even on a falling day. Row 1, for instance, has 200
        // shares with a close of 11, a price of 10.802 and a cost of 10.45: -39.60 today but
        // +70.40 on the position.
        const double price = prev * (i % 3 == 0 ? 1.031 : (i % 3 == 1 ? 0.982 : 1.0));
        positions.append(quoted(code, names.at(i % names.size()), 100 * (i + 1), prev * 0.95, price, prev));
    }
    return snapshot_of(positions);
}

int sum(const QList<int>& values)
{
    return std::accumulate(values.begin(), values.end(), 0);
}

QList<int> column_widths(const QTableWidget* table)
{
    QList<int> widths;
    for (int c = 0; c < table->columnCount(); ++c)
        widths.append(table->columnWidth(c));
    return widths;
}

// `button` is the one that caused the event and `buttons` those held down after it. A press
// therefore has the left button in both, a move only in `buttons`, and a release only in `button`.
void send_mouse(QWidget* widget, QEvent::Type type, const QPoint& local, const QPoint& global,
                Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// verify_fit sits in the plain private section so that Qt Test does not take it for a test. A
// check that fails inside it marks the test as failed but returns from the helper only, and the
// calling test goes on.
class TestPanel : public QObject {
    Q_OBJECT

private:
    // Checks what every fit must give: the twelve steps' sizes, whatever the rows.
    void verify_fit(HoldingsPanel& panel, int rows)
    {
        QTableWidget* table = panel.table();
        const QList<int> needs = panel.column_needs();
        const QList<int> widths = column_widths(table);
        QCOMPARE(needs.size(), 6);
        const int content = panel.width() - 16;
        // The header line and the table compete for the width and the wider one wins. The 16 px
        // are the left and right margins of 8 each, so `extra` below can never be negative.
        QCOMPARE(panel.width(), std::max(panel.header_min_width(), sum(needs) + 16));
        QCOMPARE(table->width(), content);
        QCOMPARE(sum(widths), content);
        const int extra = content - sum(needs);
        for (int c = 0; c < 6; ++c) {
            // Spare width is shared evenly, and the remainder goes one pixel each to the leftmost
            // columns. With 20 spare pixels each column gets 3 and the first two get one more: 6 *
            // 3 + 2 = 20. This way the columns fill the table without a gap.
            QCOMPARE(widths.at(c), needs.at(c) + extra / 6 + (c < extra % 6 ? 1 : 0));
            // In Fixed mode neither the user nor Qt changes a section's width, so the sum checked
            // above keeps holding.
            QCOMPARE(table->horizontalHeader()->sectionResizeMode(c), QHeaderView::Fixed);
        }
        QVERIFY(needs.at(0) >= 36);
        QVERIFY(needs.at(1) >= 40);
        QVERIFY(needs.at(2) >= panel.pnl_column_min_width());
        QVERIFY(needs.at(3) >= panel.pnl_column_min_width());
        QVERIFY(needs.at(4) >= 52);
        QVERIFY(needs.at(5) >= 44);

        const int header = std::max(table->horizontalHeader()->sizeHint().height(), 24);
        const int frame = 2 * table->frameWidth();
        // The table grows up to 12 rows and then stops: 13 rows of 26 px give the same 312 px of
        // body as 12, and the rest is reached by scrolling.
        const int visible = std::min(rows, 12);
        const int row_height = rows > 0 ? std::max(table->rowHeight(0), 26) : 0;
        for (int r = 0; r < rows; ++r)
            QVERIFY(table->rowHeight(r) >= 26);
        QCOMPARE(table->height(), header + frame + row_height * visible);
        // Top and bottom margin, the 6 px gap between header line and table, then both parts.
        QCOMPARE(panel.height(), 8 + 8 + 6 + panel.header_line_height() + table->height());
        QCOMPARE(table->verticalScrollBarPolicy(), rows > 12 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

private slots:
    // Parks the real pointer in the screen corner. The tests show their panels at 40, 40 or
    // further in, so no panel gets a stray enter event.
    void initTestCase() { QCursor::setPos(1, 1); }

    // Runs after every test and data row, also after a failed one, so a light theme does not leak
    // into the next. The application-wide style has to be set again as well, since screenshots()
    // changes it.
    void cleanup()
    {
        set_theme(QStringLiteral("dark"));
        apply_application_theme();
    }

    void structure()
    {
        HoldingsPanel panel;
        QCOMPARE(panel.objectName(), QStringLiteral("HoldingsPanel"));
        QVERIFY(panel.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(panel.windowFlags() & Qt::WindowStaysOnTopHint);
        // The type bits of Qt's window flags overlap: Qt::Tool contains the bits of a plain window
        // and a dialog. Only masking and comparing for equality proves that it is a tool window.
        QCOMPARE(panel.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(!panel.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(panel.styleSheet(), panel_style());

        // A dash, not 0.00, stands in the header until the first snapshot arrives.
        QCOMPARE(panel.position_pnl_label()->text(), QStringLiteral("—"));
        QCOMPARE(panel.today_pnl_label()->objectName(), QStringLiteral("PanelTotalPnl"));
        const QList<QPushButton*> buttons = {panel.portfolio_button(), panel.settings_button(), panel.ball_button(),
                                             panel.close_button()};
        const QStringList texts = {QStringLiteral("整仓AI"), QStringLiteral("设置"), QStringLiteral("悬浮球"),
                                   QStringLiteral("✕")};
        const QStringList tips = {QStringLiteral("对全部持仓做 AI 总评"), QStringLiteral("打开设置"),
                                  QStringLiteral("切回悬浮球"), QStringLiteral("关闭程序")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(buttons.at(i)->text(), texts.at(i));
            QCOMPARE(buttons.at(i)->toolTip(), tips.at(i));
            QCOMPARE(buttons.at(i)->objectName(), i == 3 ? QStringLiteral("CloseBtn") : QStringLiteral("ActionBtn"));
        }
        QStringList titles;
        for (QLabel* label : panel.findChildren<QLabel*>()) {
            if (label->objectName() == u"PanelTitle")
                titles << label->text();
        }
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        QCOMPARE(titles, (QStringList{QStringLiteral("总持仓"), QStringLiteral("今日")}));

        QTableWidget* table = panel.table();
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{QStringLiteral("名称"), QStringLiteral("现价"), QStringLiteral("持仓"),
                                       QStringLiteral("今日"), QStringLiteral("涨跌幅"), QStringLiteral("AI")}));
        // The panel is never shown here, so isVisible() would be false for any child. isVisibleTo
        // asks whether the header would appear if the panel did.
        QVERIFY(!table->verticalHeader()->isVisibleTo(&panel));
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!table->showGrid());
        QCOMPARE(table->focusPolicy(), Qt::NoFocus);
        QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(table->verticalHeader()->defaultSectionSize(), 26);
        QCOMPARE(table->textElideMode(), Qt::ElideNone);
        QVERIFY(!table->wordWrap());
        QVERIFY(!table->horizontalHeader()->stretchLastSection());
        QCOMPARE(table->horizontalHeader()->minimumSectionSize(), 28);
    }

    void cells_data()
    {
        QTest::addColumn<PositionPnL>("position");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("colors");
        const QString up = COLOR_UP;
        const QString down = COLOR_DOWN;
        const QString flat = COLOR_FLAT;
        const QString text = DARK.text;
        // 100 shares rising from 1500 to 1512.3456 gain 1234.56. Cost and previous close are
        // equal, so both gain columns agree, and 12.3456 / 1500 gives 0.82 %. The price itself is
        // rounded to two places.
        QTest::newRow("rise") << quoted(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 100, 1500.0, 1512.3456, 1500.0)
                              << QStringList{"贵州茅台", "1512.35", "+1234.56", "+1234.56", "+0.82%", ""}
                              << QStringList{text, up, up, up, up, text};
        // Cost and previous close differ, which shows that the two gain columns do not share a
        // base: (11.57 - 12.00) * 1000 = -430 on the position, (11.57 - 11.73) * 1000 = -160
        // today.
        QTest::newRow("fall below cost") << quoted(QStringLiteral("000001"), QStringLiteral("平安银行"), 1000, 12.0, 11.57, 11.73)
                                         << QStringList{"平安银行", "11.57", "-430.00", "-160.00", "-1.36%", ""}
                                         << QStringList{text, down, down, down, down, text};
        QTest::newRow("no quote") << unquoted(QStringLiteral("300750"), QStringLiteral("宁德时代"))
                                  << QStringList{"宁德时代", "—", "0.00", "0.00", "—", ""}
                                  << QStringList{text, flat, flat, flat, flat, text};
        QTest::newRow("no name shows the code") << unquoted(QStringLiteral("000002"), QString())
                                                << QStringList{"000002", "—", "0.00", "0.00", "—", ""}
                                                << QStringList{text, flat, flat, flat, flat, text};
        // A quote of 0 is still a quote, so the price is shown as 0.00 and not as a dash, and a
        // previous close of 0 must give 0.00% without a division by zero.
        QTest::newRow("price of 0") << PositionPnL(Holding(QStringLiteral("600000"), QStringLiteral("浦发银行"), 100, 10.0),
                                                   Quote(QStringLiteral("600000"), QStringLiteral("浦发银行"), 0.0, 0.0))
                                    << QStringList{"浦发银行", "0.00", "0.00", "0.00", "0.00%", ""}
                                    << QStringList{text, flat, flat, flat, flat, text};
    }

    void cells()
    {
        QFETCH(PositionPnL, position);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, colors);
        HoldingsPanel panel;
        panel.update_snapshot(snapshot_of({position}), QStringLiteral("本地配置"));
        QTableWidget* table = panel.table();
        QCOMPARE(table->rowCount(), 1);
        for (int c = 0; c < 6; ++c) {
            QTableWidgetItem* item = table->item(0, c);
            QVERIFY(item);
            QCOMPARE(item->text(), texts.at(c));
            QCOMPARE(item->foreground().color(), QColor(colors.at(c)));
            const Qt::Alignment horizontal = c == 0 ? Qt::AlignLeft : Qt::AlignRight;
            QCOMPARE(Qt::Alignment(item->textAlignment()), horizontal | Qt::AlignVCenter);
        }
        // The last column has both an empty item, checked in the loop, and this button set on top
        // of it as the cell widget.
        auto* button = qobject_cast<QPushButton*>(table->cellWidget(0, 5));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("分析"));
        QCOMPARE(button->objectName(), QStringLiteral("AiBtn"));
        QCOMPARE(button->toolTip(), QStringLiteral("AI 分析本只个股"));
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(panel.source_name(), QStringLiteral("本地配置"));
    }

    void header_figures()
    {
        HoldingsPanel panel;
        QLabel* position = panel.position_pnl_label();
        QLabel* today = panel.today_pnl_label();
        const QFontMetrics fm = position->fontMetrics();
        // The labels keep room for the widest of three sample texts plus 4 px, so the header does
        // not jump while ordinary amounts change.
        const int reserved = std::max({fm.horizontalAdvance(QStringLiteral("+0000.00")),
                                       fm.horizontalAdvance(QStringLiteral("-0000.00")),
                                       fm.horizontalAdvance(QStringLiteral("—"))}) + 4;
        QCOMPARE(position->width(), reserved);
        QCOMPARE(today->width(), reserved);

        AccountSnapshot s = snapshot_with_rows(2);
        // Overwrites the sums from the rows, so the texts below also prove that the header takes
        // the snapshot's totals and does not add up the positions itself.
        s.position_pnl = 12345.67;
        s.today_pnl = -9999.99;
        panel.update_snapshot(s);
        QCOMPARE(position->text(), QStringLiteral("+12345.67"));
        QCOMPARE(position->styleSheet(), QStringLiteral("color: #E53935;"));
        QCOMPARE(today->text(), QStringLiteral("-9999.99"));
        QCOMPARE(today->styleSheet(), QStringLiteral("color: #43A047;"));
        // A five-digit amount outgrows the reserved room, and the label widens to the text plus
        // the same 4 px. Further down, a short text must bring it back to the reserved width.
        QCOMPARE(position->width(), std::max(reserved - 4, fm.horizontalAdvance(QStringLiteral("+12345.67"))) + 4);
        QVERIFY(position->width() > reserved);
        // "-9999.99" fits exactly where the font gives all digits the same width as the zeros in
        // the sample text.
        QCOMPARE(today->width(), reserved);

        s.position_pnl = 0.0;
        panel.update_snapshot(s);
        QCOMPARE(position->text(), QStringLiteral("0.00"));
        QCOMPARE(position->styleSheet(), QStringLiteral("color: #9E9E9E;"));
        QCOMPARE(position->width(), reserved);
    }

    void fit_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("0 rows") << 0;
        QTest::newRow("3 rows") << 3;
        // 12 and 13 stand on either side of the limit at which the table stops growing and the
        // scroll bar comes in.
        QTest::newRow("12 rows") << 12;
        QTest::newRow("13 rows") << 13;
        QTest::newRow("30 rows") << 30;
    }

    void fit()
    {
        QFETCH(int, rows);
        HoldingsPanel panel;
        // The constructor must already leave a fitted, empty panel, before any snapshot.
        verify_fit(panel, 0);
        panel.update_snapshot(snapshot_with_rows(rows));
        QCOMPARE(panel.table()->rowCount(), rows);
        verify_fit(panel, rows);

        // Shown, the panel keeps the size it was fitted to, and only more than 12 rows
        // bring up the scroll bar.
        const QSize fitted = panel.size();
        panel.move(40, 40);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.size(), fitted);
        // verify_fit counts on the header's size hint, so the height it really gets on screen has
        // to match it.
        QCOMPARE(panel.table()->horizontalHeader()->height(), panel.table()->horizontalHeader()->sizeHint().height());
        // The scroll bar may appear only once pending layout events have run, so this check is
        // repeated until it holds or times out.
        QTRY_COMPARE(panel.table()->verticalScrollBar()->isVisible(), rows > 12);
        // Refreshing with the same rows while shown must not make the panel creep in size.
        panel.update_snapshot(snapshot_with_rows(rows));
        verify_fit(panel, rows);
        QCOMPARE(panel.size(), fitted);
    }

    void empty_panel_is_as_wide_as_its_header()
    {
        HoldingsPanel panel;
        panel.update_snapshot(AccountSnapshot{});
        QCOMPARE(panel.table()->rowCount(), 0);
        // Strictly wider, so the next check can pass only if the width really comes from the
        // header line.
        QVERIFY(panel.header_min_width() > sum(panel.column_needs()) + 16);
        QCOMPARE(panel.width(), panel.header_min_width());
    }

    void seven_spare_pixels_go_to_column_zero_first()
    {
        // Widen the name column one step at a time until the header line has exactly
        // 7 px more than the columns need.
        HoldingsPanel panel;
        bool found = false;
        // How wide a text is depends on the font, so the right name is searched for: up to 39 wide
        // and 7 narrow letters. Both loops stop as soon as `found` is set, because the checks
        // after them read the panel in just that state.
        for (int wide = 0; wide < 40 && !found; ++wide) {
            for (int narrow = 0; narrow < 8 && !found; ++narrow) {
                const QString name = QString(wide, u'a') + QString(narrow, u'i');
                panel.update_snapshot(snapshot_of({unquoted(QStringLiteral("600000"), name)}));
                const int extra = panel.table()->width() - sum(panel.column_needs());
                found = extra == 7;
            }
        }
        if (!found)
            QSKIP("no name in this font leaves exactly 7 spare pixels");
        const QList<int> needs = panel.column_needs();
        const QList<int> widths = column_widths(panel.table());
        // 7 / 6 gives every column one pixel, and the remainder of one goes to column 0, which
        // ends up with two.
        QCOMPARE(widths.at(0), needs.at(0) + 2);
        for (int c = 1; c < 6; ++c)
            QCOMPARE(widths.at(c), needs.at(c) + 1);
    }

    void wide_columns_set_the_width()
    {
        HoldingsPanel panel;
        const QString long_name = QStringLiteral("一个名字非常非常非常非常非常非常非常非常非常长的股票");
        panel.update_snapshot(snapshot_of({unquoted(QStringLiteral("600000"), long_name)}));
        // The name makes the columns wider than the header line, so nothing is left to share out
        // and each column has exactly the width it needs.
        QCOMPARE(panel.width(), sum(panel.column_needs()) + 16);
        QCOMPARE(column_widths(panel.table()), panel.column_needs());
        QVERIFY(panel.column_needs().at(0) >= panel.table()->fontMetrics().horizontalAdvance(long_name));
    }

    void row_signals()
    {
        HoldingsPanel panel;
        const AccountSnapshot s = snapshot_with_rows(3);
        panel.update_snapshot(s);
        panel.move(40, 40);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The spies are created after the panel is shown, so they count the clicks below and
        // nothing from the set-up.
        QSignalSpy clicked(&panel, &HoldingsPanel::stock_clicked);
        QSignalSpy ai(&panel, &HoldingsPanel::ai_stock_requested);
        QTableWidget* table = panel.table();

        for (int c = 0; c < 5; ++c) {
            const QRect cell = table->visualRect(table->model()->index(1, c));
            // The click goes to the viewport, because that is the widget of a scroll area that
            // receives the mouse over cells. Column 5 is left out, as its button covers the cell.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        }
        QCOMPARE(clicked.count(), 5);
        QCOMPARE(clicked.at(0).at(0).value<PositionPnL>().code(), s.positions.at(1).code());
        QCOMPARE(ai.count(), 0);

        // The AI cell itself is ignored; its button speaks for it, and only once.
        QTest::mouseClick(qobject_cast<QPushButton*>(table->cellWidget(2, 5)), Qt::LeftButton);
        QCOMPARE(ai.count(), 1);
        QCOMPARE(ai.at(0).at(0).value<PositionPnL>().code(), s.positions.at(2).code());
        QCOMPARE(clicked.count(), 5);

        // A later refresh with other positions: the row's button reports what the row
        // shows now, also after the list shrank and grew again.
        const AccountSnapshot two = snapshot_of({unquoted(QStringLiteral("000002"), QStringLiteral("万科A")),
                                                 unquoted(QStringLiteral("000063"), QStringLiteral("中兴通讯"))});
        panel.update_snapshot(two);
        QCOMPARE(table->rowCount(), 2);
        // Shrinking the list must take the button of the dropped row with it.
        QVERIFY(!table->cellWidget(2, 5));
        QTest::mouseClick(qobject_cast<QPushButton*>(table->cellWidget(1, 5)), Qt::LeftButton);
        QCOMPARE(ai.count(), 2);
        QCOMPARE(ai.at(1).at(0).value<PositionPnL>().code(), QStringLiteral("000063"));
        panel.update_snapshot(s);
        // Lets the event loop run, so that any deferred deletion or layout is over before the new
        // buttons are examined and clicked.
        QTest::qWait(20);
        for (int row = 0; row < 3; ++row) {
            auto* button = qobject_cast<QPushButton*>(table->cellWidget(row, 5));
            QVERIFY(button);
            QCOMPARE(button->text(), QStringLiteral("分析"));
            QVERIFY(button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(ai.last().at(0).value<PositionPnL>().code(), s.positions.at(row).code());
        }
        // One click before the refresh, one on the short list and three here; more would mean that
        // a button was connected twice.
        QCOMPARE(ai.count(), 5);
        QCOMPARE(clicked.count(), 5);
    }

    void header_button_signals()
    {
        HoldingsPanel panel;
        QSignalSpy portfolio(&panel, &HoldingsPanel::ai_portfolio_requested);
        QSignalSpy config(&panel, &HoldingsPanel::config_requested);
        QSignalSpy ball(&panel, &HoldingsPanel::switch_to_ball);
        QSignalSpy close(&panel, &HoldingsPanel::close_requested);
        // click() works on buttons that were never shown, so this test needs no window on screen.
        panel.portfolio_button()->click();
        panel.settings_button()->click();
        panel.ball_button()->click();
        panel.close_button()->click();
        QCOMPARE(portfolio.count(), 1);
        QCOMPARE(config.count(), 1);
        QCOMPARE(ball.count(), 1);
        QCOMPARE(close.count(), 1);
    }

    void hover_signals_come_at_once()
    {
        HoldingsPanel panel;
        QSignalSpy entered(&panel, &HoldingsPanel::hover_entered);
        QSignalSpy left(&panel, &HoldingsPanel::hover_left);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // The counts are read straight after sendEvent, with no event loop in between. The signals
        // must therefore come from the event handlers themselves and not from a timer.
        QApplication::sendEvent(&panel, &enter);
        QCOMPARE(entered.count(), 1);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&panel, &leave);
        QCOMPARE(left.count(), 1);
    }

    void dragging_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("drags");
        QTest::newRow("header label") << "label" << true;
        QTest::newRow("margin") << "margin" << true;
        QTest::newRow("button") << "button" << false;
        QTest::newRow("table") << "table" << false;
    }

    void dragging()
    {
        QFETCH(QString, target);
        QFETCH(bool, drags);
        HoldingsPanel panel;
        panel.update_snapshot(snapshot_with_rows(2));
        panel.move(100, 100);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // This point lies in the 8 px margin, where the panel has no child widget; it serves the
        // "margin" row.
        QPoint local(3, 3);
        if (target == u"label")
            local = panel.position_pnl_label()->geometry().center();
        else if (target == u"button")
            local = panel.settings_button()->geometry().center();
        else if (target == u"table")
            local = panel.table()->geometry().center();
        const QPoint start = panel.pos();
        const QPoint global = start + local;
        // The press is sent to the panel itself even when the point lies over the button or the
        // table. So the panel has to work out from the position whether a drag may begin there.
        send_mouse(&panel, QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton);
        send_mouse(&panel, QEvent::MouseMove, local + QPoint(30, 20), global + QPoint(30, 20), Qt::NoButton,
                   Qt::LeftButton);
        send_mouse(&panel, QEvent::MouseButtonRelease, local + QPoint(30, 20), global + QPoint(30, 20),
                   Qt::LeftButton, Qt::NoButton);
        QCOMPARE(panel.pos(), drags ? start + QPoint(30, 20) : start);
        // After the release a move drags nothing.
        send_mouse(&panel, QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton);
        // The last move returns to the point of the press, so a drag that was still going on would
        // pull the panel back to `start`.
        QCOMPARE(panel.pos(), drags ? start + QPoint(30, 20) : start);
    }

    void theme_change_renders_again()
    {
        HoldingsPanel panel;
        panel.update_snapshot(snapshot_with_rows(3));
        QCOMPARE(panel.table()->item(0, 0)->foreground().color(), QColor(DARK.text));
        set_theme(QStringLiteral("light"));
        // No new snapshot is given: the panel has to draw its rows again from the one it already
        // holds. The text colour changes with the theme, while the gain keeps COLOR_UP.
        panel.apply_theme();
        QCOMPARE(panel.styleSheet(), panel_style());
        QVERIFY(panel.styleSheet().contains(LIGHT.panel));
        QCOMPARE(panel.table()->rowCount(), 3);
        QCOMPARE(panel.table()->item(0, 0)->foreground().color(), QColor(LIGHT.text));
        QCOMPARE(panel.table()->item(0, 2)->foreground().color(), QColor(COLOR_UP));
        verify_fit(panel, 3);
    }

    void cursor_over_panel()
    {
        HoldingsPanel panel;
        panel.move(200, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The last pixel inside the panel is at width - 1 and height - 1, while x = width is
        // already outside. The checks are retried because the window system may move the pointer
        // with a delay.
        QCursor::setPos(panel.mapToGlobal(QPoint(panel.width() - 1, panel.height() - 1)));
        QTRY_VERIFY(panel.cursor_over_panel());
        QCursor::setPos(panel.mapToGlobal(QPoint(panel.width(), 5)));
        QTRY_VERIFY(!panel.cursor_over_panel());
        // Back to the corner that initTestCase() chose, for the tests that follow.
        QCursor::setPos(1, 1);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("rows");
        QTest::newRow("dark 3") << "dark" << 3;
        QTest::newRow("dark 13") << "dark" << 13;
        QTest::newRow("light 3") << "light" << 3;
        QTest::newRow("light 13") << "light" << 13;
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(int, rows);
        set_theme(theme);
        apply_application_theme();
        HoldingsPanel panel;
        panel.apply_theme();
        AccountSnapshot s = snapshot_with_rows(rows);
        // Puts a row without name and quote among the others, so the picture also shows the code
        // and the dashes. Index 4 needs at least five rows, which the 13-row case has. The totals
        // still count the row it replaces.
        if (rows > 3)
            s.positions[4] = unquoted(QStringLiteral("000002"), QString());
        panel.update_snapshot(s);
        panel.move(50, 50);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Gives layout and painting a moment to settle before the picture is taken.
        QTest::qWait(50);
        QVERIFY(panel.grab().save(screenshot_path(QStringLiteral("panel_%1_%2_rows").arg(theme).arg(rows))));
    }
};

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
