#include "ui/chart/chart_canvas.h"
#include "models/color_convention.h"
#include "picture.h"
#include "test_env.h"
#include "ui/common/styles.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTime>
#include <QtTest>

using namespace zorvane;
using Layout = MinuteChartCanvas::Layout;
using ScaleLabel = MinuteChartCanvas::ScaleLabel;

namespace {

// One bar per minute from `from` to `to` (HH:MM, inclusive): price, average and volume of
// the i-th minute. Without an average no average line is drawn over the price line.
QList<MinuteBar> minutes(const QString& from, const QString& to, const std::function<double(int)>& price,
                         const std::function<double(int)>& avg = {}, const std::function<qint64(int)>& volume = {})
{
    QList<MinuteBar> bars;
    const QTime end = QTime::fromString(to, QStringLiteral("HH:mm"));
    int i = 0;
    for (QTime t = QTime::fromString(from, QStringLiteral("HH:mm")); t <= end; t = t.addSecs(60), ++i) {
        const double p = price(i);
        bars.append(MinuteBar(t.toString(QStringLiteral("HH:mm")), p, avg ? avg(i) : 0.0, volume ? volume(i) : 0));
    }
    return bars;
}

QList<MinuteBar> flat(const QString& from, const QString& to, double price = 10.0)
{
    return minutes(from, to, [price](int) { return price; });
}

const QSize SIZE(600, 300);  // plot x 48..551, price pane y 6..206, volume pane y 213..279

QImage paint(MinuteChartCanvas& canvas, double dpr = 1.0)
{
    QImage image(canvas.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    canvas.render(&image);
    return image;
}

// An antialiased line blends its colour with the background but keeps its hue.
bool same_hue(const QColor& pixel, const QColor& line)
{
    if (pixel.hsvSaturationF() < 0.35 || pixel.valueF() < 0.3)
        return false;
    const int d = std::abs(pixel.hsvHue() - line.hsvHue());
    return std::min(d, 360 - d) <= 12;
}

// First and last column of `area` holding a pixel of the hue of `color`; (-1, -1) when none does.
QPair<int, int> columns_with(const QImage& image, const QRect& area, const QColor& color)
{
    int first = -1;
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (same_hue(image.pixelColor(x, y), color)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// The rows of column x within [top, bottom] holding a pixel that matches, as (first, last).
template <typename Match>
QPair<int, int> rows_where(const QImage& image, int x, int top, int bottom, Match match)
{
    int first = -1;
    int last = -1;
    for (int y = top; y <= bottom; ++y) {
        if (match(image.pixelColor(x, y))) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

// Where an antialiased line of the rows found is centred, in the canvas's y (a pixel row
// r spans r to r + 1).
double centre(const QPair<int, int>& rows)
{
    return rows.first < 0 ? -100.0 : (rows.first + rows.second) / 2.0 + 0.5;
}

// Pixels that differ between two paints within an area.
int changed(const QImage& a, const QImage& b, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    }
    return n;
}

// Rows of exactly this colour: what aliased lines and bars paint.
QPair<int, int> rows_exact(const QImage& image, int x, int top, int bottom, const QColor& color)
{
    return rows_where(image, x, top, bottom, [&](const QColor& c) { return c == color; });
}

// Rows of an antialiased line of this colour.
QPair<int, int> rows_of_line(const QImage& image, int x, int top, int bottom, const QColor& color)
{
    return rows_where(image, x, top, bottom, [&](const QColor& c) { return same_hue(c, color); });
}

void move_mouse(QWidget* w, const QPointF& pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void press(QWidget* w, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

QString time_at(const MinuteChartCanvas& c)
{
    return c.crosshair() ? c.bars().at(*c.crosshair()).time : QString();
}

}  // namespace

class TestChartCanvas : public QObject {
    Q_OBJECT

private slots:
    void init() { set_theme(QStringLiteral("dark")); }

    void slots_on_the_axis_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("auction");
        QTest::addColumn<int>("slot");  // -1: unreadable
        QTest::newRow("open") << "09:30" << false << 0;
        QTest::newRow("10:00") << "10:00" << false << 30;
        QTest::newRow("morning close") << "11:30" << false << 120;
        // The midday break takes no room: 13:00 shares 11:30's slot, 13:01 is the next one.
        QTest::newRow("lunch") << "12:10" << false << 120;
        QTest::newRow("13:00") << "13:00" << false << 120;
        QTest::newRow("13:01") << "13:01" << false << 121;
        QTest::newRow("close") << "15:00" << false << 240;
        QTest::newRow("evening quote") << "20:14" << false << 240;
        QTest::newRow("auction start") << "09:15" << true << 0;
        QTest::newRow("auction match") << "09:25" << true << 10;
        QTest::newRow("quiet minutes before the open") << "09:28" << true << 10;
        QTest::newRow("open after the auction") << "09:30" << true << 11;
        QTest::newRow("close after the auction") << "15:00" << true << 251;
        QTest::newRow("seconds and spaces") << " 10:00:59" << false << 30;
        QTest::newRow("not a time") << "1000" << false << -1;
        QTest::newRow("out of range") << "25:61" << false << -1;
    }

    void slots_on_the_axis()
    {
        QFETCH(QString, time);
        QFETCH(bool, auction);
        QFETCH(int, slot);
        QCOMPARE(MinuteChartCanvas::slot_of(time, auction).value_or(-1), slot);
    }

    void layout_shares_the_height()
    {
        const Layout lay = MinuteChartCanvas::layout_for(SIZE, flat("09:30", "10:00"));
        QCOMPARE(lay.plot, QRect(48, 6, 504, 274));
        QCOMPARE(lay.price, QRect(48, 6, 504, 201));
        QCOMPARE(lay.volume, QRect(48, 213, 504, 67));
        QCOMPARE(lay.volume.bottom(), lay.plot.bottom());
        QCOMPARE(lay.slot_count, 241);
        QCOMPARE(lay.x(0), 48.0);
        QCOMPARE(lay.x(240), 551.0);
        QCOMPARE(lay.x(120), 48.0 + 503.0 / 2);
        // Bars from the auction put its eleven slots in front.
        QCOMPARE(MinuteChartCanvas::layout_for(SIZE, flat("09:15", "09:40")).slot_count, 252);
        QCOMPARE(MinuteChartCanvas::layout_for(SIZE, flat("09:15", "09:40")).auction_slots(), 11);
    }

    void symmetric_range_data()
    {
        QTest::addColumn<QList<MinuteBar>>("bars");
        QTest::addColumn<double>("prev_close");
        QTest::addColumn<QList<ScaleLabel>>("labels");
        const QString up = up_color(), down = down_color(), flat_c = COLOR_FLAT;
        // High 10.50, low 9.80 around a close of 10.00: the high is farther, so ±0.50.
        QList<MinuteBar> day{MinuteBar("09:30", 10.1), MinuteBar("09:31", 10.5), MinuteBar("09:32", 9.8)};
        QTest::newRow("high farther") << day << 10.0
                                      << QList<ScaleLabel>{{"10.50", "+5.00%", up},
                                                           {"10.25", "+2.50%", up},
                                                           {"10.00", "0.00%", flat_c},
                                                           {"9.75", "-2.50%", down},
                                                           {"9.50", "-5.00%", down}};
        QList<MinuteBar> falling{MinuteBar("09:30", 19.9), MinuteBar("09:31", 18.0)};
        QTest::newRow("low farther") << falling << 20.0
                                     << QList<ScaleLabel>{{"22.00", "+10.00%", up},
                                                          {"21.00", "+5.00%", up},
                                                          {"20.00", "0.00%", flat_c},
                                                          {"19.00", "-5.00%", down},
                                                          {"18.00", "-10.00%", down}};
        // An average outside the minute prices stays inside the pane.
        QList<MinuteBar> spiky{MinuteBar("09:30", 10.1, 10.3), MinuteBar("09:31", 10.2, 10.25)};
        QTest::newRow("average counts") << spiky << 10.0
                                        << QList<ScaleLabel>{{"10.30", "+3.00%", up},
                                                             {"10.15", "+1.50%", up},
                                                             {"10.00", "0.00%", flat_c},
                                                             {"9.85", "-1.50%", down},
                                                             {"9.70", "-3.00%", down}};
        // Never a zero range: a day on its close spans a tenth of a percent.
        QTest::newRow("on the close") << flat("09:30", "09:31", 100.0) << 100.0
                                      << QList<ScaleLabel>{{"100.10", "+0.10%", up},
                                                           {"100.05", "+0.05%", up},
                                                           {"100.00", "0.00%", flat_c},
                                                           {"99.95", "-0.05%", down},
                                                           {"99.90", "-0.10%", down}};
        // Without a close there is no percent and no side: the prices span the pane.
        QList<MinuteBar> unknown{MinuteBar("09:30", 10.0), MinuteBar("09:31", 12.0)};
        QTest::newRow("close unknown") << unknown << 0.0
                                       << QList<ScaleLabel>{{"12.00", "", flat_c},
                                                            {"11.50", "", flat_c},
                                                            {"11.00", "", flat_c},
                                                            {"10.50", "", flat_c},
                                                            {"10.00", "", flat_c}};
    }

    void symmetric_range()
    {
        QFETCH(QList<MinuteBar>, bars);
        QFETCH(double, prev_close);
        QFETCH(QList<ScaleLabel>, labels);
        const auto scale = MinuteChartCanvas::scale_for(bars, prev_close);
        if (prev_close > 0)
            QCOMPARE(scale.mid(), prev_close);
        QCOMPARE(MinuteChartCanvas::scale_labels(scale), labels);
    }

    void previous_close_is_the_middle_line()
    {
        // Rendered: the dashed close lies halfway down the price pane, the day's high on
        // the pane's top row.
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_line_grid(false);
        canvas.set_data({MinuteBar("09:30", 10.0), MinuteBar("09:31", 10.5), MinuteBar("09:32", 10.2)}, 10.0);
        const QImage image = paint(canvas);
        const Layout lay = canvas.layout();
        // Far right there is no line, only the dashed close (a few columns: a dash may gap).
        QSet<int> rows;
        for (int x = lay.price.right() - 12; x < lay.price.right() - 4; ++x) {
            const auto r =
                rows_exact(image, x, lay.price.top() + 1, lay.price.bottom() - 1, QColor(current_theme().chart_grid));
            if (r.first >= 0)
                rows << r.first << r.second;
        }
        const int middle = lay.price.top() + MinuteChartCanvas::PANE_INSET +
                           (lay.price.height() - 1 - 2 * MinuteChartCanvas::PANE_INSET) / 2;
        QCOMPARE(rows, QSet<int>{middle});
        const int high_x = qRound(lay.x(1));
        const auto line = rows_of_line(image, high_x, lay.price.top(), lay.price.bottom(), QColor(up_color()));
        QVERIFY2(std::abs(line.first - (lay.price.top() + MinuteChartCanvas::PANE_INSET)) <= 1,
                 qPrintable(QString::number(line.first)));
    }

    // The price line takes the colour of the last price against the previous close.
    void price_line_colour_data()
    {
        QTest::addColumn<QList<double>>("prices");
        QTest::addColumn<double>("prev_close");
        QTest::addColumn<QString>("colour");
        QTest::newRow("ends above the close") << QList<double>{9.9, 10.2, 10.3} << 10.0 << up_color();
        QTest::newRow("ends below the close") << QList<double>{10.1, 9.8, 9.7} << 10.0 << down_color();
        QTest::newRow("ends on the close") << QList<double>{10.2, 9.8, 10.0} << 10.0 << COLOR_FLAT;
        QTest::newRow("close unknown") << QList<double>{9.9, 10.2, 10.3} << 0.0 << COLOR_FLAT;
    }

    void price_line_colour()
    {
        QFETCH(QList<double>, prices);
        QFETCH(double, prev_close);
        QFETCH(QString, colour);
        for (const char* theme : {"dark", "light"}) {
            set_theme(theme);
            MinuteChartCanvas canvas;
            canvas.resize(SIZE);
            canvas.set_line_grid(false);
            canvas.set_data(minutes("09:30", "11:30", [&](int i) { return prices.at(std::min<int>(i / 41, 2)); }),
                            prev_close);
            const QImage image = paint(canvas);
            const QRect inside = canvas.layout().price.adjusted(1, 1, -1, -1);
            const auto count = [&](const QString& c) {
                return c == COLOR_FLAT ? test::colour_pixels_in(image, inside, QColor(c), 8)
                                       : test::hue_pixels_in(image, inside, QColor(c));
            };
            // Two pixels wide over half the width; grey counts only its unblended middle.
            QVERIFY2(count(colour) >= (colour == COLOR_FLAT ? 80 : 300),
                     qPrintable(QStringLiteral("%1: %2").arg(theme).arg(count(colour))));
            for (const QString& other : {up_color(), down_color()}) {
                if (other != colour)
                    QCOMPARE(count(other), 0);
            }
        }
    }

    // The previous close is a dashed line across the pane, grid or not; the grid adds
    // dashed lines of its own at the quarter levels, and only when it is on.
    void dashed_close_line_with_and_without_grid()
    {
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        // Half an hour above the close: the rest of the width holds no price line.
        canvas.set_data(flat("09:30", "10:00", 10.3), 10.0);
        const Layout lay = canvas.layout();
        const QColor grid(current_theme().chart_grid);
        const QColor bg(current_theme().chart_bg);
        const auto scale = MinuteChartCanvas::scale_for(canvas.bars(), 10.0);
        const int close_row = qRound(scale.y(lay.price, 10.0));
        const int quarter_row = qRound(scale.y(lay.price, scale.level(3)));
        const int from = qRound(lay.x(45));
        const int to = lay.price.right() - 2;
        const auto row_counts = [&](const QImage& image, int y) {
            int dash = 0;
            int gap = 0;
            int changes = 0;
            for (int x = from; x <= to; ++x) {
                const QColor c = image.pixelColor(x, y);
                dash += c == grid;
                gap += c == bg;
                if (x > from && (c == grid) != (image.pixelColor(x - 1, y) == grid))
                    ++changes;
            }
            return std::array<int, 3>{dash, gap, changes};
        };
        for (const bool with_grid : {false, true}) {
            canvas.set_line_grid(with_grid);
            const QImage image = paint(canvas);
            const auto close = row_counts(image, close_row);
            const int width = to - from + 1;
            // Dashes and gaps alternate along the whole row: nothing else is painted on it.
            QVERIFY2(close[0] > width / 3 && close[1] > width / 8 && close[0] + close[1] == width,
                     qPrintable(QStringLiteral("grid %1: %2 dash, %3 gap of %4")
                                    .arg(with_grid)
                                    .arg(close[0])
                                    .arg(close[1])
                                    .arg(width)));
            QVERIFY2(close[2] > width / 10, qPrintable(QString::number(close[2])));
            const auto quarter = row_counts(image, quarter_row);
            if (with_grid)
                QVERIFY(quarter[0] > width / 3 && quarter[2] > width / 10);
            else
                QCOMPARE(quarter[0], 0);
        }
    }

    // The scales' texts are painted where their levels are: the price on the left, right-
    // aligned against the plot, the percent on the right, each in the colour of its side.
    void scale_labels_are_painted()
    {
        for (const char* theme : {"dark", "light"}) {
            set_theme(theme);
            MinuteChartCanvas canvas;
            canvas.resize(SIZE);
            canvas.set_line_grid(false);
            canvas.set_data({MinuteBar("09:30", 10.1), MinuteBar("09:31", 10.5), MinuteBar("09:32", 9.8)}, 10.0);
            const QImage image = paint(canvas);
            const Layout lay = canvas.layout();
            const auto scale = MinuteChartCanvas::scale_for(canvas.bars(), 10.0);
            const QColor bg(current_theme().chart_bg);
            QFont font;
            font.setPointSize(8);
            const QFontMetrics fm(font);
            const struct {
                const char* price;
                const char* pct;
                QString colour;
            } labels[] = {{"10.50", "+5.00%", up_color()},
                          {"10.25", "+2.50%", up_color()},
                          {"10.00", "0.00%", COLOR_FLAT},
                          {"9.75", "-2.50%", down_color()},
                          {"9.50", "-5.00%", down_color()}};
            for (int i = 0; i < 5; ++i) {
                const int y = qRound(scale.y(lay.price, scale.level(i)));
                const int top = std::clamp(y - fm.height() / 2 - 1, lay.price.top(), lay.price.bottom() - fm.height());
                const QRect left(0, top, lay.plot.left(), fm.height() + 2);
                const QRect right(lay.plot.right() + 2, top, SIZE.width() - lay.plot.right() - 2, fm.height() + 2);
                const QString why = QStringLiteral("%1 %2").arg(theme, labels[i].price);
                const QColor colour(labels[i].colour);
                const auto in_colour = [&](const QRect& area) {
#ifdef _WIN32
                    return test::thin_text_pixels_in(image, area, colour, bg);
#endif
                    return labels[i].colour == COLOR_FLAT ? test::colour_pixels_in(image, area, colour, 40)
                                                          : test::hue_pixels_in(image, area, colour);
                };
                QVERIFY2(in_colour(left) >= 8, qPrintable(why));
                QVERIFY2(in_colour(right) >= 8, qPrintable(why));
                // As wide as the text itself: "10.50" is not "9.50", "+5.00%" not "5.00".
                const auto price_ink = test::ink_columns(image, left, bg);
                const int price_w = fm.horizontalAdvance(QString::fromLatin1(labels[i].price));
                QVERIFY2(std::abs(price_ink.second - price_ink.first + 1 - price_w) <= 3,
                         qPrintable(why + QStringLiteral(": ink %1..%2, text %3 px")
                                              .arg(price_ink.first)
                                              .arg(price_ink.second)
                                              .arg(price_w)));
                QVERIFY2(price_ink.second >= lay.plot.left() - 8 && price_ink.second < lay.plot.left(),
                         qPrintable(why));
                const auto pct_ink = test::ink_columns(image, right, bg);
                const int pct_w = fm.horizontalAdvance(QString::fromLatin1(labels[i].pct));
                QVERIFY2(std::abs(pct_ink.second - pct_ink.first + 1 - pct_w) <= 3,
                         qPrintable(why + QStringLiteral(": ink %1..%2, text %3 px")
                                              .arg(pct_ink.first)
                                              .arg(pct_ink.second)
                                              .arg(pct_w)));
                QVERIFY2(pct_ink.first <= lay.plot.right() + 8, qPrintable(why));
            }
        }
    }

    // A morning series fills only its part of the width, at any size.
    void morning_ends_at_its_slot_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("minimum") << QSize(520, 260);
        QTest::newRow("window default") << QSize(704, 330);
        QTest::newRow("large") << QSize(1500, 900);
    }

    void morning_ends_at_its_slot()
    {
        QFETCH(QSize, size);
        MinuteChartCanvas canvas;
        canvas.resize(size);
        canvas.set_line_grid(false);
        canvas.set_data(minutes("09:30", "10:00", [](int i) { return 10.0 + i * 0.01; }), 10.0);
        const QImage image = paint(canvas);
        const Layout lay = canvas.layout();
        // 10:00 is the 31st of 241 minutes: an eighth of the way along.
        const double expected = lay.plot.left() + (lay.plot.width() - 1) / 8.0;
        const QRect inside = lay.price.adjusted(1, 1, -1, -1);
        const auto cols = columns_with(image, inside, QColor(up_color()));
        QVERIFY2(std::abs(cols.second - expected) <= 1.5,
                 qPrintable(QStringLiteral("last %1, expected %2").arg(cols.second).arg(expected)));
        QVERIFY(cols.first <= lay.plot.left() + 2);
    }

    void midday_break_takes_no_room()
    {
        // The morning at 9.80, the afternoon at 10.20: the step lies at the middle.
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_line_grid(false);
        canvas.set_data(flat("09:30", "11:30", 9.8) + flat("13:01", "13:30", 10.2), 10.0);
        const QImage image = paint(canvas);
        const Layout lay = canvas.layout();
        const QRect inside = lay.price.adjusted(1, 1, -1, -1);
        const auto line = columns_with(image, inside, QColor(up_color()));  // red: the last price is up
        const double middle = lay.x(120);
        QVERIFY2(std::abs(line.first - lay.plot.left()) <= 2, qPrintable(QString::number(line.first)));
        QVERIFY2(std::abs(line.second - lay.x(150)) <= 1.5, qPrintable(QString::number(line.second)));
        // Left of the middle the line sits at the morning's height, right of it at the afternoon's.
        const auto scale = MinuteChartCanvas::scale_for(canvas.bars(), 10.0);
        const auto morning = rows_of_line(image, int(middle) - 3, inside.top(), inside.bottom(), QColor(up_color()));
        const auto afternoon = rows_of_line(image, int(middle) + 4, inside.top(), inside.bottom(), QColor(up_color()));
        QVERIFY(std::abs(centre(morning) - scale.y(lay.price, 9.8)) <= 1.0);
        QVERIFY(std::abs(centre(afternoon) - scale.y(lay.price, 10.2)) <= 1.0);
    }

    void auction_segment_follows_the_bars()
    {
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_line_grid(false);
        // The auction well below the close, the session above it.
        const QList<MinuteBar> auction = flat("09:15", "09:25", 9.6);
        const QList<MinuteBar> session = flat("09:30", "10:00", 10.4);
        canvas.set_data(auction + session, 10.0);
        QImage image = paint(canvas);
        Layout lay = canvas.layout();
        QCOMPARE(lay.slot_count, 252);
        const auto scale = MinuteChartCanvas::scale_for(canvas.bars(), 10.0);
        const QRect inside = lay.price.adjusted(1, 1, -1, -1);
        // At the left edge the line is at the auction's price; the open is 11 slots in.
        auto rows = rows_of_line(image, lay.plot.left() + 2, inside.top(), inside.bottom(), QColor(up_color()));
        QVERIFY(std::abs(centre(rows) - scale.y(lay.price, 9.6)) <= 1.0);
        rows = rows_of_line(image, qRound(lay.x(12)), inside.top(), inside.bottom(), QColor(up_color()));
        QVERIFY(std::abs(centre(rows) - scale.y(lay.price, 10.4)) <= 1.0);
        QVERIFY(std::abs(columns_with(image, inside, QColor(up_color())).second - lay.x(11 + 30)) <= 1.5);

        canvas.set_data(session, 10.0);
        image = paint(canvas);
        lay = canvas.layout();
        QCOMPARE(lay.slot_count, 241);
        rows = rows_of_line(image, lay.plot.left() + 2, inside.top(), inside.bottom(), QColor(up_color()));
        QVERIFY(std::abs(centre(rows) - scale.y(lay.price, 10.4)) <= 1.0);
    }

    void average_line_is_amber()
    {
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_line_grid(false);
        for (const char* theme : {"dark", "light"}) {
            set_theme(theme);
            // The first minute's high keeps the flat price line off the pane's frame.
            canvas.set_data(minutes(
                                "09:30", "11:00", [](int i) { return i == 0 ? 10.8 : 10.4; }, [](int) { return 10.2; }),
                            10.0);
            const QImage image = paint(canvas);
            const Layout lay = canvas.layout();
            const auto scale = MinuteChartCanvas::scale_for(canvas.bars(), 10.0);
            const int x = qRound(lay.x(45));
            const auto rows =
                rows_of_line(image, x, lay.price.top(), lay.price.bottom(), QColor(MinuteChartCanvas::AVG_COLOR));
            QVERIFY2(rows.first >= 0, theme);
            QVERIFY(std::abs(centre(rows) - scale.y(lay.price, 10.2)) <= 1.0);
            // The price line above it keeps its own colour.
            const auto price = rows_of_line(image, x, lay.price.top(), lay.price.bottom(), QColor(up_color()));
            QVERIFY(std::abs(centre(price) - scale.y(lay.price, 10.4)) <= 1.0);
        }
    }

    void average_on_the_price_keeps_the_price_colour()
    {
        // A source whose average is the price itself: the price line lies on top, in its
        // own colour, not in the average's amber.
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_line_grid(false);
        for (const char* theme : {"dark", "light"}) {
            set_theme(theme);
            const auto price = [](int i) { return i == 0 ? 10.8 : 10.4; };
            canvas.set_data(minutes("09:30", "11:00", price, price), 10.0);
            const QImage image = paint(canvas);
            const Layout lay = canvas.layout();
            const int x = qRound(lay.x(45));
            const auto up = rows_of_line(image, x, lay.price.top(), lay.price.bottom(), QColor(up_color()));
            QVERIFY2(up.first >= 0, theme);
            const auto amber =
                rows_of_line(image, x, lay.price.top(), lay.price.bottom(), QColor(MinuteChartCanvas::AVG_COLOR));
            QVERIFY2(amber.first < 0, theme);
        }
    }

    void volume_bars()
    {
        // Heights in proportion to the largest minute, colours by the price against the
        // minute before (the first against the close).
        const QList<double> prices{10.1, 10.2, 10.2, 10.0, 10.3};
        const QList<qint64> volumes{1000, 4000, 2000, 500, 3000};
        const QStringList colors{up_color(), up_color(), COLOR_FLAT, down_color(), up_color()};
        QList<MinuteBar> bars;
        for (int i = 0; i < prices.size(); ++i)
            bars.append(MinuteBar(QStringLiteral("10:0%1").arg(i), prices.at(i), prices.at(i), volumes.at(i)));
        MinuteChartCanvas canvas;
        canvas.resize(1200, 400);  // wide enough that the bars stand apart
        canvas.set_line_grid(false);
        canvas.set_data(bars, 10.0);
        const QImage image = paint(canvas);
        const Layout lay = canvas.layout();
        const QRect inside = lay.volume.adjusted(1, 1, -1, -1);
        for (int i = 0; i < bars.size(); ++i) {
            const int x = qRound(lay.x(30 + i));
            const auto rows = rows_exact(image, x, inside.top(), inside.bottom(), QColor(colors.at(i)));
            QCOMPARE(rows.second, inside.bottom());
            const int height = rows.second - rows.first + 1;
            QCOMPARE(height, int(std::lround(volumes.at(i) / 4000.0 * inside.height())));
            QCOMPARE(MinuteChartCanvas::volume_color(bars, i, 10.0), colors.at(i));
        }
    }

    void volume_text_data()
    {
        QTest::addColumn<qint64>("hands");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0手";
        QTest::newRow("lots") << qint64(9999) << "9999手";
        QTest::newRow("ten thousand") << qint64(10000) << "1.00万手";
        QTest::newRow("large") << qint64(1234567) << "123.46万手";
    }

    void volume_text()
    {
        QFETCH(qint64, hands);
        QFETCH(QString, text);
        QCOMPARE(MinuteChartCanvas::volume_text(hands), text);
    }

    void crosshair_box_data()
    {
        QTest::addColumn<MinuteBar>("bar");
        QTest::addColumn<double>("prev_close");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("up") << MinuteBar("10:00", 10.23, 10.2, 1234) << 10.0
                            << QStringList{"时间 10:00", "价格 10.23", "涨幅 +2.30%", "均价 10.20", "成交量 1234手"};
        QTest::newRow("down, large volume")
            << MinuteBar("14:59", 1680.5, 1690.123, 25800) << 1700.0
            << QStringList{"时间 14:59", "价格 1680.50", "涨幅 -1.15%", "均价 1690.12", "成交量 2.58万手"};
        QTest::newRow("close unknown") << MinuteBar("09:25", 9.9, 0.0, 0) << 0.0
                                       << QStringList{"时间 09:25", "价格 9.90", "涨幅 —", "均价 —", "成交量 0手"};
    }

    void crosshair_box()
    {
        QFETCH(MinuteBar, bar);
        QFETCH(double, prev_close);
        QFETCH(QStringList, lines);
        QCOMPARE(MinuteChartCanvas::crosshair_lines(bar, prev_close), lines);
    }

    void crosshair_follows_mouse_and_keys()
    {
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        // 10:02 and 10:03 are missing from the feed.
        QList<MinuteBar> bars = flat("09:30", "10:01") + flat("10:04", "10:10");
        canvas.set_data(bars, 9.9);
        const Layout lay = canvas.layout();
        QVERIFY(!canvas.crosshair());

        // Over the price pane, then the volume pane: the nearest minute with a bar.
        move_mouse(&canvas, QPointF(lay.x(30) + 0.4, lay.price.center().y()));
        QCOMPARE(time_at(canvas), QStringLiteral("10:00"));
        move_mouse(&canvas, QPointF(lay.x(32) - 0.1, lay.volume.center().y()));
        QCOMPARE(time_at(canvas), QStringLiteral("10:01"));
        move_mouse(&canvas, QPointF(lay.x(33) + 0.1, lay.volume.center().y()));
        QCOMPARE(time_at(canvas), QStringLiteral("10:04"));
        // Past the last bar the last one is read.
        move_mouse(&canvas, QPointF(lay.x(200), lay.price.center().y()));
        QCOMPARE(time_at(canvas), QStringLiteral("10:10"));
        // Over the scales it goes away; leaving the canvas hides it too.
        move_mouse(&canvas, QPointF(10, lay.price.center().y()));
        QVERIFY(!canvas.crosshair());
        move_mouse(&canvas, QPointF(lay.x(5), lay.price.center().y()));
        QCOMPARE(time_at(canvas), QStringLiteral("09:35"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&canvas, &leave);
        QVERIFY(!canvas.crosshair());

        // Keys: the first press starts on the latest minute, then a bar per press, over the gap.
        press(&canvas, Qt::Key_Left);
        QCOMPARE(time_at(canvas), QStringLiteral("10:10"));
        for (int i = 0; i < 6; ++i)
            press(&canvas, Qt::Key_Left);
        QCOMPARE(time_at(canvas), QStringLiteral("10:04"));
        press(&canvas, Qt::Key_Left);
        QCOMPARE(time_at(canvas), QStringLiteral("10:01"));
        press(&canvas, Qt::Key_Right);
        QCOMPARE(time_at(canvas), QStringLiteral("10:04"));

        // A refresh keeps the minute; the first press at the start stays there.
        canvas.set_data(flat("09:30", "10:01") + flat("10:04", "10:12"), 9.9);
        QCOMPARE(time_at(canvas), QStringLiteral("10:04"));
        canvas.set_data(flat("09:30", "09:31"), 9.9);
        QCOMPARE(time_at(canvas), QStringLiteral("09:31"));
        press(&canvas, Qt::Key_Left);
        press(&canvas, Qt::Key_Left);
        QCOMPARE(time_at(canvas), QStringLiteral("09:30"));
        canvas.set_loading(true);
        QVERIFY(!canvas.crosshair());
        press(&canvas, Qt::Key_Left);  // nothing to read, nothing happens
        QVERIFY(!canvas.crosshair());
    }

    void crosshair_is_drawn()
    {
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_line_grid(false);
        canvas.set_data(minutes("09:30", "11:30", [](int i) { return 10.0 + 0.2 * std::sin(i / 10.0); }), 10.0);
        const Layout lay = canvas.layout();
        const QImage before = paint(canvas);
        move_mouse(&canvas, QPointF(lay.x(100), lay.price.center().y()));
        QCOMPARE(time_at(canvas), QStringLiteral("11:10"));
        const QImage after = paint(canvas);
        // The vertical line crosses the volume pane, which is empty here.
        const int x = qRound(lay.x(100));
        const QColor axis(current_theme().chart_axis);
        QCOMPARE(after.pixelColor(x, lay.volume.center().y()), axis);
        QCOMPARE(before.pixelColor(x, lay.volume.center().y()), QColor(current_theme().chart_bg));
        // The box stands in the half away from the cross-hair: at 11:10 the right one.
        const QRect right_box(lay.price.right() - 60, lay.price.top() + 4, 60, 30);
        const QRect left_box(lay.price.left() + 1, lay.price.top() + 4, 60, 30);
        QVERIFY(changed(before, after, right_box) > 50);
        QCOMPARE(changed(before, after, left_box), 0);
        move_mouse(&canvas, QPointF(lay.x(200), lay.price.center().y()));  // past the data: the last bar
        QCOMPARE(time_at(canvas), QStringLiteral("11:30"));
        const QImage late = paint(canvas);
        QCOMPARE(changed(before, late, right_box), 0);
        QVERIFY(changed(before, late, left_box) > 50);
    }

    // The panes are kept between paints: a cross-hair moved on leaves nothing behind, and
    // a new theme or size paints them anew.
    void kept_panes_match_a_fresh_paint()
    {
        const QList<MinuteBar> bars = minutes("09:30", "11:30", [](int i) { return 10.0 + 0.2 * std::sin(i / 10.0); });
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_data(bars, 10.0);
        const auto fresh = [&bars](const QSize& size) {
            MinuteChartCanvas other;
            other.resize(size);
            other.set_data(bars, 10.0);
            move_mouse(&other, QPointF(other.layout().x(100), other.layout().price.center().y()));
            return paint(other);
        };
        paint(canvas);
        move_mouse(&canvas, QPointF(canvas.layout().x(30), canvas.layout().price.center().y()));
        paint(canvas);
        move_mouse(&canvas, QPointF(canvas.layout().x(100), canvas.layout().price.center().y()));
        QCOMPARE(paint(canvas), fresh(SIZE));
        set_theme(QStringLiteral("light"));
        QCOMPARE(paint(canvas), fresh(SIZE));
        canvas.resize(SIZE + QSize(40, 20));
        QCOMPARE(paint(canvas), fresh(SIZE + QSize(40, 20)));
        canvas.set_line_grid(false);
        QVERIFY(paint(canvas) != fresh(SIZE + QSize(40, 20)));
        canvas.set_line_grid(true);
        // A new colour convention reaches the panes through repaint_panes() (the window's
        // apply_theme() calls it).
        set_color_convention(ColorConvention::GreenUp);
        canvas.repaint_panes();
        const QImage green_up = paint(canvas);
        QCOMPARE(green_up, fresh(SIZE + QSize(40, 20)));
        set_color_convention(ColorConvention::RedUp);
        QVERIFY(green_up != fresh(SIZE + QSize(40, 20)));
    }

    void crisp_lines_on_a_2x_screen()
    {
        // Axis-parallel lines cover whole device pixels: every pixel of a column through
        // frames and dashed lines is exactly one of their colours, never a blend.
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_data(flat("09:30", "09:40", 10.1), 10.0);
        for (const double dpr : {1.0, 2.0}) {
            const QImage image = paint(canvas, dpr);
            const Layout lay = canvas.layout();
            const ThemeColors& t = current_theme();
            const QList<QColor> allowed{QColor(t.chart_bg), QColor(t.border), QColor(t.chart_grid)};
            const int x = int((lay.plot.right() - 3) * dpr);  // beyond the data and the grid's last line
            int lines = 0;
            for (int y = int(lay.plot.top() * dpr) - 2; y <= int(lay.plot.bottom() * dpr) + 2; ++y) {
                const QColor c = image.pixelColor(x, y);
                QVERIFY2(allowed.contains(c),
                         qPrintable(QStringLiteral("dpr %1 y %2: %3").arg(dpr).arg(y).arg(c.name())));
                lines += c != allowed.front();
            }
            QVERIFY(lines > 0);
        }
    }

    void empty_states()
    {
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        QCOMPARE(canvas.empty_text(), QStringLiteral("暂无分时数据"));
        canvas.set_loading(true);
        QCOMPARE(canvas.empty_text(), QStringLiteral("加载分时中…"));
        canvas.set_failure(QStringLiteral("分时: 网络请求超时"));
        QVERIFY(!canvas.loading());
        QCOMPARE(canvas.empty_text(), QStringLiteral("分时: 网络请求超时"));
        paint(canvas);
        // New data or a new load drops the failure.
        canvas.set_data(flat("09:30", "09:31"), 10.0);
        QVERIFY(canvas.failure().isEmpty());
        canvas.set_failure(QStringLiteral("x"));
        canvas.set_loading(true);
        QVERIFY(canvas.failure().isEmpty());
        QVERIFY(canvas.bars().isEmpty());
        canvas.set_loading(false);
        QCOMPARE(canvas.empty_text(), QStringLiteral("暂无分时数据"));
    }

    void odd_series_paint_without_harm_data()
    {
        QTest::addColumn<QList<MinuteBar>>("bars");
        QTest::addColumn<double>("prev_close");
        QTest::newRow("one bar") << flat("14:35", "14:35") << 10.0;
        QTest::newRow("one bar, no close") << flat("09:30", "09:30") << 0.0;
        QTest::newRow("unreadable times") << QList<MinuteBar>{MinuteBar("x", 10.0), MinuteBar("", 10.1)} << 10.0;
        QTest::newRow("zero prices") << QList<MinuteBar>{MinuteBar("09:30", 0.0), MinuteBar("09:31", 0.0, 0.0, 5)}
                                     << 0.0;
        QTest::newRow("auction only") << flat("09:15", "09:25") << 10.0;
    }

    void odd_series_paint_without_harm()
    {
        QFETCH(QList<MinuteBar>, bars);
        QFETCH(double, prev_close);
        MinuteChartCanvas canvas;
        canvas.resize(SIZE);
        canvas.set_data(bars, prev_close);
        paint(canvas);
        const Layout lay = canvas.layout();
        move_mouse(&canvas, QPointF(lay.x(100), lay.price.center().y()));
        press(&canvas, Qt::Key_Left);
        press(&canvas, Qt::Key_Right);
        paint(canvas);
        const auto scale = MinuteChartCanvas::scale_for(bars, prev_close);
        QVERIFY(scale.hi > scale.lo);
    }
};

QTEST_MAIN(TestChartCanvas)
#include "tst_chart_canvas.moc"
