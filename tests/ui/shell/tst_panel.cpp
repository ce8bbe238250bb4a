/*
 * Drives a HoldingsPanel through its public accessors and checks what a user would see: cell texts
 * and colours, sizes to the pixel, signals, dragging, privacy mode, themes and painted ink. Small
 * helpers build holdings, quotes and snapshots with known figures; a test feeds them in with
 * update_snapshot, lets the panel fit itself through ensure_fitted or show, and then compares. The
 * shared core is verify_fit, which works out the expected sizes again from fonts, size hints and
 * the row count. Theme and amount hiding are global to the process, so cleanup puts them back
 * after each run. Sizes mean something only once no fit is pending, and on a shown panel some need
 * the event loop to run first.
 */
#include "holdings/pnl.h"
#include "picture.h"
#include "test_env.h"
#include "ui/shell/panel.h"
#include "ui/common/styles.h"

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
#include <QPainter>
#include <QScreen>
#include <QtTest>
#include <algorithm>
#include <numeric>

using namespace zorvane;

namespace {

// The directory is created on demand, parents included, and mkpath also succeeds when it already
// exists. The ".png" suffix matters beyond the name: QImage and QPixmap pick the file format from
// it when saving.
QString screenshot_path(const QString& name)
{
    const QString dir = zorvane::test::screenshot_dir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// Goes through calc_position_pnl, so the figures are computed rather than set by hand. With
// quantity 1000, cost 12.0, price 11.57 and previous close 11.73 the position shows -430.00 in
// total and -160.00 for today.
PositionPnL quoted(const QString& code, const QString& name, qint64 quantity, double cost, double price,
                   double prev_close)
{
    const Holding holding(code, name, quantity, cost, QStringLiteral("2020-01-02"));
    // The previous close fills both the fourth and the fifth argument, so a test that uses this
    // helper cannot tell the two apart.
    return calc_position_pnl(holding, Quote(code, name, price, prev_close, prev_close));
}

// A position without a quote. It is built directly, not through calc_position_pnl, so both P&L
// figures keep their initial values, which the panel shows as 0.00 next to a "—" for price and
// percentage.
PositionPnL unquoted(const QString& code, const QString& name)
{
    return PositionPnL(Holding(code, name, 100, 10.0), std::nullopt);
}

// Totals are summed from the positions, so the header figures agree with the rows unless a test
// overwrites them afterwards. An empty list gives a snapshot whose totals show as 0.00. The fixed
// time keeps the snapshot the same on each run.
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

// Rows are fully determined by their index, so two calls with the same count give equal data;
// fit() and the refresh tests rely on that. Row 1, for example, is code 600001 with 200 shares,
// previous close 11, cost 10.45 and price 10.802, which makes +70.40 in total and -39.60 today.
AccountSnapshot snapshot_with_rows(int rows)
{
    // The five names repeat from row 5 on, while the codes stay unique. Tests that must tell rows
    // apart therefore compare codes, not names.
    const QStringList names = {QStringLiteral("贵州茅台"), QStringLiteral("平安银行"), QStringLiteral("宁德时代"),
                               QStringLiteral("招商银行"), QStringLiteral("比亚迪")};
    QList<PositionPnL> positions;
    for (int i = 0; i < rows; ++i) {
        const QString code = QString::number(600000 + i);
        const double prev = 10.0 + i;
        // The day's move cycles with the index: up 3.1 %, down 1.8 %, unchanged. Row 0 always
        // rises and row 1 always falls, and screenshots() depends on this when it looks for the
        // two colours.
        const double price = prev * (i % 3 == 0 ? 1.031 : (i % 3 == 1 ? 0.982 : 1.0));
        // The cost is 5 % below the previous close, so even a row that falls 1.8 % today is still
        // in profit overall. Its today figure and its position figure then have opposite signs and
        // colours.
        positions.append(quoted(code, names.at(i % names.size()), 100 * (i + 1), prev * 0.95, price, prev));
    }
    return snapshot_of(positions);
}

int sum(const QList<int>& values)
{
    return std::accumulate(values.begin(), values.end(), 0);
}

// Reads the widths the table really has, as opposed to column_needs(), which is what the panel
// says the columns need. verify_fit compares the two.
QList<int> column_widths(const QTableWidget* table)
{
    QList<int> widths;
    for (int c = 0; c < table->columnCount(); ++c)
        widths.append(table->columnWidth(c));
    return widths;
}

// Delivers the event straight to the given widget, with no lookup of the child under the point.
// The call is synchronous and sendEvent does not take ownership, so the event can live on the
// stack.
void send_mouse(QWidget* widget, QEvent::Type type, const QPoint& local, const QPoint& global, Qt::MouseButton button,
                Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot named with the suffix _data supplies the
// rows for the slot of the same name without it. The private helpers above the slots are not run
// as tests.
class TestPanel : public QObject {
    Q_OBJECT

private:
    // The least width each column must get so its texts show whole: the widest cell text
    // (in the table's font) and the header text (in the header's font), plus the 2 px pad,
    // and the fixed minimums (36, 40, the P&L reserve, 52, 44). Entry 6 is the P&L reserve:
    // "+0,000.00", "-0,000.00", "持仓" or "今日", whichever is widest, plus 2 + 8 px.
    static QList<int> expected_column_room(HoldingsPanel& panel)
    {
        // Cells and header may use different fonts, so each text is measured with the metrics of
        // the place it is painted in.
        QTableWidget* table = panel.table();
        const QFontMetrics cells(table->font());
        const QFontMetrics heads(table->horizontalHeader()->font());
        int reserve = 0;
        for (const char* text : {"+0,000.00", "-0,000.00", "持仓", "今日"})
            reserve = std::max(reserve, cells.horizontalAdvance(QString::fromUtf8(text)));
        reserve += 2 + 8;
        // The fourth column gets the same reserve as the third, because both hold P&L figures.
        // Without the reserve, a column showing "0.00" would grow as soon as an amount in the
        // thousands arrived.
        const int minimums[6] = {36, 40, reserve, reserve, 52, 44};
        QList<int> room;
        for (int c = 0; c < 6; ++c) {
            int widest = heads.horizontalAdvance(table->horizontalHeaderItem(c)->text());
            for (int r = 0; r < table->rowCount(); ++r) {
                // The item is checked because QTableWidget returns null for a cell that was never
                // set. In the last column the item text is empty, as its button is a cell widget,
                // so that column's room comes from its header or the 44 px minimum.
                if (table->item(r, c))
                    widest = std::max(widest, cells.horizontalAdvance(table->item(r, c)->text()));
            }
            room.append(std::max(widest + 2, minimums[c]));
        }
        // A seventh entry after the six columns, so that verify_fit can compare
        // pnl_column_min_width() with a value measured here.
        room.append(reserve);
        return room;
    }

    // The header line: two titles, two figures, the four buttons and the gaps between
    // them (12 after the first figure, 8 after the second, 6 after "整仓AI" and "设置"),
    // within 8 px margins. Each figure's room is its widest reserve text, or the figure's
    // own text from 10000 up, plus 4 px, in the label's own font.
    static int expected_header_width(HoldingsPanel& panel)
    {
        // The longer of reserve and current text wins, and the pad is added after that choice. If
        // the reserve were 60 px and the text 68 px, the room would be 72 px; with a text of 30 px
        // it would be 64 px.
        const auto figure_room = [](QLabel* label) {
            const QFontMetrics fm(label->font());
            int room = 0;
            for (const char* text : {"+0,000.00", "-0,000.00", "—"})
                room = std::max(room, fm.horizontalAdvance(QString::fromUtf8(text)));
            return std::max(room, fm.horizontalAdvance(label->text())) + 4;
        };
        int titles = 0;
        // The titles have no accessor, so they are found by object name. structure() pins that
        // exactly two labels carry it; a third one would widen this sum.
        for (QLabel* label : panel.findChildren<QLabel*>()) {
            if (label->objectName() == u"PanelTitle")
                titles += label->sizeHint().width();
        }
        // A gap of 6 follows the portfolio, the journal and the settings button, while the ball
        // and the close button stand directly side by side. The two 8s at the ends are the panel's
        // side margins, so the result compares with the whole panel width.
        return 8 + titles + figure_room(panel.position_pnl_label()) + 12 + figure_room(panel.today_pnl_label()) + 8 +
               panel.portfolio_button()->sizeHint().width() + 6 + panel.journal_button()->sizeHint().width() + 6 +
               panel.settings_button()->sizeHint().width() + 6 + panel.ball_button()->sizeHint().width() +
               panel.close_button()->sizeHint().width() + 8;
    }

    // Checks what every fit must give: the twelve steps' sizes, whatever the rows.
    void verify_fit(HoldingsPanel& panel, int rows)
    {
        // Settles an outstanding fit first, since a hidden panel puts it off. Tests that count
        // fits must read fit_count() before calling this helper, because this line may add one. A
        // failed check here leaves only this helper; the calling test runs on with the failure
        // recorded.
        panel.ensure_fitted();
        QVERIFY(!panel.fit_pending());
        QTableWidget* table = panel.table();
        const QList<int> needs = panel.column_needs();
        const QList<int> widths = column_widths(table);
        // Checked before the loops below, which index six entries without looking at the size
        // again.
        QCOMPARE(needs.size(), 6);
        // Past 12 rows the scroll bar's width is added beside the columns.
        const int scroll_bar = rows > 12 ? panel.scroll_bar_width() : 0;
        // isHidden() tells whether the widget itself was hidden. isVisible() would be false for
        // each child of a panel that has not been shown, and this helper also runs on such panels.
        const bool hint = !panel.empty_hint_button()->isHidden();
        const int content = panel.width() - 16;
        // The wider of header line and columns sets the panel's width. With column needs of 300
        // px, a 14 px scroll bar and 16 px of margins the columns ask for 330 px; a 340 px header
        // line then wins and leaves 10 px to spread.
        int expected_width = std::max(panel.header_min_width(), sum(needs) + scroll_bar + 16);
        if (hint)
            expected_width = std::max(expected_width, panel.empty_hint_button()->sizeHint().width() + 16);
        QCOMPARE(panel.width(), expected_width);
        QCOMPARE(table->width(), content);
        // The columns and the scroll bar together fill the table exactly. One pixel less would
        // show as a gap, and one more would push the last column out of view, since the horizontal
        // scroll bar is off.
        QCOMPARE(sum(widths) + scroll_bar, content);
        // Spare pixels are shared evenly and the remainder goes to the first columns, one each.
        // For 10 spare pixels each column gets 1, and columns 0 to 3 get one more.
        const int extra = content - scroll_bar - sum(needs);
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(widths.at(c), needs.at(c) + extra / 6 + (c < extra % 6 ? 1 : 0));
            // Fixed mode stops the header view from stretching or dragging sections, which would
            // undo the widths just checked.
            QCOMPARE(table->horizontalHeader()->sectionResizeMode(c), QHeaderView::Fixed);
        }
        // What the fit must give, measured here rather than asked of the panel: every column
        // holds its widest text and its header, the two P&L columns hold a reserve figure,
        // and the panel is as wide as its header line wherever the columns need less.
        const QList<int> room = expected_column_room(panel);
        for (int c = 0; c < 6; ++c)
            QVERIFY2(widths.at(c) >= room.at(c),
                     qPrintable(QStringLiteral("column %1: %2 px for %3 px").arg(c).arg(widths.at(c)).arg(room.at(c))));
        // This check and the next compare the panel's own answers with the values measured here.
        // The checks above use those answers as input, so without these two a wrong minimum could
        // confirm itself.
        QCOMPARE(panel.pnl_column_min_width(), room.at(6));
        QCOMPARE(panel.header_min_width(), expected_header_width(panel));
        QVERIFY(panel.width() >= expected_header_width(panel));
        // An exact width can be demanded only where the header line decides it. The settings hint
        // may ask for more than the header, so that case is left to the general rule above.
        if (sum(needs) + scroll_bar + 16 < expected_header_width(panel) && !hint)
            QCOMPARE(panel.width(), expected_header_width(panel));

        // The header row is at least 24 px high, or more if its font asks for it.
        const int header = std::max(table->horizontalHeader()->sizeHint().height(), 24);
        const int frame = 2 * table->frameWidth();
        // At most 12 rows are in view; further ones are reached by scrolling. With 26 px rows, 12,
        // 13 and 30 rows all give 312 px of row area.
        const int visible = std::min(rows, 12);
        // Row 0 stands for all rows in the height below, and the loop only checks that none is
        // under 26 px. With no rows the height is 0, and the table is just its header and frame.
        const int row_height = rows > 0 ? std::max(table->rowHeight(0), 26) : 0;
        for (int r = 0; r < rows; ++r)
            QVERIFY(table->rowHeight(r) >= 26);
        QCOMPARE(table->height(), header + frame + row_height * visible);
        QCOMPARE(table->isHidden(), hint);
        // The hint takes the table's place in the layout, so exactly one of the two heights
        // counts.
        const int body = hint ? panel.empty_hint_button()->sizeHint().height() : table->height();
        // 8 px margins at top and bottom and 6 px of spacing enclose the header line, the status
        // line and the body. An empty status line contributes 0, so the same formula holds with
        // and without one.
        QCOMPARE(panel.height(), 8 + 8 + 6 + panel.header_line_height() + panel.status_line_height() + body);
        // Up to 12 rows the bar is switched off rather than left to Qt, so that it cannot appear
        // and take width from columns that were sized without it.
        QCOMPARE(table->verticalScrollBarPolicy(), rows > 12 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

private slots:
    // Parks the real pointer in the screen corner, away from the places the tests move their
    // panels to, so that no genuine hover event mixes with the ones under test.
    void initTestCase() { QCursor::setPos(1, 1); }

    // Runs after each test and each data row, also after a failed one. Tests that expect DARK
    // colours from the start, such as theme_change_renders_again(), break if an earlier light or
    // private run is not undone here.
    void cleanup()
    {
        set_amounts_hidden(false);
        set_theme(QStringLiteral("dark"));
        // Has to come after set_theme, since it takes no argument and applies whichever theme is
        // then current.
        apply_application_theme();
    }

    void structure()
    {
        HoldingsPanel panel;
        QCOMPARE(panel.objectName(), QStringLiteral("HoldingsPanel"));
        QVERIFY(panel.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(panel.windowFlags() & Qt::WindowStaysOnTopHint);
        // Qt::Tool shares bits with other window types such as Qt::Popup, so a plain bit test
        // would pass for those too. Masking the type and comparing it whole does not.
        QCOMPARE(panel.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(!panel.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(panel.styleSheet(), panel_style());

        // Before the first snapshot the figure is a dash, not 0.00, so an unknown total cannot be
        // taken for a total of zero. After an empty snapshot it does become 0.00.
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
            // The close button has an object name of its own; the other three in the list share
            // one.
            QCOMPARE(buttons.at(i)->objectName(), i == 3 ? QStringLiteral("CloseBtn") : QStringLiteral("ActionBtn"));
        }
        QStringList titles;
        for (QLabel* label : panel.findChildren<QLabel*>()) {
            if (label->objectName() == u"PanelTitle")
                titles << label->text();
        }
        // The comparison also fixes the order, which is the order in which findChildren meets the
        // labels among the panel's children.
        QCOMPARE(titles, (QStringList{QStringLiteral("总持仓"), QStringLiteral("今日")}));

        QTableWidget* table = panel.table();
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{QStringLiteral("名称"), QStringLiteral("现价"), QStringLiteral("持仓"),
                                       QStringLiteral("今日"), QStringLiteral("涨跌幅"), QStringLiteral("AI")}));
        // isVisibleTo() asks whether the row header would show if the panel did. The panel is not
        // shown here, so isVisible() would be false whatever the setting.
        QVERIFY(!table->verticalHeader()->isVisibleTo(&panel));
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!table->showGrid());
        QCOMPARE(table->focusPolicy(), Qt::NoFocus);
        QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(table->verticalHeader()->defaultSectionSize(), 26);
        // With eliding and wrapping both off, a text too wide for its column is simply cut, with
        // no "…" to give it away. That is why verify_fit insists that each column holds its widest
        // text.
        QCOMPARE(table->textElideMode(), Qt::ElideNone);
        QVERIFY(!table->wordWrap());
        QVERIFY(!table->horizontalHeader()->stretchLastSection());
        // 28 px lies below the smallest column minimum of 36, so the header view's own limit never
        // overrides a width the fit has chosen.
        QCOMPARE(table->horizontalHeader()->minimumSectionSize(), 28);
    }

    // Each row lists the six cell texts and colours for one position. The price and percentage
    // take the colour of the day's move and each P&L cell takes that of its own sign, so one row
    // can mix both colours.
    void cells_data()
    {
        QTest::addColumn<PositionPnL>("position");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("colors");
        // The colours are read while the data is built, before a row runs, so they are those of
        // the theme in force at that moment.
        const QString up = up_color();
        const QString down = down_color();
        const QString flat = COLOR_FLAT;
        const QString text = DARK.text;
        // The price is rounded for display only: the P&L is 12.3456 × 100 = 1,234.56, whereas the
        // shown 1512.35 would give 1,235.00. The percentage is 12.3456 / 1500, or 0.82 %.
        QTest::newRow("rise") << quoted(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 100, 1500.0, 1512.3456,
                                        1500.0)
                              << QStringList{"贵州茅台", "1512.35", "+1,234.56", "+1,234.56", "+0.82%", ""}
                              << QStringList{text, up, up, up, up, text};
        QTest::newRow("fall below cost") << quoted(QStringLiteral("000001"), QStringLiteral("平安银行"), 1000, 12.0,
                                                   11.57, 11.73)
                                         << QStringList{"平安银行", "11.57", "-430.00", "-160.00", "-1.36%", ""}
                                         << QStringList{text, down, down, down, down, text};
        // Without a quote the price and percentage are dashes in the flat colour, but the amounts
        // are 0.00, so the row adds nothing to the totals.
        QTest::newRow("no quote") << unquoted(QStringLiteral("300750"), QStringLiteral("宁德时代"))
                                  << QStringList{"宁德时代", "—", "0.00", "0.00", "—", ""}
                                  << QStringList{text, flat, flat, flat, flat, text};
        // A price of 1490 is above the previous close of 1480 but below the cost of 1500. Ten
        // shares make +100.00 today and -100.00 overall, so the price is in the up colour beside a
        // position figure in the down colour.
        QTest::newRow("nameless holding shows the quote's name")
            << calc_position_pnl(Holding(QStringLiteral("600519"), QString(), 10, 1500.0),
                                 Quote(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 1490.0, 1480.0))
            << QStringList{"贵州茅台", "1490.00", "-100.00", "+100.00", "+0.68%", ""}
            << QStringList{text, up, down, up, up, text};
        QTest::newRow("millions with separators")
            << quoted(QStringLiteral("601318"), QStringLiteral("中国平安"), 200000, 70.0, 43.907, 47.0)
            << QStringList{"中国平安", "43.91", "-5,218,600.00", "-618,600.00", "-6.58%", ""}
            << QStringList{text, down, down, down, down, text};
        // The exchange's current name wins over an older one typed into the file; a quote
        // without a name leaves the holding's own.
        QTest::newRow("name differs from the quote's")
            << calc_position_pnl(Holding(QStringLiteral("600519"), QStringLiteral("茅台旧称"), 10, 1500.0),
                                 Quote(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 1490.0, 1480.0))
            << QStringList{"贵州茅台", "1490.00", "-100.00", "+100.00", "+0.68%", ""}
            << QStringList{text, up, down, up, up, text};
        QTest::newRow("quote without a name")
            << calc_position_pnl(Holding(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 10, 1500.0),
                                 Quote(QStringLiteral("600519"), QString(), 1490.0, 1480.0))
            << QStringList{"贵州茅台", "1490.00", "-100.00", "+100.00", "+0.68%", ""}
            << QStringList{text, up, down, up, up, text};
        // The last resort for the first column: neither the holding nor a quote has a name, so the
        // code stands in and the cell is not blank.
        QTest::newRow("no name shows the code")
            << unquoted(QStringLiteral("000002"), QString()) << QStringList{"000002", "—", "0.00", "0.00", "—", ""}
            << QStringList{text, flat, flat, flat, flat, text};
        // A quote with a price of 0 is still a quote: the cells show 0.00 and 0.00%, not dashes.
        // The previous close is 0 as well, so the percentage must come out as zero instead of the
        // result of a division by it. The amounts are 0.00 because calc_position_pnl is not
        // involved.
        QTest::newRow("price of 0")
            << PositionPnL(Holding(QStringLiteral("600000"), QStringLiteral("浦发银行"), 100, 10.0),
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
        // Neither ensure_fitted() nor show() has been called at this point: the cells are filled
        // by update_snapshot itself, and only the sizes may lag behind.
        QCOMPARE(table->rowCount(), 1);
        for (int c = 0; c < 6; ++c) {
            QTableWidgetItem* item = table->item(0, c);
            // Stops the test before the item is used, as a missing cell would be a null pointer.
            // The last column needs an item too, even though a button covers it.
            QVERIFY(item);
            QCOMPARE(item->text(), texts.at(c));
            QCOMPARE(item->foreground().color(), QColor(colors.at(c)));
            const Qt::Alignment horizontal = c == 0 ? Qt::AlignLeft : Qt::AlignRight;
            // The item's alignment is compared as one combined value, so a stray extra flag would
            // fail here as well as a missing one.
            QCOMPARE(Qt::Alignment(item->textAlignment()), horizontal | Qt::AlignVCenter);
        }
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
        const QFontMetrics fm(position->font());
        // The reserve as the test measures it, with the 4 px pad included. Both labels are
        // compared with it, although the metrics come from the first one, so the check also
        // expects the two fonts to measure alike.
        const int reserved =
            std::max({fm.horizontalAdvance(QStringLiteral("+0,000.00")),
                      fm.horizontalAdvance(QStringLiteral("-0,000.00")), fm.horizontalAdvance(QStringLiteral("—"))}) +
            4;
        QCOMPARE(position->width(), reserved);
        QCOMPARE(today->width(), reserved);

        AccountSnapshot s = snapshot_with_rows(2);
        // The totals are overwritten without touching the rows. The panel must show the snapshot's
        // totals as given and not add up the rows itself.
        s.position_pnl = 12345.67;
        s.today_pnl = -9999.99;
        panel.update_snapshot(s);
        panel.ensure_fitted();
        QCOMPARE(position->text(), QStringLiteral("+12,345.67"));
        QCOMPARE(position->palette().color(QPalette::WindowText), QColor(up_color()));
        QCOMPARE(today->text(), QStringLiteral("-9,999.99"));
        QCOMPARE(today->palette().color(QPalette::WindowText), QColor(down_color()));
        // The pad is taken off the reserve before the comparison and added again afterwards;
        // otherwise a text up to 4 px wider than the bare reserve would be given too little room.
        QCOMPARE(position->width(), std::max(reserved - 4, fm.horizontalAdvance(QStringLiteral("+12,345.67"))) + 4);
        QVERIFY(position->width() > reserved);
        // "-9,999.99" has the same number of characters as the reserve text, so which one is wider
        // depends on whether the font's 9 is wider than its 0. Taking the larger keeps the check
        // valid for either kind of font.
        QCOMPARE(today->width(), std::max(reserved - 4, fm.horizontalAdvance(QStringLiteral("-9,999.99"))) + 4);

        // Zero has no sign and uses the flat colour. The label must also shrink back to the
        // reserve after the wider figure, not keep the largest width it ever had.
        s.position_pnl = 0.0;
        panel.update_snapshot(s);
        panel.ensure_fitted();
        QCOMPARE(position->text(), QStringLiteral("0.00"));
        QCOMPARE(position->palette().color(QPalette::WindowText), QColor(COLOR_FLAT));
        QCOMPARE(position->width(), reserved);
    }

    // Privacy mode hides the amounts (header figures, the two P&L columns) and nothing
    // else: prices and percentages stay, and every cell keeps its colour.
    void privacy_mode_hides_amounts_only()
    {
        // Gains 112.35 × 100 = 11,235.00 on cost and 12.35 × 100 = 1,235.00 today. The loss beside
        // it makes -1.50 × 1000 = -1,500.00 on cost, so the header total is 9,735.00, the position
        // without a quote adding nothing.
        const PositionPnL gain =
            quoted(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 100, 1400.0, 1512.35, 1500.0);
        const PositionPnL loss = quoted(QStringLiteral("000001"), QStringLiteral("平安银行"), 1000, 12.0, 10.5, 11.0);
        HoldingsPanel panel;
        panel.update_snapshot(snapshot_of({gain, loss, unquoted(QStringLiteral("000002"), QStringLiteral("万科A"))}));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTableWidget* table = panel.table();
        // Reads columns 0 to 4 only, since the sixth holds a button and no text. The table pointer
        // is captured by value, and the items are looked up anew on each call, so later refreshes
        // are seen.
        const auto row_texts = [table](int row) {
            QStringList texts;
            for (int c = 0; c < 5; ++c)
                texts << table->item(row, c)->text();
            return texts;
        };
        // Gathers two header colours and five per row, 17 for the three rows here, in a fixed
        // order, so a single list comparison shows that hiding changed none of them.
        const auto colors = [&] {
            QList<QColor> all{panel.position_pnl_label()->palette().color(QPalette::WindowText),
                              panel.today_pnl_label()->palette().color(QPalette::WindowText)};
            for (int row = 0; row < table->rowCount(); ++row)
                for (int c = 0; c < 5; ++c)
                    all << table->item(row, c)->foreground().color();
            return all;
        };
        const QStringList shown_gain = row_texts(0);
        QCOMPARE(shown_gain, (QStringList{"贵州茅台", "1512.35", "+11,235.00", "+1,235.00", "+0.82%"}));
        QCOMPARE(panel.position_pnl_label()->text(), QStringLiteral("+9,735.00"));
        const QList<QColor> shown_colors = colors();

        set_amounts_hidden(true);
        // Setting the global flag does not by itself repaint a panel. This call renders the
        // snapshot the panel already holds again, with no new data needed.
        panel.apply_privacy_mode();
        QCOMPARE(panel.position_pnl_label()->text(), QStringLiteral("****"));
        QCOMPARE(panel.today_pnl_label()->text(), QStringLiteral("****"));
        QCOMPARE(row_texts(0), (QStringList{"贵州茅台", "1512.35", "****", "****", "+0.82%"}));
        QCOMPARE(row_texts(1), (QStringList{"平安银行", "10.50", "****", "****", "-4.55%"}));
        // The amounts of a position without a quote are masked too, although they are only 0.00,
        // so the mask does not reveal which rows are zero.
        QCOMPARE(row_texts(2), (QStringList{"万科A", "—", "****", "****", "—"}));
        QCOMPARE(colors(), shown_colors);
        // A refresh while hidden stays hidden.
        panel.update_snapshot(snapshot_of({gain}));
        QCOMPARE(row_texts(0).at(2), QStringLiteral("****"));
        QCOMPARE(panel.position_pnl_label()->text(), QStringLiteral("****"));

        set_amounts_hidden(false);
        panel.apply_privacy_mode();
        // The real figures come back from the snapshot that arrived while hidden. The header now
        // reads 11,235.00 rather than 9,735.00, because that snapshot held only the gain.
        QCOMPARE(row_texts(0), shown_gain);
        QCOMPARE(panel.position_pnl_label()->text(), QStringLiteral("+11,235.00"));
        verify_fit(panel, 1);
    }

    // Each header figure must fit whole in the room its label gives it, measured with the
    // font the label paints with (the sheet's 13 px bold), in either theme.
    void header_figures_are_not_cut_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Each of the four values is run in both themes, eight rows in all. The formatted row
        // names keep the theme visible in the test output.
        for (const char* theme : {"dark", "light"}) {
            QTest::addRow("%s +9170.00", theme) << theme << 9170.0 << "+9,170.00";
            QTest::addRow("%s -123456.78", theme) << theme << -123456.78 << "-123,456.78";
            QTest::addRow("%s 1.23万 sized", theme) << theme << 12345.67 << "+12,345.67";
            QTest::addRow("%s -0.05", theme) << theme << -0.05 << "-0.05";
        }
    }

    void header_figures_are_not_cut()
    {
        QFETCH(QString, theme);
        QFETCH(double, value);
        QFETCH(QString, text);
        // The global theme is set first, then applied to the application, and only then is the
        // panel built and themed. Everything the panel reads on the way is therefore already the
        // wanted theme.
        set_theme(theme);
        apply_application_theme();
        HoldingsPanel panel;
        panel.apply_theme();
        AccountSnapshot s = snapshot_with_rows(2);
        s.position_pnl = value;
        s.today_pnl = value;
        panel.update_snapshot(s);
        panel.move(40, 40);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        for (QLabel* label : {panel.position_pnl_label(), panel.today_pnl_label()}) {
            QCOMPARE(label->text(), text);
            // Guards the measurement below. Style sheet fonts reach a label when it is polished,
            // at the latest when it is shown; with the default font still in place the metrics
            // would not be those of the painted text.
            QCOMPARE(label->font().pixelSize(), 13);
            QVERIFY(label->font().bold());
            const int painted = QFontMetrics(label->font()).horizontalAdvance(text);
            // contentsRect() leaves out margins and frame, so this is the room the text really
            // has, not the label's outer width.
            QVERIFY2(label->contentsRect().width() >= painted,
                     qPrintable(
                         QStringLiteral("%1 px of room for %2 px").arg(label->contentsRect().width()).arg(painted)));
        }
        // The buttons follow the labels instead of overlapping them.
        QVERIFY(panel.today_pnl_label()->geometry().right() < panel.portfolio_button()->geometry().left());
    }

    // The figures as painted: the label's picture holds as much ink as the same text drawn
    // alone in the label's font, so the last glyph is whole (6 to 8-digit totals, both
    // themes).
    void header_figures_are_painted_whole_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<double>("value");
        for (const char* theme : {"dark", "light"}) {
            QTest::addRow("%s -24182.00", theme) << theme << -24182.0;
            QTest::addRow("%s +11031860.00", theme) << theme << 11031860.0;
            QTest::addRow("%s -99999999.99", theme) << theme << -99999999.99;
            QTest::addRow("%s +888888.88", theme) << theme << 888888.88;
        }
    }

    void header_figures_are_painted_whole()
    {
        QFETCH(QString, theme);
        QFETCH(double, value);
        set_theme(theme);
        apply_application_theme();
        HoldingsPanel panel;
        panel.apply_theme();
        AccountSnapshot s = snapshot_with_rows(2);
        s.position_pnl = value;
        // The two labels get opposite signs, so each data row covers both the "+" and the "-" form
        // of its number, and both P&L colours.
        s.today_pnl = -value;
        panel.update_snapshot(s);
        panel.move(40, 40);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTest::qWait(50);
        for (QLabel* label : {panel.position_pnl_label(), panel.today_pnl_label()}) {
            const QColor ink = label->palette().color(QPalette::WindowText);
            // The grabbed picture is in device pixels. Converting it to RGB32 gives it the same
            // plain format as the reference picture, so both are read the same way.
            const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The same text alone, in the same font and colour on the same background, with
            // room to spare.
            QImage alone(shown.width() * 2 + 40, shown.height(), QImage::Format_RGB32);
            // Must be set before painting. The painter then scales font and positions as the
            // screen does, and ink widths from the two pictures can be compared pixel for pixel at
            // any scale.
            alone.setDevicePixelRatio(shown.devicePixelRatio());
            // The background is sampled at the left edge, halfway down. This takes for granted
            // that no glyph reaches the label's first column.
            alone.fill(shown.pixel(0, shown.height() / 2));
            {
                // The inner block ends the painter before the image is read. The rectangle is in
                // logical units, hence the division by the pixel ratio, and it starts at 10 so
                // that nothing is cut on the left.
                QPainter painter(&alone);
                painter.setFont(label->font());
                painter.setPen(ink);
                painter.drawText(QRectF(10, 0, alone.width() / alone.devicePixelRatio() - 10,
                                        alone.height() / alone.devicePixelRatio()),
                                 Qt::AlignLeft | Qt::AlignVCenter, label->text());
            }
            // First and last column with a pixel near the ink colour.
            const auto ink_span = [&ink](const QImage& image) {
                int first = -1;
                int last = -1;
                for (int x = 0; x < image.width(); ++x) {
                    for (int y = 0; y < image.height(); ++y) {
                        const QColor c(image.pixel(x, y));
                        // The three channel differences are added up and must stay below 90.
                        // Pixels faintly blended at a glyph's edge are thus not counted, in either
                        // picture.
                        if (qAbs(c.red() - ink.red()) + qAbs(c.green() - ink.green()) + qAbs(c.blue() - ink.blue()) <
                            90) {
                            if (first < 0)
                                first = x;
                            last = x;
                            // One matching pixel is enough for a column, so this leaves the inner
                            // loop and goes on with the next x. A picture without any ink gives -1
                            // for both ends.
                            break;
                        }
                    }
                }
                return std::pair{first, last};
            };
            const auto [alone_first, alone_last] = ink_span(alone);
            const auto [shown_first, shown_last] = ink_span(shown);
            // Needed before the spans are compared: with no ink in either picture both spans would
            // be 0, and the checks below would pass on a blank label.
            QVERIFY(alone_first >= 0 && shown_first >= 0);
            const QString what = QStringLiteral("%1: %2 px of ink painted of %3, last ink column %4 of %5")
                                     .arg(label->text())
                                     .arg(shown_last - shown_first + 1)
                                     .arg(alone_last - alone_first + 1)
                                     .arg(shown_last)
                                     .arg(shown.width());
            // Spans are compared, not positions, because the two texts start at different offsets.
            // Ink from 12 to 80 in the reference and from 2 to 70 in the label are both 68 wide
            // and pass; a label cut at 65 would give 63 and fail.
            QVERIFY2(shown_last - shown_first >= alone_last - alone_first, qPrintable(what));
            // And the last glyph keeps clear of the label's right edge.
            QVERIFY2(shown_last < shown.width() - 1, qPrintable(what));
            shown.save(screenshot_path(QStringLiteral("panel_header_label_%1").arg(theme)));
        }
        panel.grab().save(screenshot_path(QStringLiteral("panel_header_8_digits_%1").arg(theme)));
    }

    // 12 and 13 stand on either side of the scroll bar limit, and 30 shows that the height stops
    // growing. With 0 rows the settings hint replaces the table.
    void fit_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("0 rows") << 0;
        QTest::newRow("3 rows") << 3;
        QTest::newRow("12 rows") << 12;
        QTest::newRow("13 rows") << 13;
        QTest::newRow("30 rows") << 30;
    }

    void fit()
    {
        QFETCH(int, rows);
        HoldingsPanel panel;
        // Before any snapshot the hint is hidden and the table is empty but present, which is a
        // different layout from the 0-row snapshot below.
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
        // Showing must not change a finished fit, or the window would visibly jump when it
        // appears.
        QCOMPARE(panel.size(), fitted);
        // Left out for 0 rows, where the hint has replaced the table and its header is not on
        // show.
        if (rows > 0)
            QCOMPARE(panel.table()->horizontalHeader()->height(),
                     panel.table()->horizontalHeader()->sizeHint().height());
        // The bar appears through events handled after the window is exposed, so the check retries
        // for a while instead of looking once.
        QTRY_COMPARE(panel.table()->verticalScrollBar()->isVisible(), rows > 12);
        panel.update_snapshot(snapshot_with_rows(rows));
        verify_fit(panel, rows);
        QCOMPARE(panel.size(), fitted);

        // The scroll bar stands beside the "分析" buttons, never over them.
        QTableWidget* table = panel.table();
        QScrollBar* bar = table->verticalScrollBar();
        // Only the first 12 rows are in view without scrolling; the buttons further down lie
        // outside the visible area and cannot be compared with the bar.
        for (int row = 0; row < std::min(rows, 12); ++row) {
            QWidget* button = table->cellWidget(row, 5);
            QVERIFY(button && button->isVisible());
            // The button's own coordinates are relative to its parent, so both button and bar are
            // mapped to the table before their x values are compared.
            const QRect on_table(button->mapTo(table, QPoint(0, 0)), button->size());
            if (bar->isVisible())
                QVERIFY2(on_table.right() < bar->mapTo(table, QPoint(0, 0)).x(),
                         qPrintable(QStringLiteral("row %1 button ends at %2, bar starts at %3")
                                        .arg(row)
                                        .arg(on_table.right())
                                        .arg(bar->mapTo(table, QPoint(0, 0)).x())));
            // Mapping the viewport's width gives the first pixel beyond its right edge, so the
            // strict comparison keeps the whole button inside, with or without a bar.
            QVERIFY(on_table.right() < table->viewport()->mapTo(table, QPoint(table->viewport()->width(), 0)).x());
        }
    }

    void empty_panel_is_as_wide_as_its_header()
    {
        HoldingsPanel panel;
        panel.update_snapshot(AccountSnapshot{});
        panel.ensure_fitted();
        QCOMPARE(panel.table()->rowCount(), 0);
        // Confirms the condition the next line rests on: with no rows the columns need less than
        // the header line, so the header decides the width. That equality also means the hint is
        // no wider than the header.
        QVERIFY(panel.header_min_width() > sum(panel.column_needs()) + 16);
        QCOMPARE(panel.width(), panel.header_min_width());
        verify_fit(panel, 0);
    }

    // First run: instead of an empty table one line says how to add holdings, and a
    // click on it asks for the settings dialog. The first snapshot with positions
    // brings the table back.
    void empty_snapshot_shows_the_settings_hint()
    {
        HoldingsPanel panel;
        QPushButton* hint = panel.empty_hint_button();
        // Before the first snapshot nothing is known yet: no claim that there are no holdings.
        QVERIFY(hint->isHidden());
        QVERIFY(!panel.table()->isHidden());

        panel.update_snapshot(AccountSnapshot{});
        panel.move(40, 40);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(hint->isVisible());
        QVERIFY(!panel.table()->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("暂无持仓，点击「设置」添加"));
        QCOMPARE(panel.position_pnl_label()->text(), QStringLiteral("0.00"));
        QVERIFY(hint->width() >= hint->fontMetrics().horizontalAdvance(hint->text()));
        verify_fit(panel, 0);

        QSignalSpy config(&panel, &HoldingsPanel::config_requested);
        QTest::mouseClick(hint, Qt::LeftButton);
        QCOMPARE(config.count(), 1);

        panel.update_snapshot(snapshot_with_rows(2));
        QVERIFY(!hint->isVisible());
        QVERIFY(panel.table()->isVisible());
        verify_fit(panel, 2);
        // Going back to an empty snapshot must swap hint and table again, so the change works in
        // both directions and not just on first run.
        panel.update_snapshot(AccountSnapshot{});
        QVERIFY(hint->isVisible());
        verify_fit(panel, 0);
    }

    // A refresh with the same rows changes the texts and colours of the cells it has;
    // the panel is refitted only when a column needs another width or the rows change.
    void refresh_updates_cells_in_place()
    {
        HoldingsPanel panel;
        AccountSnapshot s = snapshot_with_rows(3);
        panel.update_snapshot(s);
        panel.move(40, 40);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTableWidget* table = panel.table();
        // Item and button are kept as plain pointers to prove that a refresh reuses them. Their
        // identity is compared again after the refresh, before the price item is read, since a
        // replaced item would leave this pointer dangling.
        QTableWidgetItem* price = table->item(1, 1);
        QWidget* button = table->cellWidget(1, 5);
        int fits = panel.fit_count();

        // Identical data must cost no fit at all, which is what keeps a regular refresh from
        // resizing the window.
        panel.update_snapshot(s);
        QCOMPARE(panel.fit_count(), fits);

        // A fall into a loss: same items, new texts and colours.
        s.positions[1] = quoted(s.positions[1].code(), s.positions[1].holding.name, 100, 12.0, 10.5, 11.0);
        panel.update_snapshot(s);
        QCOMPARE(table->item(1, 1), price);
        QCOMPARE(table->cellWidget(1, 5), button);
        QCOMPARE(price->text(), QStringLiteral("10.50"));
        QCOMPARE(price->foreground().color(), QColor(down_color()));
        QCOMPARE(table->item(1, 3)->text(), QStringLiteral("-50.00"));
        QCOMPARE(table->item(1, 3)->foreground().color(), QColor(down_color()));
        verify_fit(panel, 3);
        // The count is read anew because the changed figures may or may not have needed another
        // column width. The next two checks then count from a known point.
        fits = panel.fit_count();

        // A name that needs a wider column refits at once.
        s.positions[0] = unquoted(QStringLiteral("600000"), QStringLiteral("一个名字很长很长很长很长的股票"));
        panel.update_snapshot(s);
        // Exactly one more: a change on a visible panel is fitted within update_snapshot itself,
        // before anything here asks for it.
        QCOMPARE(panel.fit_count(), fits + 1);
        verify_fit(panel, 3);
        QVERIFY(table->columnWidth(0) >= table->fontMetrics().horizontalAdvance(s.positions[0].holding.name));

        // So does a new row.
        s.positions.append(unquoted(QStringLiteral("000002"), QStringLiteral("万科A")));
        panel.update_snapshot(s);
        QCOMPARE(panel.fit_count(), fits + 2);
        verify_fit(panel, 4);
        QCOMPARE(table->item(3, 0)->text(), QStringLiteral("万科A"));
    }

    // The status line sits under the header: a new time keeps the panel's size, a long
    // outage text wraps within the panel's width, an empty line takes no room.
    void status_line_under_the_header()
    {
#ifdef _WIN32
        QSKIP(
            "under Wine's substituted fonts the status label's first measure of a wrapped line is one line "
            "taller than its later ones (39 px, then 34 px at the same width), so the panel keeps 5 px more");
#endif
        HoldingsPanel panel;
        panel.update_snapshot(snapshot_with_rows(2));
        panel.move(40, 40);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The size without a status line is the reference for the whole test; the last check
        // expects to return to it exactly.
        const QSize bare = panel.size();
        QVERIFY(panel.status_label()->isHidden());
        QCOMPARE(panel.status_line_height(), 0);

        panel.set_status_text(QStringLiteral("更新于 10:00:03"));
        QCOMPARE(panel.width(), bare.width());
        QVERIFY(panel.status_line_height() > 0);
        QCOMPARE(panel.height(), bare.height() + panel.status_line_height());
        verify_fit(panel, 2);
        const int fits = panel.fit_count();
        panel.set_status_text(QStringLiteral("更新于 10:00:06"));
        // A new text that needs the same height must not count as a fit, as the time in this line
        // changes with each refresh.
        QCOMPARE(panel.fit_count(), fits);
        // The layout moves the child widgets while events are handled, so their rectangles are
        // read only after this.
        QCoreApplication::processEvents();
        const QRect line = test::rect_in(panel.status_label(), &panel);
        QVERIFY(line.top() >= test::rect_in(panel.today_pnl_label(), &panel).bottom());
        QVERIFY(line.bottom() < test::rect_in(panel.table(), &panel).top());

        const int one_line = panel.status_line_height();
        panel.set_status_text(
            QStringLiteral("刷新失败：Failed to connect to 127.0.0.1 port 41234 after 0 ms: "
                           "Couldn't connect to server（数据更新于 10:00:06）"));
        QCOMPARE(panel.width(), bare.width());
        // Compared with the height of one line instead of a fixed number, so the check holds for
        // any font. The width check before it shows that the text wrapped rather than widening the
        // panel.
        QVERIFY(panel.status_line_height() > one_line);
        QCOMPARE(panel.height(), bare.height() + panel.status_line_height());
        QCoreApplication::processEvents();
        QVERIFY(panel.rect().contains(test::rect_in(panel.status_label(), &panel)));
        verify_fit(panel, 2);

        panel.set_status_text(QString());
        QVERIFY(panel.status_label()->isHidden());
        QCOMPARE(panel.size(), bare);
    }

    void hidden_panel_is_not_refitted_and_is_correct_when_shown()
    {
        HoldingsPanel panel;
        panel.update_snapshot(snapshot_with_rows(3));
        panel.move(40, 40);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QSize small = panel.size();
        panel.hide();
        const int fits = panel.fit_count();

        // Refreshes while hidden: longer name, a header figure past 10000, more rows.
        AccountSnapshot s = snapshot_with_rows(14);
        s.positions[0] = unquoted(QStringLiteral("600000"), QStringLiteral("一个名字很长很长很长很长的股票"));
        s.position_pnl = -123456.78;
        // Three refreshes, but the check after show() expects a single fit: while the panel is
        // hidden they only leave a fit pending, and they do not queue one each.
        for (int tick = 0; tick < 3; ++tick)
            panel.update_snapshot(s);
        QCOMPARE(panel.fit_count(), fits);
        QVERIFY(panel.fit_pending());
        QCOMPARE(panel.size(), small);
        // The cells themselves are current all the time.
        QCOMPARE(panel.table()->rowCount(), 14);
        QCOMPARE(panel.table()->item(0, 0)->text(), s.positions[0].holding.name);
        QCOMPARE(panel.position_pnl_label()->text(), QStringLiteral("-123,456.78"));

        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Counted before verify_fit runs, because that helper calls ensure_fitted() and could
        // otherwise do the fit that show() is supposed to do.
        QCOMPARE(panel.fit_count(), fits + 1);
        QVERIFY(!panel.fit_pending());
        verify_fit(panel, 14);
        QVERIFY(panel.width() > small.width());
        QVERIFY(panel.table()->columnWidth(0) >=
                panel.table()->fontMetrics().horizontalAdvance(s.positions[0].holding.name));
        QLabel* label = panel.position_pnl_label();
        QVERIFY(label->contentsRect().width() >= QFontMetrics(label->font()).horizontalAdvance(label->text()));
        QTRY_VERIFY(panel.table()->verticalScrollBar()->isVisible());
    }

    void seven_spare_pixels_go_to_column_zero_first()
    {
        // Widen the name column one step at a time until the header line has exactly
        // 7 px more than the columns need.
        HoldingsPanel panel;
        bool found = false;
        // The outer loop widens the name by one "a" at a time and the inner one adds up to seven
        // of the usually narrower "i", which gives finer steps. Both conditions test found, so the
        // loops stop with the panel still holding the matching name.
        for (int wide = 0; wide < 40 && !found; ++wide) {
            for (int narrow = 0; narrow < 8 && !found; ++narrow) {
                const QString name = QString(wide, u'a') + QString(narrow, u'i');
                panel.update_snapshot(snapshot_of({unquoted(QStringLiteral("600000"), name)}));
                panel.ensure_fitted();
                // There is a single row and hence no scroll bar, so what the table has beyond the
                // columns' needs is all spare width. Once the name is wide enough to set the
                // panel's width, this stays at 0.
                const int extra = panel.table()->width() - sum(panel.column_needs());
                found = extra == 7;
            }
        }
        // Whether some name hits exactly 7 depends on the glyph widths of the installed font, so a
        // miss is skipped and not counted as a failure.
        if (!found)
            QSKIP("no name in this font leaves exactly 7 spare pixels");
        const QList<int> needs = panel.column_needs();
        const QList<int> widths = column_widths(panel.table());
        // Seven pixels over six columns are one each and one left over, which goes to column 0: 2
        // there and 1 in each of the others.
        QCOMPARE(widths.at(0), needs.at(0) + 2);
        for (int c = 1; c < 6; ++c)
            QCOMPARE(widths.at(c), needs.at(c) + 1);
    }

    void wide_columns_set_the_width()
    {
        HoldingsPanel panel;
        const QString long_name = QStringLiteral("一个名字非常非常非常非常非常非常非常非常非常长的股票");
        panel.update_snapshot(snapshot_of({unquoted(QStringLiteral("600000"), long_name)}));
        panel.ensure_fitted();
        QCOMPARE(panel.width(), sum(panel.column_needs()) + 16);
        // Here the columns alone set the panel's width, so nothing is left to share and each
        // column gets exactly what it needs.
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
        QSignalSpy clicked(&panel, &HoldingsPanel::stock_clicked);
        QSignalSpy ai(&panel, &HoldingsPanel::ai_stock_requested);
        QTableWidget* table = panel.table();

        for (int c = 0; c < 5; ++c) {
            // visualRect() answers in viewport coordinates, and item views take their mouse input
            // on the viewport, so the click goes there and not to the table.
            const QRect cell = table->visualRect(table->model()->index(1, c));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        }
        QCOMPARE(clicked.count(), 5);
        QCOMPARE(clicked.at(0).at(0).value<PositionPnL>().code(), s.positions.at(1).code());
        QCOMPARE(ai.count(), 0);

        // The AI cell itself is ignored; its button speaks for it, and only once.
        QTest::mouseClick(qobject_cast<QPushButton*>(table->cellWidget(2, 5)), Qt::LeftButton);
        QCOMPARE(ai.count(), 1);
        // The signal carries the whole position, and its code identifies the row that was clicked.
        QCOMPARE(ai.at(0).at(0).value<PositionPnL>().code(), s.positions.at(2).code());
        QCOMPARE(clicked.count(), 5);

        // A later refresh with other positions: the row's button reports what the row
        // shows now, also after the list shrank and grew again.
        const AccountSnapshot two = snapshot_of({unquoted(QStringLiteral("000002"), QStringLiteral("万科A")),
                                                 unquoted(QStringLiteral("000063"), QStringLiteral("中兴通讯"))});
        panel.update_snapshot(two);
        QCOMPARE(table->rowCount(), 2);
        // When the list shrinks, the button of a dropped row must go with it.
        QVERIFY(!table->cellWidget(2, 5));
        QTest::mouseClick(qobject_cast<QPushButton*>(table->cellWidget(1, 5)), Qt::LeftButton);
        QCOMPARE(ai.count(), 2);
        QCOMPARE(ai.at(1).at(0).value<PositionPnL>().code(), QStringLiteral("000063"));
        panel.update_snapshot(s);
        // Lets the event loop run, so that the rows that have just come back are laid out before
        // their buttons are checked for visibility and clicked.
        QTest::qWait(20);
        for (int row = 0; row < 3; ++row) {
            auto* button = qobject_cast<QPushButton*>(table->cellWidget(row, 5));
            QVERIFY(button);
            QCOMPARE(button->text(), QStringLiteral("分析"));
            QVERIFY(button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(ai.last().at(0).value<PositionPnL>().code(), s.positions.at(row).code());
        }
        // One click on the first list, one on the short list and three on the list that grew again
        // make five. A button connected twice would push this count up.
        QCOMPARE(ai.count(), 5);
        QCOMPARE(clicked.count(), 5);
    }

    void header_button_signals()
    {
        HoldingsPanel panel;
        // A spy records only from its construction on, so all four are set up before the first
        // click. click() works without the panel being shown.
        QSignalSpy portfolio(&panel, &HoldingsPanel::ai_portfolio_requested);
        QSignalSpy config(&panel, &HoldingsPanel::config_requested);
        QSignalSpy ball(&panel, &HoldingsPanel::switch_to_ball);
        QSignalSpy close(&panel, &HoldingsPanel::close_requested);
        panel.portfolio_button()->click();
        panel.settings_button()->click();
        panel.ball_button()->click();
        panel.close_button()->click();
        QCOMPARE(portfolio.count(), 1);
        QCOMPARE(config.count(), 1);
        QCOMPARE(ball.count(), 1);
        QCOMPARE(close.count(), 1);
    }

    // The events are sent directly and the event loop does not run in between, so a signal delayed
    // by a timer would still be missing when the counts are read.
    void hover_signals_come_at_once()
    {
        HoldingsPanel panel;
        QSignalSpy entered(&panel, &HoldingsPanel::hover_entered);
        QSignalSpy left(&panel, &HoldingsPanel::hover_left);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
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
        // Inside the 8 px margin, so the "margin" row uses this point unchanged, while the other
        // targets replace it with the centre of a widget.
        QPoint local(3, 3);
        if (target == u"label")
            local = panel.position_pnl_label()->geometry().center();
        else if (target == u"button")
            local = panel.settings_button()->geometry().center();
        else if (target == u"table")
            local = panel.table()->geometry().center();
        // The position is read back instead of assuming (100, 100), since the window system may
        // have placed the panel elsewhere.
        const QPoint start = panel.pos();
        const QPoint global = start + local;
        // All events go to the panel itself, even when the point lies over the button or the
        // table. It is therefore the panel that must tell from the position whether a press may
        // start a drag.
        send_mouse(&panel, QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton);
        // As in Qt's own move events, no button is named as the cause and the held button appears
        // only in the button state. The local point moves along with the global one, by 30 to the
        // right and 20 down.
        send_mouse(&panel, QEvent::MouseMove, local + QPoint(30, 20), global + QPoint(30, 20), Qt::NoButton,
                   Qt::LeftButton);
        send_mouse(&panel, QEvent::MouseButtonRelease, local + QPoint(30, 20), global + QPoint(30, 20), Qt::LeftButton,
                   Qt::NoButton);
        QCOMPARE(panel.pos(), drags ? start + QPoint(30, 20) : start);
        // After the release a move drags nothing.
        send_mouse(&panel, QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton);
        QCOMPARE(panel.pos(), drags ? start + QPoint(30, 20) : start);
    }

    void theme_change_renders_again()
    {
        HoldingsPanel panel;
        panel.update_snapshot(snapshot_with_rows(3));
        QCOMPARE(panel.table()->item(0, 0)->foreground().color(), QColor(DARK.text));
        set_theme(QStringLiteral("light"));
        // Renders the rows again from the snapshot the panel holds; no new snapshot is passed in
        // after the theme changes.
        panel.apply_theme();
        QCOMPARE(panel.styleSheet(), panel_style());
        QVERIFY(panel.styleSheet().contains(LIGHT.panel));
        QCOMPARE(panel.table()->rowCount(), 3);
        QCOMPARE(panel.table()->item(0, 0)->foreground().color(), QColor(LIGHT.text));
        // The expected colour is asked for after the theme change, so it is the light theme's
        // value. Row 0 has a position gain of 0.81 × 100 = 81.00, hence the up colour.
        QCOMPARE(panel.table()->item(0, 2)->foreground().color(), QColor(up_color()));
        verify_fit(panel, 3);
    }

    void cursor_over_panel()
    {
        HoldingsPanel panel;
        // Near the left edge, so that the point just right of it is on the screen at
        // scale 2 as well.
        panel.move(10, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Where the window system put it (a window manager may first report the frame's
        // corner instead).
        QTRY_COMPARE(panel.place(), QPoint(10, 200));
        // A condition for the second half of the test: were the panel to reach the screen's edge,
        // the pointer could not be placed to the right of it.
        QVERIFY(panel.place().x() + panel.width() < panel.screen()->geometry().right());
        // The last pixel at the bottom right still counts as over the panel, while x equal to the
        // width, used below, is the first one outside. Together they pin the edge to the pixel.
        QCursor::setPos(panel.place() + QPoint(panel.width() - 1, panel.height() - 1));
        QTRY_VERIFY(panel.cursor_over_panel());
        QCursor::setPos(panel.place() + QPoint(panel.width(), 5));
        QTRY_VERIFY(!panel.cursor_over_panel());
        // cleanup() does not touch the pointer, so it is taken back to its corner here for the
        // tests that follow.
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
        QTest::newRow("dark empty") << "dark" << 0;
        QTest::newRow("light empty") << "light" << 0;
        // The sign carries the privacy flag, so no third column is needed. 0 cannot be marked this
        // way, and the empty panel is pictured only without privacy.
        QTest::newRow("dark 3 private") << "dark" << -3;
        QTest::newRow("light 3 private") << "light" << -3;
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(int, rows);
        // A negative count: that many rows in privacy mode.
        const bool hidden = rows < 0;
        rows = std::abs(rows);
        set_amounts_hidden(hidden);
        set_theme(theme);
        apply_application_theme();
        HoldingsPanel panel;
        panel.apply_theme();
        AccountSnapshot s = snapshot_with_rows(rows);
        // Two rows of the long list get special cases: a position with neither quote nor name,
        // which shows its code, and one with amounts in the millions. Rows 0 and 1 stay as they
        // are, because the colour checks at the end use them.
        if (rows > 3) {
            s.positions[4] = unquoted(QStringLiteral("000002"), QString());
            s.positions[5] = quoted(QStringLiteral("601318"), QStringLiteral("中国平安"), 200000, 70.0, 43.907, 47.0);
            // Adding -5,218,600.00 here and -618,600.00 for today outweighs the small figures of
            // the other rows, so both header figures are long and in the down colour.
            s.position_pnl += s.positions[5].position_pnl;
            s.today_pnl += s.positions[5].today_pnl;
        }
        panel.update_snapshot(s);
        panel.move(50, 50);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_COMPARE(panel.table()->verticalScrollBar()->isVisible(), rows > 12);
        QTest::qWait(50);
        const QString name = (rows ? QStringLiteral("panel_%1_%2_rows").arg(theme).arg(rows)
                                   : QStringLiteral("panel_%1_empty").arg(theme)) +
                             (hidden ? QStringLiteral("_private") : QString());
        const QImage image = test::picture_of(panel);
        QVERIFY(image.save(screenshot_path(name)));

        // What the picture must show: the theme's panel colour in the margin, each header
        // figure painted in its P&L colour, and the rows' names and prices in theirs.
        const ThemeColors& t = current_theme();
        const QColor background(t.panel);
        // The point is in the middle of the top margin, 4 px down in a strip of 8, where no child
        // widget covers the background.
        QVERIFY2(test::near_colour(image.pixelColor(panel.width() / 2, 4), background),
                 qPrintable(test::colour_text(image.pixelColor(panel.width() / 2, 4))));
        const auto painted_in = [&image, &background](const QRect& area, const QColor& colour) {
#ifdef _WIN32
            return test::thin_text_pixels_in(image, area, colour, background);
#endif
            // A strong, bright colour is recognised by its hue. Greys and near-greys have no
            // useful hue, so for them the colour itself is compared.
            return colour.hsvSaturationF() > 0.35 && colour.valueF() > 0.5
                       ? test::hue_pixels_in(image, area, colour)
                       : test::colour_pixels_in(image, area, colour);
        };
        for (const auto& [label, value] :
             {std::pair{panel.position_pnl_label(), s.position_pnl}, std::pair{panel.today_pnl_label(), s.today_pnl}}) {
            const QRect area = test::rect_in(label, &panel);
            // The colour is derived from the true total even in privacy mode, as hiding replaces
            // the text with "****" but keeps its colour.
            QVERIFY2(painted_in(area, QColor(pnl_color(value))) >= 10, qPrintable(label->text()));
        }
        if (rows == 0) {
            QPushButton* hint = panel.empty_hint_button();
            QVERIFY(test::text_ink_in(image, test::rect_in(hint, &panel)) >= 30);
            // With no rows there are no cells to look at, and the cell checks below would work on
            // null items.
            return;
        }
        QTableWidget* table = panel.table();
        const QPoint viewport = test::rect_in(table->viewport(), &panel).topLeft();
        // visualRect() counts from the viewport's corner, so the rectangle is moved by the
        // viewport's place in the panel to match the picture's coordinates.
        const auto cell = [&](int row, int column) {
            return table->visualRect(table->model()->index(row, column)).translated(viewport);
        };
        QVERIFY(painted_in(cell(0, 0), QColor(t.text)) >= 10);
        // The item's colour is checked first and the painted pixels after it, which tells a wrong
        // colour choice from a text that was not painted. Row 0 rises and row 1 falls in
        // snapshot_with_rows.
        QCOMPARE(table->item(0, 1)->foreground().color(), QColor(up_color()));
        QVERIFY(test::hue_pixels_in(image, cell(0, 1), QColor(up_color())) >= 10);
        QCOMPARE(table->item(1, 1)->foreground().color(), QColor(down_color()));
        QVERIFY(test::hue_pixels_in(image, cell(1, 1), QColor(down_color())) >= 10);
        QVERIFY(test::text_ink_in(image, test::rect_in(table->cellWidget(0, 5), &panel)) >= 30);
    }
};

// Supplies main() with an application object and runs the slots in the order they are declared.
// The include after it is needed because a class with Q_OBJECT in a .cpp file has its generated
// meta-object code compiled in here.
QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
