// The minute chart at the window's size with a whole day: the call auction and all 241
// session minutes, each with its average price and volume. Every refresh paints the panes
// from scratch; a cross-hair move to another minute paints only the cross-hair over the
// kept picture of the panes, and must cost under a tenth of a full paint. The reference,
// in the same run: the same prices and average prices as two bare painter paths, and the
// volume as bare rectangles, on the same background.

#include "ui/chart/chart_canvas.h"
#include "ui/common/styles.h"

#include "compare.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTime>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace zorvane;

namespace {

QList<MinuteBar> full_day()
{
    QList<MinuteBar> bars;
    double sum = 0;
    qint64 total = 0;
    const auto add = [&](const char* from, const char* to) {
        const QTime end = QTime::fromString(QString::fromLatin1(to), QStringLiteral("HH:mm"));
        for (QTime t = QTime::fromString(QString::fromLatin1(from), QStringLiteral("HH:mm")); t <= end;
             t = t.addSecs(60)) {
            const int i = int(bars.size());
            const double p = std::round((25.0 + 0.6 * std::sin(i / 17.0) + 0.002 * i) * 100) / 100;
            const qint64 v = 800 + qint64(3000 * std::exp(-i / 15.0)) + (i * 37) % 500;
            sum += p * double(v);
            total += v;
            bars.append(MinuteBar(t.toString(QStringLiteral("HH:mm")), p, sum / double(total), v));
        }
    };
    add("09:15", "09:25");
    add("09:30", "11:30");
    add("13:01", "15:00");
    return bars;
}

void move_to(MinuteChartCanvas& canvas, int slot)
{
    const auto lay = canvas.layout();
    const QPointF at(lay.x(slot), lay.price.center().y());
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
}

// One paint into a pixmap, as the window system's backing store receives it.
void BM_paint_full_day(benchmark::State& state)
{
    set_theme(QStringLiteral("dark"));
    MinuteChartCanvas canvas;
    canvas.resize(720, 380);
    canvas.set_line_grid(state.range(0) != 0);
    canvas.set_data(full_day(), 25.1);
    QPixmap pixmap(canvas.size());
    canvas.render(&pixmap);
    for (auto _ : state) {
        canvas.repaint_panes();
        canvas.render(&pixmap);
        benchmark::ClobberMemory();
    }
    state.counters["bars"] = double(canvas.bars().size());
}
BENCHMARK(BM_paint_full_day)->Arg(1)->Arg(0)->ArgName("grid")->Unit(benchmark::kMicrosecond);

// The same day drawn the plainest way: two antialiased paths and one rectangle a minute.
void BM_reference_painter_path(benchmark::State& state)
{
    set_theme(QStringLiteral("dark"));
    const QList<MinuteBar> bars = full_day();
    const QSize size(720, 380);
    const QRectF price(50, 10, 620, 250);
    const QRectF volume(50, 270, 620, 90);
    double low = bars.first().price;
    double high = low;
    qint64 most = 1;
    for (const MinuteBar& b : bars) {
        low = std::min({low, b.price, b.avg_price});
        high = std::max({high, b.price, b.avg_price});
        most = std::max(most, b.volume);
    }
    const auto x = [&](qsizetype i) { return price.left() + price.width() * double(i) / double(bars.size() - 1); };
    const auto y = [&](double p) { return price.bottom() - (p - low) / (high - low) * price.height(); };
    QPixmap pixmap(size);
    for (auto _ : state) {
        QPainter p(&pixmap);
        p.fillRect(QRect(QPoint(0, 0), size), QColor(current_theme().chart_bg));
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath line;
        QPainterPath avg;
        line.moveTo(x(0), y(bars.first().price));
        avg.moveTo(x(0), y(bars.first().avg_price));
        for (qsizetype i = 1; i < bars.size(); ++i) {
            line.lineTo(x(i), y(bars.at(i).price));
            avg.lineTo(x(i), y(bars.at(i).avg_price));
        }
        p.setPen(QPen(QColor(current_theme().text), 1.2));
        p.drawPath(line);
        p.setPen(QPen(QColor(255, 200, 0), 1.2));
        p.drawPath(avg);
        p.setRenderHint(QPainter::Antialiasing, false);
        for (qsizetype i = 0; i < bars.size(); ++i) {
            const double h = volume.height() * double(bars.at(i).volume) / double(most);
            p.fillRect(QRectF(x(i) - 1, volume.bottom() - h, 2, h), QColor(current_theme().muted));
        }
        p.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_reference_painter_path)->Unit(benchmark::kMicrosecond);

// The mouse moves to the next minute: the cross-hair follows, with its box, over the kept
// picture of the panes.
void BM_crosshair_move(benchmark::State& state)
{
    set_theme(QStringLiteral("dark"));
    MinuteChartCanvas canvas;
    canvas.resize(720, 380);
    canvas.set_data(full_day(), 25.1);
    QPixmap pixmap(canvas.size());
    canvas.render(&pixmap);
    int slot = 20;
    for (auto _ : state) {
        slot = slot >= 240 ? 20 : slot + 1;
        move_to(canvas, slot);
        canvas.render(&pixmap);
        benchmark::ClobberMemory();
    }
    if (!canvas.crosshair())
        state.SkipWithError("no cross-hair");
}
BENCHMARK(BM_crosshair_move)->Unit(benchmark::kMicrosecond);

// A move within the same minute changes nothing and must not repaint.
void BM_crosshair_move_same_minute(benchmark::State& state)
{
    set_theme(QStringLiteral("dark"));
    MinuteChartCanvas canvas;
    canvas.resize(720, 380);
    canvas.set_data(full_day(), 25.1);
    move_to(canvas, 100);
    for (auto _ : state) {
        move_to(canvas, 100);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_crosshair_move_same_minute)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return bench::run_compared(argc, argv,
                               {{"BM_paint_full_day/grid:1", "BM_reference_painter_path"},
                                {"BM_paint_full_day/grid:0", "BM_reference_painter_path"},
                                {"BM_crosshair_move", "BM_paint_full_day/grid:1", 0.1},
                                {"BM_crosshair_move_same_minute", "BM_crosshair_move"}});
}
