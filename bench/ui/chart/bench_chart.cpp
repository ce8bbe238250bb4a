// The minute chart at the window's size with a whole day: the call auction and all 241
// session minutes, each with its average price and volume. Every refresh repaints it from
// scratch, and every cross-hair move to another minute repaints it too.

#include "ui/chart/chart_canvas.h"
#include "ui/common/styles.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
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
        canvas.render(&pixmap);
        benchmark::ClobberMemory();
    }
    state.counters["bars"] = double(canvas.bars().size());
}
BENCHMARK(BM_paint_full_day)->Arg(1)->Arg(0)->ArgName("grid")->Unit(benchmark::kMicrosecond);

// The mouse moves to the next minute: the cross-hair follows and the chart repaints with
// the box.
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
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
