/*
 * Checks how MinuteChartCanvas turns minute bars into a scaled plot, time ticks, coloured markers
 * and a hover tip. The static functions are tested as plain calculations against numbers worked
 * out by hand; the rest runs on a real canvas of SIZE. On the canvas the order matters: set_data
 * first, then grab() to make it paint, and only then are markers() read or mouse moves sent,
 * because hovering looks up the painted markers. Each test with a `_data` partner runs once per
 * row of that table.
 */
#include "ui/chart_canvas.h"
#include "test_env.h"
#include "ui/styles.h"

#include <QMouseEvent>
#include <QTime>
#include <QtTest>

using namespace zorvane;
using Marker = MinuteChartCanvas::Marker;
using TimeTick = MinuteChartCanvas::TimeTick;


namespace {

// One bar per minute from `from` to `to` (HH:MM, inclusive), prices from `price(i)`.
QList<MinuteBar> minutes(const QString& from, const QString& to, const std::function<double(int)>& price)
{
    QList<MinuteBar> bars;
    const QTime end = QTime::fromString(to, QStringLiteral("HH:mm"));
    int i = 0;
    // Both ends are included, so 09:30 to 11:30 gives 121 bars, and a `from` later than `to` gives
    // an empty list. `to` has to lie before 23:59, because addSecs wraps round at midnight and the
    // loop condition would hold again.
    for (QTime t = QTime::fromString(from, QStringLiteral("HH:mm")); t <= end; t = t.addSecs(60), ++i) {
        const double p = price(i);
        bars.append(MinuteBar(t.toString(QStringLiteral("HH:mm")), p, p));
    }
    return bars;
}

QList<MinuteBar> flat(const QString& from, const QString& to, double price = 10.0)
{
    return minutes(from, to, [price](int) { return price; });
}

// A whole trading day: the call auction, the morning and the afternoon session.
QList<MinuteBar> full_day()
{
    // The three blocks hold 11, 121 and 120 bars, so the auction has indices 0 to 10, the morning
    // 11 to 131 and the afternoon 132 to 251. The gaps between the blocks matter: no bar exists
    // for 09:26 to 09:29 or for 11:31 to 13:00.
    return flat(QStringLiteral("09:15"), QStringLiteral("09:25")) + flat(QStringLiteral("09:30"), QStringLiteral("11:30")) +
           flat(QStringLiteral("13:01"), QStringLiteral("15:00"));
}

// Writes each tick as "time@bar index", for example "09:30@11", so that a failed comparison of two
// string lists shows at once which tick moved.
QStringList describe(const QList<TimeTick>& ticks)
{
    QStringList out;
    for (const TimeTick& t : ticks)
        out << QStringLiteral("%1@%2").arg(t.tick).arg(t.index);
    return out;
}

// The percentage and the colour are fixed fillers: the hit test and the tip placement are checked
// by position and tick alone.
Marker marker_at(double x, double y, const QString& tick)
{
    return Marker{x, y, 0.0, tick, COLOR_FLAT};
}

void move_mouse(QWidget* w, const QPointF& pos)
{
    // Qt passes on a move without pressed buttons only to a widget that has mouse tracking on, so
    // the hover tests also rely on the canvas enabling it. sendEvent delivers before it returns,
    // which lets callers check the result on the next line, and it does not take ownership, so the
    // event can live on the stack. The real pointer stays where it is.
    QMouseEvent event(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

const QSize SIZE(600, 300);  // plot: x 48..589 (width 542), y 6..279 (height 274)

}  // namespace

// Qt Test finds the tests by their being private slots. A slot named like a test plus `_data` is
// not run as a test itself but fills the table that QFETCH reads from, so the column names in both
// must match exactly.
class TestChartCanvas : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so a row that switched to the light
    // theme cannot colour the ones after it.
    void init() { set_theme(QStringLiteral("dark")); }

    void geometry()
    {
        const QRect plot = MinuteChartCanvas::plot_rect(SIZE);
        QCOMPARE(plot, QRect(48, 6, 542, 274));
        QCOMPARE(plot.bottom(), 279);

        const QList<MinuteBar> bars = minutes(QStringLiteral("09:30"), QStringLiteral("09:34"),
                                              [](int i) { return 10.0 + i; });  // 10 .. 14
        const auto f = MinuteChartCanvas::frame_for(SIZE, bars, 12.0);
        QCOMPARE(f.count, 5);
        // The first bar sits on the plot's left edge and the last a full width further, at 590.
        // That is one more than plot.right(), because QRect counts its right edge as left + width
        // - 1. Bar i of n lies at 48 + 542 * i / (n - 1), so the middle one of five is at 48 +
        // 271.
        QCOMPARE(f.x(0), 48.0);
        QCOMPARE(f.x(4), 48.0 + 542.0);
        QCOMPARE(f.x(2), 48.0 + 271.0);
        QCOMPARE(f.max_p, 14.0);
        QCOMPARE(f.min_p, 10.0);
        // The padding is 8 % of the price span on either side: the span is 14 - 10 = 4, so 0.32.
        // The previous close of 12 lies inside the day's range and does not widen it.
        QCOMPARE(f.lo, 10.0 - 0.32);
        QCOMPARE(f.hi, 14.0 + 0.32);
        // Prices grow upwards from the plot's bottom row, 279, over the full height of 274. The
        // highest value therefore lands on 5, one pixel above the plot's first row at 6.
        QCOMPARE(f.y(f.lo), 279.0);
        QCOMPARE(f.y(f.hi), 279.0 - 274.0);

        // A single bar sits at the plot's left edge.
        const auto one = MinuteChartCanvas::frame_for(SIZE, flat(QStringLiteral("09:30"), QStringLiteral("09:30")), 0);
        // With one bar there are no steps between bars to divide the width by, so this case must
        // not go through the usual n - 1 division.
        QCOMPARE(one.x(0), 48.0);
    }

    void value_range_data()
    {
        QTest::addColumn<QList<double>>("prices");
        QTest::addColumn<double>("prev_close");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        // Flat day, close unknown: one yuan of room before the 8 % padding.
        QTest::newRow("flat, no close") << QList<double>{10, 10, 10} << 0.0 << 10.0 - 0.08 << 11.0 + 0.08;
        // A known close takes part in the range like a price. Here it lifts the top from 9.5 to
        // 10, so the span is 1 and the padding 0.08; in the next row it lowers the bottom to 8,
        // giving a span of 4 and a padding of 0.32.
        QTest::newRow("close above the day") << QList<double>{9, 9.5} << 10.0 << 9.0 - 0.08 << 10.0 + 0.08;
        QTest::newRow("close below the day") << QList<double>{10, 12} << 8.0 << 8.0 - 0.32 << 12.0 + 0.32;
        QTest::newRow("close inside the day") << QList<double>{10, 12} << 11.0 << 10.0 - 0.16 << 12.0 + 0.16;
        // A close equal to the flat price still leaves a span of zero, so the range is opened to
        // 10 to 11 just as with an unknown close.
        QTest::newRow("flat on the close") << QList<double>{10, 10} << 10.0 << 10.0 - 0.08 << 11.0 + 0.08;
    }

    void value_range()
    {
        QFETCH(QList<double>, prices);
        QFETCH(double, prev_close);
        QFETCH(double, lo);
        QFETCH(double, hi);
        QList<MinuteBar> bars;
        // All bars carry the same time, since the value range must depend on the prices and the
        // close alone.
        for (double p : prices)
            bars.append(MinuteBar(QStringLiteral("10:00"), p, p));
        const auto f = MinuteChartCanvas::frame_for(SIZE, bars, prev_close);
        // The bounds come out of floating-point sums, hence a tolerance. The message prints 17
        // significant digits, enough to tell any two doubles apart.
        QVERIFY2(std::abs(f.lo - lo) < 1e-9, qPrintable(QString::number(f.lo, 'g', 17)));
        QVERIFY2(std::abs(f.hi - hi) < 1e-9, qPrintable(QString::number(f.hi, 'g', 17)));
    }

    void visible_time_ticks_data()
    {
        QTest::addColumn<QList<MinuteBar>>("bars");
        QTest::addColumn<QStringList>("ticks");
        QTest::newRow("none") << QList<MinuteBar>{} << QStringList{};
        // The feed stops before 09:30, and a mark later than the last bar gets no tick.
        QTest::newRow("auction only") << flat(QStringLiteral("09:15"), QStringLiteral("09:25"))
                                      << QStringList{QStringLiteral("09:15@0")};
        QTest::newRow("morning to 11:12")
            << flat(QStringLiteral("09:30"), QStringLiteral("11:12"))
            << QStringList{QStringLiteral("09:30@0"), QStringLiteral("10:00@30"), QStringLiteral("10:30@60"),
                           QStringLiteral("11:00@90")};
        QTest::newRow("lone bar on a mark") << flat(QStringLiteral("09:30"), QStringLiteral("09:30"))
                                            << QStringList{QStringLiteral("09:30@0")};
        // The mark at 14:30 lies before the first bar. It is dropped and does not slide forward to
        // 14:35, unlike a mark whose minute is missing in the middle of the feed.
        QTest::newRow("lone bar between marks") << flat(QStringLiteral("14:35"), QStringLiteral("14:35")) << QStringList{};
        // 11 auction bars, 121 morning bars: 13:30 is the 30th afternoon bar; no 13:00.
        QTest::newRow("full day")
            << full_day()
            << QStringList{QStringLiteral("09:15@0"),   QStringLiteral("09:30@11"),  QStringLiteral("10:00@41"),
                           QStringLiteral("10:30@71"),  QStringLiteral("11:00@101"), QStringLiteral("11:30@131"),
                           QStringLiteral("13:30@161"), QStringLiteral("14:00@191"), QStringLiteral("14:30@221"),
                           QStringLiteral("15:00@251")};
        // A minute missing from the feed: the mark goes to the next bar after it.
        QList<MinuteBar> gap = flat(QStringLiteral("09:50"), QStringLiteral("09:59")) +
                               flat(QStringLiteral("10:02"), QStringLiteral("10:05"));
        QTest::newRow("missing minute") << gap << QStringList{QStringLiteral("10:00@10")};
        // Times with seconds or padding are cut to HH:MM before they are compared.
        QList<MinuteBar> odd{MinuteBar(QStringLiteral(" 09:29:30"), 10), MinuteBar(QStringLiteral("09:30:00 "), 10),
                             MinuteBar(QStringLiteral("09:31"), 10)};
        // Cut to HH:MM, the first bar reads 09:29 and stays before the mark, so the tick belongs
        // to index 1.
        QTest::newRow("seconds and spaces") << odd << QStringList{QStringLiteral("09:30@1")};
    }

    void visible_time_ticks()
    {
        QFETCH(QList<MinuteBar>, bars);
        QFETCH(QStringList, ticks);
        QCOMPARE(describe(MinuteChartCanvas::_visible_time_ticks(bars)), ticks);
    }

    void markers_after_paint_data()
    {
        QTest::addColumn<QList<MinuteBar>>("bars");
        QTest::addColumn<double>("prev_close");
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<QStringList>("colors");
        QTest::newRow("lone bar at 09:30") << flat(QStringLiteral("09:30"), QStringLiteral("09:30"), 10.5) << 10.0
                                           << QStringList{QStringLiteral("09:30")} << QStringList{COLOR_UP};
        QTest::newRow("lone bar at 14:35") << flat(QStringLiteral("14:35"), QStringLiteral("14:35"), 10.5) << 10.0
                                           << QStringList{} << QStringList{};
        // Without a close there is nothing to compare with, so the markers are flat although the
        // price is 10.5.
        QTest::newRow("close unknown") << flat(QStringLiteral("09:30"), QStringLiteral("10:00"), 10.5) << 0.0
                                       << QStringList{QStringLiteral("09:30"), QStringLiteral("10:00")}
                                       << QStringList{COLOR_FLAT, COLOR_FLAT};
        // Against the close of 10 the three blocks stand at -10 %, 0 % and +10 %. Each block
        // begins exactly on a mark, so each marker takes its colour from the first bar of its
        // block.
        QList<MinuteBar> mixed = flat(QStringLiteral("09:30"), QStringLiteral("09:59"), 9.0);
        mixed += flat(QStringLiteral("10:00"), QStringLiteral("10:29"), 10.0);
        mixed += flat(QStringLiteral("10:30"), QStringLiteral("10:31"), 11.0);
        QTest::newRow("down, flat, up") << mixed << 10.0
                                        << QStringList{QStringLiteral("09:30"), QStringLiteral("10:00"), QStringLiteral("10:30")}
                                        << QStringList{COLOR_DOWN, COLOR_FLAT, COLOR_UP};
    }

    void markers_after_paint()
    {
        QFETCH(QList<MinuteBar>, bars);
        QFETCH(double, prev_close);
        QFETCH(QStringList, ticks);
        QFETCH(QStringList, colors);
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_data(bars, prev_close);
        // Painting into a pixmap is enough to get the markers; the canvas never has to be shown.
        canvas.grab();
        const auto frame = MinuteChartCanvas::frame_for(SIZE, bars, prev_close);
        QStringList got_ticks, got_colors;
        for (const Marker& m : canvas.markers()) {
            got_ticks << m.tick;
            got_colors << m.color;
            // Finds the expected bar independently of the canvas: the first one at or after the
            // tick. Comparing the times as strings works because HH:MM with leading zeros sorts in
            // time order.
            const qsizetype i = std::find_if(bars.cbegin(), bars.cend(), [&](const MinuteBar& b) { return b.time >= m.tick; }) -
                                bars.cbegin();
            QCOMPARE(m.x, frame.x(i));
            QCOMPARE(m.y, frame.y(bars.at(i).price));
            QCOMPARE(m.pct, prev_close > 0 ? (bars.at(i).price - prev_close) / prev_close * 100 : 0.0);
        }
        QCOMPARE(got_ticks, ticks);
        QCOMPARE(got_colors, colors);
    }

    void hit_test_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("tick");  // empty: nothing under the point
        // Markers 10 px apart: the midpoint is a tie, which the later marker takes.
        QTest::newRow("on the first") << QPointF(100, 50) << QStringLiteral("10:00");
        QTest::newRow("tie between the two") << QPointF(105, 50) << QStringLiteral("10:30");
        // The distances are 4.9 px and 5.1 px, so a tenth of a pixel off the middle already
        // decides for the first marker.
        QTest::newRow("nearer the first") << QPointF(104.9, 50) << QStringLiteral("10:00");
        // The reach of 8 px is inclusive. This point is 118 - 110 = 8 px from the second marker
        // and still hits, while a hundredth of a pixel more does not.
        QTest::newRow("exactly 8 px away") << QPointF(118, 50) << QStringLiteral("10:30");
        QTest::newRow("just beyond 8 px") << QPointF(118.01, 50) << QString();
        QTest::newRow("exactly 8 px below") << QPointF(100, 58) << QStringLiteral("10:00");
        QTest::newRow("far away") << QPointF(300, 200) << QString();
    }

    void hit_test()
    {
        QFETCH(QPointF, point);
        QFETCH(QString, tick);
        const QList<Marker> markers{marker_at(100, 50, QStringLiteral("10:00")), marker_at(110, 50, QStringLiteral("10:30"))};
        const std::optional<QString> hit = MinuteChartCanvas::_hit_tick(markers, point);
        QCOMPARE(hit.value_or(QString()), tick);
        QCOMPARE(hit.has_value(), !tick.isEmpty());
        // Whatever the point, an empty marker list gives no hit.
        QVERIFY(!MinuteChartCanvas::_hit_tick({}, point));
    }

    void hit_test_same_spot()
    {
        // Two marks on one bar (a feed with a gap over both): the later one is shown.
        const QList<Marker> markers{marker_at(100, 50, QStringLiteral("11:00")), marker_at(100, 50, QStringLiteral("11:30")),
                                    marker_at(200, 50, QStringLiteral("13:30"))};
        // The point is about 1.4 px from both markers, so this is again a tie, and list order
        // decides it.
        QCOMPARE(MinuteChartCanvas::_hit_tick(markers, QPointF(101, 51)).value_or(QString()), QStringLiteral("11:30"));
    }

    void hover_tip_placement_data()
    {
        QTest::addColumn<QPointF>("marker");
        QTest::addColumn<QRect>("box");
        // Text 80 px wide, 14 px high: the box is 92 × 20; widget 600 px wide.
        QTest::newRow("centred above") << QPointF(300.7, 100.9) << QRect(254, 72, 92, 20);
        QTest::newRow("room above exactly") << QPointF(300, 30) << QRect(254, 2, 92, 20);
        // 29.5 is cut to 29, which would put the box at 29 - 28 = 1, less than the 2 px kept free
        // at the top. It goes below instead, at 29 + 8 = 37. At 30 it just fits above.
        QTest::newRow("flips below near the top") << QPointF(300, 29.5) << QRect(254, 37, 92, 20);
        QTest::newRow("top edge") << QPointF(300, 6) << QRect(254, 14, 92, 20);
        // Centring would give 30 - 46 = -16, so the box is pushed in to 2 px from the edge; on the
        // right the same gap holds it at 506 instead of 544.
        QTest::newRow("left edge") << QPointF(30, 100) << QRect(2, 72, 92, 20);
        QTest::newRow("right edge") << QPointF(590, 100) << QRect(600 - 92 - 2, 72, 92, 20);
        QTest::newRow("top left corner") << QPointF(10, 6) << QRect(2, 14, 92, 20);
    }

    void hover_tip_placement()
    {
        QFETCH(QPointF, marker);
        QFETCH(QRect, box);
        const Marker m = marker_at(marker.x(), marker.y(), QStringLiteral("10:00"));
        QCOMPARE(MinuteChartCanvas::hover_tip_rect(m, 80, 14, 600), box);
    }

    void marker_outline()
    {
        // The outline follows the theme's name: a light theme rings markers in its panel
        // colour, any other theme in white, whatever its panel colour is.
        ThemeColors light = LIGHT;
        light.panel = QStringLiteral("#123456");
        ThemeColors dark = DARK;
        dark.panel = QStringLiteral("#123456");
        QCOMPARE(MinuteChartCanvas::marker_outline(light), QColor(QStringLiteral("#123456")));
        QCOMPARE(MinuteChartCanvas::marker_outline(dark), QColor(Qt::white));
        QCOMPARE(MinuteChartCanvas::marker_outline(LIGHT), QColor(LIGHT.panel));
        QCOMPARE(MinuteChartCanvas::marker_outline(DARK), QColor(Qt::white));
    }

    void signed_pct_data()
    {
        QTest::addColumn<double>("pct");
        QTest::addColumn<QString>("text");
        QTest::newRow("up") << 1.234 << QStringLiteral("+1.23%");
        QTest::newRow("down") << -0.5 << QStringLiteral("-0.50%");
        // Zero carries a plus sign here.
        QTest::newRow("zero") << 0.0 << QStringLiteral("+0.00%");
        QTest::newRow("limit up") << 10.0 << QStringLiteral("+10.00%");
    }

    void signed_pct()
    {
        QFETCH(double, pct);
        QFETCH(QString, text);
        QCOMPARE(MinuteChartCanvas::signed_pct(pct), text);
    }

    void hover_follows_mouse()
    {
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_data(flat(QStringLiteral("09:30"), QStringLiteral("11:12"), 10.0), 9.0);
        canvas.grab();
        QCOMPARE(canvas.markers().size(), 4);
        // A copy is taken because set_data below replaces the canvas's markers. With 103 bars this
        // one belongs to bar 30, at x = 48 + 542 * 30 / 102, about 207.
        const Marker second = canvas.markers().at(1);

        // An offset of 3 px each way is about 4.2 px away, inside the 8 px reach. The offset of 30
        // px further down is about 42 px, while the neighbouring markers are some 159 px apart, so
        // it hits none of them.
        move_mouse(&canvas, QPointF(second.x + 3, second.y - 3));
        QCOMPARE(canvas.hover_tick().value_or(QString()), QStringLiteral("10:00"));
        QCOMPARE(canvas._hover_idx().value_or(-1), 1);
        move_mouse(&canvas, QPointF(second.x + 30, second.y - 30));
        QVERIFY(!canvas.hover_tick());
        QVERIFY(!canvas._hover_idx());

        // New data under a resting mouse: the paint finds the marker now under it.
        move_mouse(&canvas, QPointF(second.x, second.y));
        QCOMPARE(canvas.hover_tick().value_or(QString()), QStringLiteral("10:00"));
        // Eleven bars up to 09:40 leave a single marker at the left edge, x = 48, far from the
        // mouse at about 207. The grab() alone must clear the hover, as no mouse event follows.
        canvas.set_data(flat(QStringLiteral("09:30"), QStringLiteral("09:40"), 10.0), 9.0);
        canvas.grab();
        QVERIFY(!canvas.hover_tick());

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&canvas, &leave);
        QVERIFY(!canvas.hover_tick());
    }

    void loading_and_empty_states()
    {
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        QVERIFY(!canvas.loading());
        QVERIFY(canvas.line_grid());
        canvas.set_data(flat(QStringLiteral("09:30"), QStringLiteral("10:00")), 9.5);
        canvas.grab();
        QCOMPARE(canvas.markers().size(), 2);

        // Bars and markers must be gone right after the call, before the next paint, or stale
        // prices could still be read or hovered while new ones load.
        canvas.set_loading(true);
        QVERIFY(canvas.loading());
        QVERIFY(canvas.bars().isEmpty());
        QVERIFY(canvas.markers().isEmpty());
        canvas.grab();

        // Setting data ends the loading state even when the list is empty; an empty answer is
        // still an answer.
        canvas.set_data({}, 9.5);
        QVERIFY(!canvas.loading());
        canvas.set_loading(true);
        canvas.set_loading(false);
        QVERIFY(!canvas.loading());
        QVERIFY(canvas.bars().isEmpty());
        // Painting with neither bars nor loading state must work and yield no markers.
        canvas.grab();
        QVERIFY(canvas.markers().isEmpty());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("grid");
        QTest::newRow("dark") << QStringLiteral("dark") << true;
        QTest::newRow("light") << QStringLiteral("light") << true;
        QTest::newRow("dark without grid") << QStringLiteral("dark") << false;
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(bool, grid);
        set_theme(theme);
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_line_grid(grid);
        // A slow wave on a slight rise, around a close of 10.1, so that the line in the picture
        // crosses the close.
        canvas.set_data(minutes(QStringLiteral("09:30"), QStringLiteral("11:12"),
                                [](int i) { return 10.0 + 0.3 * std::sin(i / 9.0) + i * 0.002; }),
                        10.1);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        canvas.grab();
        // The third marker is the one at 10:30. The mouse goes onto it before the second grab(),
        // so the saved picture shows the hovered state.
        const Marker m = canvas.markers().at(2);
        move_mouse(&canvas, QPointF(m.x, m.y));
        QCOMPARE(canvas.hover_tick().value_or(QString()), m.tick);
        const QImage image = canvas.grab().toImage();
        // The plot's background is the theme's chart colour, corner to corner.
        QCOMPARE(image.pixelColor(2, 2), QColor(current_theme().chart_bg));
        QDir().mkpath(zorvane::test::screenshot_dir());
        // The suffix keeps the two dark rows apart; without it the second would overwrite the
        // first one's picture.
        const QString name = QStringLiteral("chart_canvas_%1%2.png").arg(theme, grid ? QString() : QStringLiteral("_nogrid"));
        QVERIFY(image.save((zorvane::test::screenshot_dir() + QLatin1Char('/')) + name));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include has to follow because a
// class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestChartCanvas)
#include "tst_chart_canvas.moc"
