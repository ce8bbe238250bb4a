/*
 * Drives a FloatingBall the way a user and the desktop would, and checks its figure, colours,
 * shape, position and signals. Most tests build their own ball, feed it a profit or loss with
 * update_pnl or hand it synthetic mouse and hover events, then read the result from its accessors,
 * its label or a signal spy. Theme, privacy mode and the pointer are shared by the whole process,
 * so cleanup and the tests themselves put them back. Changing the theme or privacy mode is a
 * two-step affair here: set the shared state, then tell the ball to apply it. The last test
 * renders the ball in both themes and samples pixels of the picture.
 */
#include "ui/shell/floating_ball.h"
#include "platform/window_system.h"
#include "picture.h"
#include "test_env.h"
#include "ui/common/styles.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace zorvane;

namespace {

// Creates the directory with any missing parents first, because saving an image does not create
// directories. A directory that already exists is no error.
QString screenshot_path(const QString& name)
{
    const QString dir = zorvane::test::screenshot_dir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// Delivers the event synchronously, so the ball has handled it by the time this returns and the
// checks can follow at once. The real pointer does not move. Callers give global points, and the
// local one is worked out from where the ball stands now, so it stays right while a drag moves the
// window: global (150, 150) on a ball at (112, 112) is local (38, 38).
void send_mouse(QWidget* widget, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
                Qt::MouseButtons buttons)
{
    const QPointF local = QPointF(global - widget->frameGeometry().topLeft());
    QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Enters at local (10, 10) and leaves the real pointer where it is, so hover can be tested on a
// ball that was not even shown.
void send_enter(QWidget* widget)
{
    QEnterEvent event(QPointF(10, 10), QPointF(10, 10), QPointF(widget->mapToGlobal(QPoint(10, 10))));
    QApplication::sendEvent(widget, &event);
}

void send_leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// The screen's area without the space the desktop reserves for panels. It need not start at (0,
// 0), which is why the tests add area.left() and area.top() instead of assuming zero.
QRect available_area(QWidget* widget)
{
    return widget->screen()->availableGeometry();
}

// Inclusive right and bottom edges, as the snapping rule counts them.
int right_of(const QRect& area)
{
    return area.left() + area.width() - 1;
}
// The vertical twin of right_of: an area with top 0 and height 1080 gives 1079, the last row that
// still belongs to it.
int bottom_of(const QRect& area)
{
    return area.top() + area.height() - 1;
}

}  // namespace

// QtTest runs the private slots in the order they are declared and pairs a slot with the one of
// the same name ending in _data, running it once per row. A new test that changes shared state
// beyond what cleanup resets must restore that state itself.
class TestFloatingBall : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test. A pointer resting where a ball appears would bring real
    // enter and leave events in among the synthetic ones.
    void initTestCase()
    {
        // Keep the real pointer away from the balls under test.
        QCursor::setPos(1, 1);
    }

    // Runs after each test and each data row, also when a check failed and returned early. Tests
    // that compare with DARK rely on it, since theme and privacy mode would otherwise leak from
    // one test into the next.
    void cleanup()
    {
        set_amounts_hidden(false);
        set_theme(QStringLiteral("dark"));
        apply_application_theme();
    }

    void window_setup()
    {
        FloatingBall ball;
        QCOMPARE(ball.objectName(), QStringLiteral("FloatingBall"));
        QCOMPARE(ball.size(), QSize(76, 76));
        QVERIFY(ball.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(ball.windowFlags() & Qt::WindowStaysOnTopHint);
        // Qt's window types share bits, so testing with & Qt::Tool alone would also succeed for a
        // plain window or a dialog. Masking out the type and comparing it whole is what proves it
        // is a tool window.
        QCOMPARE(ball.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(ball.testAttribute(Qt::WA_TranslucentBackground));
        // Before the first update_pnl the ball shows a dash and takes its text and ring colours
        // from the theme, not from profit or loss.
        QCOMPARE(ball.text(), QStringLiteral("—"));
        QCOMPARE(ball.text_color(), QColor(DARK.text));
        QCOMPARE(ball.border_color(), QColor(DARK.border));
        QCOMPARE(ball.fill_color(), DARK.ball_fill.color());
        auto* label = ball.findChild<QLabel*>();
        QVERIFY(label);
        // Bold 12 px in the theme's text colour, on no background of its own.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(QStringLiteral("#F5F5F5")));
        QCOMPARE(label->font().pixelSize(), 12);
        QCOMPARE(label->font().weight(), QFont::Bold);
        QVERIFY(!label->autoFillBackground());
    }

    // Without a compositing manager the ball is cut round by a shape mask, so no black
    // corners show; once one runs the mask goes and the antialiased edge shows instead.
    void round_mask_only_without_a_compositor()
    {
        // The query returns an optional, and the two conditions make sure it holds a value before
        // the next check dereferences it.
        if (QGuiApplication::platformName() != u"xcb" || !x11_compositing_manager_running().has_value())
            QSKIP("needs an X display");
        if (*x11_compositing_manager_running())
            QSKIP("a compositing manager already runs on this display");
        FloatingBall ball;
        ball.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ball));
        QVERIFY(ball.has_round_mask());
        const QRegion mask = ball.mask();
        // The ball's centre is (38, 38) and its radius 38. The point (38, 2) is 36 px away and so
        // inside the circle, while (2, 2) is about 51 px away and (73, 73) about 49, both in the
        // corners that must be cut off.
        QVERIFY(mask.contains(QPoint(38, 38)));
        QVERIFY(mask.contains(QPoint(38, 2)));
        QVERIFY(!mask.contains(QPoint(2, 2)));
        QVERIFY(!mask.contains(QPoint(73, 73)));
        QVERIFY(!mask.contains(QPoint(73, 2)));

        // The checks above have already run at this point, so a skip here gives up only the second
        // half of the test.
        if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            QSKIP("xcompmgr is missing: the compositing half is not checked");
        QProcess compositor;
        compositor.start(QStringLiteral("xcompmgr"), {});
        QVERIFY(compositor.waitForStarted());
        // A failing QVERIFY returns from the function at once. The guard then still stops the
        // compositor, first politely and after 3 seconds by force, so that it does not keep
        // running under the tests that follow.
        auto stop = qScopeGuard([&compositor] {
            compositor.terminate();
            if (!compositor.waitForFinished(3000))
                compositor.kill();
            compositor.waitForFinished(1000);
        });
        // A started process is not yet the compositing manager, so this polls until the display
        // reports one. An unknown answer counts as "not running" here and as "running" in the
        // opposite wait below, so neither wait can pass on an unknown.
        QTRY_VERIFY(x11_compositing_manager_running().value_or(false));
        // The ball notices by itself within its check interval.
        QTRY_VERIFY_WITH_TIMEOUT(!ball.has_round_mask(), FloatingBall::SHAPE_CHECK_MS + 2000);
        QVERIFY(ball.mask().isEmpty());
        // The test now stops the compositor itself to see the mask return, so the guard must not
        // do it a second time.
        stop.dismiss();
        compositor.terminate();
        QVERIFY(compositor.waitForFinished(3000));
        QTRY_VERIFY(!x11_compositing_manager_running().value_or(true));
        // Asks for the shape check directly instead of waiting for the ball's next interval. The
        // timed path was already covered when the mask went away.
        ball._update_shape();
        QVERIFY(ball.has_round_mask());
    }

    // From 10000 on, in either direction, the amount is divided by 10000 and marked with 万:
    // 12345.67 becomes 1.234567 and shows as "+1.23万", while 9999.99 is still written out. The
    // sign and colour follow the value, not the rounded text, so -0.001 reads "-0.00" in the loss
    // colour. Only a true zero has no sign and the flat colour. The values in a row must keep the
    // order and types of the columns.
    void figures_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        QTest::newRow("zero") << 0.0 << "0.00" << COLOR_FLAT;
        QTest::newRow("small gain") << 12.5 << "+12.50" << up_color();
        QTest::newRow("just below 10000") << 9999.99 << "+9999.99" << up_color();
        QTest::newRow("10000") << 10000.0 << "+1.00万" << up_color();
        QTest::newRow("-10000") << -10000.0 << "-1.00万" << down_color();
        QTest::newRow("12345.67") << 12345.67 << "+1.23万" << up_color();
        QTest::newRow("-25000") << -25000.0 << "-2.50万" << down_color();
        QTest::newRow("-9999.99") << -9999.99 << "-9999.99" << down_color();
        QTest::newRow("tiny loss") << -0.001 << "-0.00" << down_color();
        // Too wide for one line even in the smallest size: "万" goes below the figure.
        QTest::newRow("-22 million") << -22000700.0 << "-2200.07万" << down_color();
        QTest::newRow("+123 million") << 123456789.0 << "+12345.68万" << up_color();
    }

    void figures()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QFETCH(QString, color);
        FloatingBall ball;
        ball.update_pnl(value);
        QCOMPARE(ball.text(), text);
        QCOMPARE(ball.text_color(), QColor(color));
        QCOMPARE(ball.border_color(), QColor(color));
        QCOMPARE(ball.pnl_value(), value);
        auto* label = ball.findChild<QLabel*>();
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(color));
        QCOMPARE(label->font().pixelSize(), ball.font_px());
        QCOMPARE(label->font().weight(), QFont::Bold);
        // The figure stays whole inside the ring: 12 px unless the font is too wide for it.
        // A figure that even the smallest size cannot hold on one line keeps its digits
        // on the first line and "万" on the second.
        QFont font = QApplication::font(label);
        font.setWeight(QFont::Bold);
        font.setPixelSize(9);
        // Leaves 8 px on either side for the ring and some air: with the 76 px ball, 60 px for the
        // text.
        const int room = FloatingBall::SIZE - 16;
        // Measured at 9 px, the smallest size. A text that does not fit even then is expected to
        // wrap, so its last character is dropped and only the first line is measured: "-2200.07万"
        // is checked as "-2200.07".
        const QString line = QFontMetrics(font).horizontalAdvance(text) <= room ? text : text.chopped(1);
        font.setPixelSize(ball.font_px());
        QVERIFY(QFontMetrics(font).horizontalAdvance(line) <= room);
        font.setPixelSize(ball.font_px() + 1);
        // Together with the check above, this proves the size is the largest one that fits: one
        // pixel more would overflow, unless the ball is already at its 12 px ceiling. A needlessly
        // small font fails here.
        QVERIFY(ball.font_px() == 12 || QFontMetrics(font).horizontalAdvance(line) > room);
        // Texts of up to six characters, such as "+12.50" or "-2.50万", have to keep the full size.
        if (text.size() <= 6)
            QCOMPARE(ball.font_px(), 12);
        // Every line the label lays out is shown, none cut at the top or the bottom.
        ball.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ball));
        // Checked only once the window is exposed, when the layout has given the label its final
        // size. A figure on two lines needs more height than one on a single line, and the message
        // reports both heights.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 px tall, the text needs %2")
                                .arg(label->height())
                                .arg(label->heightForWidth(label->width()))));
    }

    // In privacy mode the ball shows the account's change today in percent instead of the
    // amount, in the amount's colour; switching back shows the amount again.
    void privacy_mode_shows_the_percentage_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("known_pct");  // NaN: not known
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("color");
        // Percentages are rounded to two decimals with the same sign rule as amounts: 1.2345 gives
        // "+1.23%", and zero gives "0.00%" without a sign.
        QTest::newRow("gain") << 1234.56 << 1.2345 << "+1.23%"
                              << "+1234.56" << up_color();
        QTest::newRow("loss in 万") << -25000.0 << -12.5 << "-12.50%"
                                    << "-2.50万" << down_color();
        QTest::newRow("flat") << 0.0 << 0.0 << "0.00%"
                              << "0.00" << COLOR_FLAT;
        // Without a known percentage the private text is a dash, yet the ball keeps the gain
        // colour that belongs to the amount of 80.
        QTest::newRow("no value yesterday") << 80.0 << qQNaN() << "—"
                                            << "+80.00" << up_color();
    }

    void privacy_mode_shows_the_percentage()
    {
        QFETCH(double, value);
        QFETCH(double, known_pct);
        // The table marks an unknown percentage as NaN, and update_pnl takes an empty optional for
        // it, so the one is turned into the other here.
        const std::optional<double> pct = qIsNaN(known_pct) ? std::nullopt : std::optional<double>(known_pct);
        QFETCH(QString, hidden);
        QFETCH(QString, shown);
        QFETCH(QString, color);
        FloatingBall ball;
        ball.update_pnl(value, pct);
        QCOMPARE(ball.text(), shown);
        // The switch is shared state, and apply_privacy_mode makes the ball redraw its text from
        // the figures it already holds. No new update_pnl is needed in either direction.
        set_amounts_hidden(true);
        ball.apply_privacy_mode();
        QCOMPARE(ball.text(), hidden);
        QCOMPARE(ball.text_color(), QColor(color));
        QCOMPARE(ball.border_color(), QColor(color));
        // A fresh figure that arrives while amounts are hidden must not bring the amount back.
        ball.update_pnl(value, pct);
        QCOMPARE(ball.text(), hidden);
        set_amounts_hidden(false);
        ball.apply_privacy_mode();
        QCOMPARE(ball.text(), shown);
    }

    // With no figure yet there is no percentage to show, so turning privacy mode on keeps the dash
    // and the theme's text colour.
    void privacy_mode_before_the_first_figure()
    {
        FloatingBall ball;
        set_amounts_hidden(true);
        ball.apply_privacy_mode();
        QCOMPARE(ball.text(), QStringLiteral("—"));
        QCOMPARE(ball.text_color(), QColor(DARK.text));
    }

    void theme_change_keeps_a_pnl_colour()
    {
        FloatingBall zero;
        zero.update_pnl(0.0);
        FloatingBall gain;
        gain.update_pnl(321.0);
        // The figures were set under the dark theme, so what follows shows how apply_theme
        // recolours a ball that already has one. The application's theme is switched first, then
        // each ball.
        set_theme(QStringLiteral("light"));
        apply_application_theme();
        zero.apply_theme();
        gain.apply_theme();
        // At zero the ball takes the theme's own text and ring colours...
        QCOMPARE(zero.text(), QStringLiteral("0.00"));
        QCOMPARE(zero.text_color(), QColor(LIGHT.text));
        QCOMPARE(zero.border_color(), QColor(LIGHT.border));
        QCOMPARE(zero.fill_color(), LIGHT.ball_fill.color());
        // ...any other figure keeps its red or green.
        QCOMPARE(gain.text_color(), QColor(up_color()));
        QCOMPARE(gain.border_color(), QColor(up_color()));
        QCOMPARE(gain.fill_color(), LIGHT.ball_fill.color());
        // What the labels paint with, after the application palette changed under them.
        QCOMPARE(zero.findChild<QLabel*>()->palette().color(QPalette::WindowText), QColor(LIGHT.text));
        QCOMPARE(gain.findChild<QLabel*>()->palette().color(QPalette::WindowText), QColor(up_color()));
    }

    void snapping_data()
    {
        // Positions relative to the available area: "L"/"T" count from the left/top edge,
        // "R"/"B" give the rule's own measure R - (x + w) (so -1 is flush), "M" the middle.
        QTest::addColumn<QString>("x_ref");
        QTest::addColumn<int>("x_off");
        QTest::addColumn<QString>("y_ref");
        QTest::addColumn<int>("y_off");
        QTest::addColumn<QString>("want_x_ref");
        QTest::addColumn<int>("want_x_off");
        QTest::addColumn<QString>("want_y_ref");
        QTest::addColumn<int>("want_y_off");
        // These rows pin the limit: at 24 px the ball still snaps to the edge, at 25 px it stays
        // put.
        QTest::newRow("20 px from the left") << "L" << 20 << "M" << 0 << "L" << 0 << "M" << 0;
        QTest::newRow("24 px from the left") << "L" << 24 << "M" << 0 << "L" << 0 << "M" << 0;
        QTest::newRow("25 px from the left") << "L" << 25 << "M" << 0 << "L" << 25 << "M" << 0;
        QTest::newRow("30 px from the left") << "L" << 30 << "M" << 0 << "L" << 30 << "M" << 0;
        // With an area of columns 0 to 1919, "R" 20 puts the 76 px ball at x = 1919 - 76 - 20 =
        // 1823. Snapped to "R" -1 it stands at 1844 and covers 1844 to 1919, flush with the edge.
        QTest::newRow("near the right") << "R" << 20 << "M" << 0 << "R" << -1 << "M" << 0;
        QTest::newRow("not near the right") << "R" << 25 << "M" << 0 << "R" << 25 << "M" << 0;
        QTest::newRow("near the top") << "M" << 0 << "T" << 10 << "M" << 0 << "T" << 0;
        QTest::newRow("bottom-right corner") << "R" << 10 << "B" << 10 << "R" << -1 << "B" << -1;
        QTest::newRow("top-left corner") << "L" << 3 << "T" << 3 << "L" << 0 << "T" << 0;
        // A ball that sticks out is brought back whatever the distance; the 24 px limit applies
        // only on the inside. The row "far above" starts 500 px outside.
        QTest::newRow("partly outside left") << "L" << -30 << "M" << 0 << "L" << 0 << "M" << 0;
        QTest::newRow("partly outside right") << "R" << -40 << "M" << 0 << "R" << -1 << "M" << 0;
        QTest::newRow("partly outside bottom") << "M" << 0 << "B" << -50 << "M" << 0 << "B" << -1;
        QTest::newRow("far above") << "M" << 0 << "T" << -500 << "M" << 0 << "T" << 0;
        QTest::newRow("middle stays") << "M" << 0 << "M" << 0 << "M" << 0 << "M" << 0;
    }

    // Start and expected positions go through the same two lambdas, so the rows hold for any
    // screen size and panel layout. The ball is never shown, so no window manager can shift it
    // between the move and the snap.
    void snapping()
    {
        QFETCH(QString, x_ref);
        QFETCH(int, x_off);
        QFETCH(QString, y_ref);
        QFETCH(int, y_off);
        QFETCH(QString, want_x_ref);
        QFETCH(int, want_x_off);
        QFETCH(QString, want_y_ref);
        QFETCH(int, want_y_off);
        FloatingBall ball;
        const QRect area = available_area(&ball);
        const int w = FloatingBall::SIZE;
        const auto x_at = [&](const QString& ref, int off) {
            if (ref == u"L")
                return area.left() + off;
            if (ref == u"R")
                return right_of(area) - w - off;
            return area.center().x();
        };
        const auto y_at = [&](const QString& ref, int off) {
            if (ref == u"T")
                return area.top() + off;
            if (ref == u"B")
                return bottom_of(area) - w - off;
            return area.center().y();
        };
        ball.move(x_at(x_ref, x_off), y_at(y_ref, y_off));
        ball._snap_to_edge();
        QCOMPARE(ball.pos(), QPoint(x_at(want_x_ref, want_x_off), y_at(want_y_ref, want_y_off)));
        QVERIFY(area.contains(ball.frameGeometry()));
    }

    void drag_needs_more_than_four_pixels()
    {
        FloatingBall ball;
        const QRect area = available_area(&ball);
        ball.move(area.center() - QPoint(38, 38));
        ball.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ball));
        // A window manager may first report the window at its frame's corner; the ball
        // sets that right once the window has settled.
        QTRY_COMPARE(ball.pos(), area.center() - QPoint(38, 38));
        // The spy is set up only after the position has settled, so that moves made by the window
        // manager are not counted as drag steps.
        QSignalSpy moved(&ball, &FloatingBall::moved);
        const QPoint start = ball.pos();
        const QPoint press = start + QPoint(38, 38);

        send_mouse(&ball, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        send_mouse(&ball, QEvent::MouseMove, press + QPoint(2, 2), Qt::NoButton, Qt::LeftButton);
        // Travel counts as horizontal plus vertical distance from the press: 2 + 2 = 4 is not yet
        // a drag, while 3 + 2 = 5 in the next step is.
        QVERIFY(!ball.is_dragging());
        QCOMPARE(moved.count(), 0);
        QCOMPARE(ball.pos(), start);

        send_mouse(&ball, QEvent::MouseMove, press + QPoint(3, 2), Qt::NoButton, Qt::LeftButton);
        QVERIFY(ball.is_dragging());
        QCOMPARE(moved.count(), 1);
        // The ball takes over the whole distance from the press, without losing the pixels spent
        // on reaching the threshold.
        QCOMPARE(ball.pos(), start + QPoint(3, 2));
        // Once dragging, even a step back inside the threshold moves the ball.
        send_mouse(&ball, QEvent::MouseMove, press + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(ball.pos(), start + QPoint(1, 0));
        QCOMPARE(moved.count(), 2);

        send_mouse(&ball, QEvent::MouseButtonRelease, press + QPoint(1, 0), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!ball.is_dragging());
        // The signal comes on release even though the ball stands far from the edges and the snap
        // leaves it where it was.
        QCOMPARE(moved.count(), 3);  // once more after the snap
        QCOMPARE(ball.pos(), start + QPoint(1, 0));

        // A press and release without travel does nothing at all.
        send_mouse(&ball, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        send_mouse(&ball, QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(moved.count(), 3);
    }

    void release_near_an_edge_snaps()
    {
        FloatingBall ball;
        const QRect area = available_area(&ball);
        ball.move(area.center() - QPoint(38, 38));
        ball.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ball));
        // A window manager may first report the window at its frame's corner; the ball
        // sets that right once the window has settled.
        QTRY_COMPARE(ball.pos(), area.center() - QPoint(38, 38));
        QSignalSpy moved(&ball, &FloatingBall::moved);
        // The end of a drag is announced once, with the ball already in its snapped place.
        QList<QPoint> finished_at;
        // Records the position at the moment of the signal, not afterwards. If the ball announced
        // the end before snapping, the list would hold the unsnapped place and the comparison
        // below would fail.
        connect(&ball, &FloatingBall::drag_finished, &ball, [&] { finished_at << ball.pos(); });
        const QPoint press = ball.pos() + QPoint(38, 38);
        // Drag the ball so that it stands 20 px from the left edge of the area.
        const QPoint target = press + QPoint(area.left() + 20 - ball.x(), 0);
        send_mouse(&ball, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        send_mouse(&ball, QEvent::MouseMove, target - QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        send_mouse(&ball, QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton);
        // At 20 px the ball is already within snapping range but stays under the pointer, as
        // snapping waits for the release.
        QCOMPARE(ball.x(), area.left() + 20);
        QVERIFY(finished_at.isEmpty());
        send_mouse(&ball, QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(ball.x(), area.left());
        // Two moves and the snap on release.
        QCOMPARE(moved.count(), 3);
        QCOMPARE(finished_at, QList<QPoint>{ball.pos()});

        // A click without travel, or with the other button, ends no drag.
        const QPoint at = ball.pos() + QPoint(38, 38);
        send_mouse(&ball, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send_mouse(&ball, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        send_mouse(&ball, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        send_mouse(&ball, QEvent::MouseMove, at + QPoint(40, 0), Qt::NoButton, Qt::RightButton);
        send_mouse(&ball, QEvent::MouseButtonRelease, at + QPoint(40, 0), Qt::RightButton, Qt::NoButton);
        QCOMPARE(finished_at.size(), 1);
    }

    // The 40 px of travel is far beyond the drag threshold, so only the button can be what keeps
    // the ball still and silent.
    void right_button_does_not_drag()
    {
        FloatingBall ball;
        ball.move(available_area(&ball).center());
        QSignalSpy moved(&ball, &FloatingBall::moved);
        const QPoint start = ball.pos();
        const QPoint press = start + QPoint(30, 30);
        send_mouse(&ball, QEvent::MouseButtonPress, press, Qt::RightButton, Qt::RightButton);
        send_mouse(&ball, QEvent::MouseMove, press + QPoint(40, 0), Qt::NoButton, Qt::RightButton);
        send_mouse(&ball, QEvent::MouseButtonRelease, press + QPoint(40, 0), Qt::RightButton, Qt::NoButton);
        QCOMPARE(ball.pos(), start);
        QCOMPARE(moved.count(), 0);
    }

    void double_click()
    {
        FloatingBall ball;
        ball.move(available_area(&ball).center());
        QSignalSpy clicked(&ball, &FloatingBall::double_clicked);
        const QPoint at = ball.pos() + QPoint(38, 38);
        send_mouse(&ball, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send_mouse(&ball, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        // Qt delivers the second press of a double click as this event in place of an ordinary
        // press. The signal is expected right away, without waiting for the release.
        send_mouse(&ball, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // The second press of a double click can start a drag of its own.
        send_mouse(&ball, QEvent::MouseMove, at + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
        QVERIFY(ball.is_dragging());
        // While a drag runs, a double click is not one.
        send_mouse(&ball, QEvent::MouseButtonDblClick, at + QPoint(10, 0), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        send_mouse(&ball, QEvent::MouseButtonRelease, at + QPoint(10, 0), Qt::LeftButton, Qt::NoButton);
    }

    // Entering is announced at once, leaving only when the single-shot timer runs out. The 60 ms
    // wait ends well inside the delay, and the last 250 ms are longer than a full interval, so a
    // timer that fired again would be caught.
    void hover_left_waits_180_ms()
    {
        FloatingBall ball;
        QSignalSpy entered(&ball, &FloatingBall::hover_entered);
        QSignalSpy left(&ball, &FloatingBall::hover_left);
        QCOMPARE(ball.leave_timer()->interval(), 180);
        QVERIFY(ball.leave_timer()->isSingleShot());

        send_enter(&ball);
        QCOMPARE(entered.count(), 1);
        send_leave(&ball);
        QVERIFY(ball.leave_timer()->isActive());
        QTest::qWait(60);
        QCOMPARE(left.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(left.count(), 1, 2000);
        QTest::qWait(250);
        QCOMPARE(left.count(), 1);
    }

    // Coming back within the delay stops the timer, and the 400 ms wait is more than double the
    // 180 ms after which hover_left would have come. hover_entered is sent again all the same, so
    // a receiver can get two in a row with no hover_left between them.
    void reentry_cancels_hover_left()
    {
        FloatingBall ball;
        QSignalSpy entered(&ball, &FloatingBall::hover_entered);
        QSignalSpy left(&ball, &FloatingBall::hover_left);
        send_enter(&ball);
        send_leave(&ball);
        QTest::qWait(50);
        send_enter(&ball);
        QVERIFY(!ball.leave_timer()->isActive());
        QTest::qWait(400);
        QCOMPARE(entered.count(), 2);
        QCOMPARE(left.count(), 0);
    }

    void cursor_over_ball_uses_the_square()
    {
        FloatingBall ball;
        ball.move(available_area(&ball).center());
        ball.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ball));
        const QPoint origin = ball.mapToGlobal(QPoint(0, 0));
        QCursor::setPos(origin + QPoint(38, 38));
        // Polled because the real pointer is moved here, and the display may take a moment to
        // report its new place.
        QTRY_VERIFY(ball.cursor_over_ball());
        // The corner of the square lies outside the circle but counts.
        QCursor::setPos(origin + QPoint(75, 75));
        QTRY_VERIFY(ball.cursor_over_ball());
        // The square spans columns 0 to 75, so x = 76 is the first one outside it.
        QCursor::setPos(origin + QPoint(76, 30));
        QTRY_VERIFY(!ball.cursor_over_ball());
        // initTestCase moved the pointer away only once, so it has to be moved away again for the
        // tests that follow.
        QCursor::setPos(1, 1);
    }

    void screenshots()
    {
        const struct {
            const char* theme;
            double value;
            const char* name;
        } shots[] = {
            {"dark", 0.0, "ball_dark_zero"},          {"dark", 1234.56, "ball_dark_positive"},
            {"dark", -567.8, "ball_dark_negative"},   {"dark", 12345.67, "ball_dark_wan"},
            {"light", 0.0, "ball_light_zero"},        {"light", 1234.56, "ball_light_positive"},
            {"light", -567.8, "ball_light_negative"}, {"light", -25000.0, "ball_light_wan"},
        };
        // Takes the eight shots twice, with amounts shown and hidden. The private ones get their
        // own file names, so they do not overwrite the others.
        for (const bool hidden : {false, true}) {
            set_amounts_hidden(hidden);
            for (const auto& shot : shots) {
                set_theme(QString::fromLatin1(shot.theme));
                apply_application_theme();
                FloatingBall ball;
                // Has to come before update_pnl. Applied after a zero figure, it would replace the
                // flat colour with the theme's own, and the ring below is compared with the colour
                // of the value.
                ball.apply_theme();
                // Derives a plausible percentage from the amount for the private pictures: 1234.56
                // / 1500 is about 0.82.
                ball.update_pnl(shot.value, shot.value / 1500.0);
                ball.move(100, 100);
                ball.show();
                QVERIFY(QTest::qWaitForWindowExposed(&ball));
                const QString name = QString::fromLatin1(shot.name) + (hidden ? QStringLiteral("_private") : QString());
                const QImage image = test::picture_of(ball);
                // Saved before the checks, so the picture is there to look at when one of them
                // fails.
                QVERIFY(image.save(screenshot_path(name)));

                // What the picture must show: nothing outside the circle, the ring on its
                // top edge in the figure's P&L colour (grey at zero), the theme's fill
                // inside, and the figure painted across the middle in the ring's colour.
                const ThemeColors& t = current_theme();
                const QColor ring(pnl_color(shot.value));
                QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
                QVERIFY2(test::near_colour(image.pixelColor(38, 2), ring, 12),
                         qPrintable(name + u' ' + test::colour_text(image.pixelColor(38, 2))));
                // This point lies between the ring and the figure, so neither of them covers the
                // fill. It may be slightly see-through, hence a lower limit on alpha instead of
                // full opacity.
                const QColor fill = image.pixelColor(38, 12);
                QVERIFY2(fill.alpha() >= 200 && test::near_colour(fill, t.ball_fill.color(), 10),
                         qPrintable(name + u' ' + test::colour_text(fill)));
                // The 60 px wide text area, 8 px in from both sides and centred on the ball's
                // height.
                const QRect figure(8, 26, 60, 24);
                // The flat grey has no hue to look for, so at zero the pixels are matched by
                // closeness to the colour. Gains and losses are matched by hue.
                const int painted = shot.value == 0.0 ? test::colour_pixels_in(image, figure, ring, 40)
                                                      : test::hue_pixels_in(image, figure, ring);
                QVERIFY2(painted >= 20, qPrintable(name + QStringLiteral(": %1 px").arg(painted)));
            }
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included after it
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestFloatingBall)
#include "tst_floating_ball.moc"
