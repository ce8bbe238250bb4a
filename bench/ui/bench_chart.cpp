// One paint of the minute chart with a whole day (call auction, morning, most of the
// afternoon: 250 bars) at the window's size: every refresh and every hovered mark change
// repaints it from scratch.

#include "ui/chart_canvas.h"
#include "ui/styles.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QTime>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace zorvane;

namespace {

// Builds the same 250 bars on every call, 11 for the auction, 121 for the morning and 118 for the
// afternoon, because both ends of each span are included.
QList<MinuteBar> day_of_250_bars()
{
    QList<MinuteBar> bars;
    const auto add = [&bars](const char* from, const char* to) {
        const QTime end = QTime::fromString(QString::fromLatin1(to), QStringLiteral("HH:mm"));
        for (QTime t = QTime::fromString(QString::fromLatin1(from), QStringLiteral("HH:mm")); t <= end;
             t = t.addSecs(60)) {
            // The index runs on across the sessions, so the price wave does not restart after a
            // break. Bar 17 gives 25 + 0.6 * sin(1) + 0.034, rounded to 25.54.
            const int i = int(bars.size());
            const double p = std::round((25.0 + 0.6 * std::sin(i / 17.0) + 0.002 * i) * 100) / 100;
            bars.append(MinuteBar(t.toString(QStringLiteral("HH:mm")), p, p, 1000 + i));
        }
    };
    add("09:15", "09:25");
    add("09:30", "11:30");
    add("13:01", "14:58");
    return bars;
}

// Everything before the loop is setup and stays out of the measured time, including a first render
// into the image.
void paint_case(benchmark::State& state, bool grid, bool hover, bool into_pixmap)
{
    set_theme(QStringLiteral("dark"));
    MinuteChartCanvas canvas;
    canvas.resize(720, 380);
    canvas.set_line_grid(grid);
    canvas.set_data(day_of_250_bars(), 25.1);
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.render(&image);
    if (hover) {
        // Needs at least four markers.
        const auto& m = canvas.markers().at(3);
        QMouseEvent move(QEvent::MouseMove, QPointF(m.x, m.y), QPointF(m.x, m.y), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers the move before it returns, so the hover state can be checked right
        // after it.
        QApplication::sendEvent(&canvas, &move);
        // Without a hit the case would time a plain paint under the hover name; after the error
        // the loop below runs no iterations.
        if (!canvas.hover_tick())
            state.SkipWithError("no marker under the mouse");
    }
    QPixmap pixmap(canvas.size());
    for (auto _ : state) {
        if (into_pixmap)
            canvas.render(&pixmap);
        else
            canvas.render(&image);
        // Makes the compiler treat the painted memory as used, so the writes are kept.
        benchmark::ClobberMemory();
    }
    state.counters["bars"] = double(canvas.bars().size());
}

void BM_paint_250_bars_image(benchmark::State& state)
{
    paint_case(state, true, false, false);
}
BENCHMARK(BM_paint_250_bars_image)->Unit(benchmark::kMicrosecond);

void BM_paint_250_bars_image_hover_tip(benchmark::State& state)
{
    paint_case(state, true, true, false);
}
BENCHMARK(BM_paint_250_bars_image_hover_tip)->Unit(benchmark::kMicrosecond);

void BM_paint_250_bars_image_no_grid(benchmark::State& state)
{
    paint_case(state, false, false, false);
}
BENCHMARK(BM_paint_250_bars_image_no_grid)->Unit(benchmark::kMicrosecond);

void BM_paint_250_bars_pixmap(benchmark::State& state)
{
    paint_case(state, true, false, true);
}
BENCHMARK(BM_paint_250_bars_pixmap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Takes the benchmark flags out of argv before QApplication reads the rest.
    benchmark::Initialize(&argc, argv);
    // Must exist before the benchmarks run, since they create a widget and a pixmap.
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
