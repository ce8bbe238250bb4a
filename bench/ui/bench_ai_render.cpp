// GUI time to show a long AI answer while it streams: a 9,000-character Chinese
// Markdown report (headings, bold text, lists, tables, a quotation) behind a reasoning
// draft, arriving in 1,100 pieces. Each update is timed as the GUI thread pays for it:
// draft stripping, rendering, layout of the whole document and painting of the shown
// window. Goals: under 0.3 s in total, no update over 16 ms (one frame).
//
// Run it on a real display so layout and painting happen: QT_QPA_PLATFORM=xcb xvfb-run -a
// ./bench.sh bench_ai_render

#include "sample_answer.h"

#include "ai/ai_system_prompts.h"
#include "ui/ai_dialog.h"
#include "ui/markdown_view.h"
#include "ui/styles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>
#include <ctime>
#include <benchmark/benchmark.h>
#include <memory>

using namespace zorvane;

namespace {

constexpr int PIECES = 1100;

const QString& answer()
{
    static const QString text = test::sample_analysis_answer(9000);
    return text;
}

const QStringList& pieces()
{
    static const QStringList list = test::stream_pieces(answer(), PIECES);
    return list;
}

std::unique_ptr<AiAnalysisWindow> shown_window()
{
    auto window = std::make_unique<AiAnalysisWindow>();
    window->apply_theme();
    window->show();
    QElapsedTimer waited;
    waited.start();
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && waited.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return window;
}

// One update as the GUI thread pays for it, in milliseconds: the window's rendering
// step, any layout Qt would otherwise leave for later, and the painting of what changed
// on screen (Qt paints the dirty region when the events are processed).
//
// Wall time is what the user waits; on a busy machine it also counts the time other
// processes took the processor, so the thread's own processor time is kept beside it.
struct UpdateCost {
    double wall_ms = 0;
    double cpu_ms = 0;
};

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

UpdateCost timed_update(AiAnalysisWindow& window, const QString& buffer)
{
    QElapsedTimer timer;
    const double cpu_start = thread_cpu_ms();
    timer.start();
    window._render_markdown(buffer);
    window.body()->document()->pageCount();
    QCoreApplication::processEvents();
    return {double(timer.nsecsElapsed()) / 1e6, thread_cpu_ms() - cpu_start};
}

// Totals and the worst single update over all iterations.
struct Tally {
    double wall_ms = 0;
    double cpu_ms = 0;
    double worst_wall_ms = 0;
    double worst_cpu_ms = 0;
    int updates = 0;

    void add(const UpdateCost& c)
    {
        wall_ms += c.wall_ms;
        cpu_ms += c.cpu_ms;
        worst_wall_ms = std::max(worst_wall_ms, c.wall_ms);
        worst_cpu_ms = std::max(worst_cpu_ms, c.cpu_ms);
        ++updates;
    }
};

bool equals_full_render(const AiAnalysisWindow& window)
{
    QTextDocument full;
    full.setMarkdown(strip_analysis_draft(answer()), MARKDOWN_FEATURES);
    return window.body()->document()->toMarkdown() == full.toMarkdown();
}

void report(benchmark::State& state, const Tally& t)
{
    using benchmark::Counter;
    state.counters["total_ms"] = Counter(t.wall_ms, Counter::kAvgIterations);
    state.counters["total_cpu_ms"] = Counter(t.cpu_ms, Counter::kAvgIterations);
    state.counters["worst_ms"] = t.worst_wall_ms;
    state.counters["worst_cpu_ms"] = t.worst_cpu_ms;
    state.counters["updates"] = Counter(t.updates, Counter::kAvgIterations);
    state.counters["chars"] = double(answer().size());
}

// The worst case: a rendering after every single piece.
void BM_render_every_piece(benchmark::State& state)
{
    Tally tally;
    for (auto _ : state) {
        auto window = shown_window();
        QString buffer;
        const double before = tally.wall_ms;
        for (const QString& piece : pieces()) {
            buffer += piece;
            tally.add(timed_update(*window, buffer));
        }
        state.SetIterationTime((tally.wall_ms - before) / 1000.0);
        if (!equals_full_render(*window))
            state.SkipWithError("the final document differs from a rendering of the whole answer");
    }
    report(state, tally);
}
BENCHMARK(BM_render_every_piece)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// As the window runs it: pieces at a model's pace, rendered at once when the view is
// idle and otherwise at most once per interval (simulated time, real work). Arguments:
// the interval in milliseconds, the model's pieces per second.
void BM_render_coalesced(benchmark::State& state)
{
    const int interval_ms = int(state.range(0));
    const double gap_ms = 1000.0 / double(state.range(1));
    Tally tally;
    for (auto _ : state) {
        auto window = shown_window();
        QString buffer;
        const double before = tally.wall_ms;
        double timer_until = -1;  // the coalescing timer runs until then
        bool pending = false;
        for (int i = 0; i < pieces().size(); ++i) {
            const double now = i * gap_ms;
            while (timer_until >= 0 && timer_until <= now) {  // the timer fired before this piece
                if (pending) {
                    pending = false;
                    tally.add(timed_update(*window, buffer));
                    timer_until += interval_ms;
                } else {
                    timer_until = -1;
                }
            }
            buffer += pieces().at(i);
            if (timer_until >= 0) {
                pending = true;
            } else {
                tally.add(timed_update(*window, buffer));
                timer_until = now + interval_ms;
            }
        }
        tally.add(timed_update(*window, buffer));  // the finishing signal renders the whole answer
        state.SetIterationTime((tally.wall_ms - before) / 1000.0);
        if (!equals_full_render(*window))
            state.SkipWithError("the final document differs from a rendering of the whole answer");
    }
    report(state, tally);
}
BENCHMARK(BM_render_coalesced)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->ArgNames({"interval_ms", "pieces_per_s"})
    ->Args({AiAnalysisWindow::RENDER_INTERVAL_MS, 45})
    ->Args({AiAnalysisWindow::RENDER_INTERVAL_MS, 20})
    ->Args({AiAnalysisWindow::RENDER_INTERVAL_MS, 100})
    ->Args({50, 45});  // twice the rate, for comparison

// For comparison, what rendering the whole answer again costs once it is long: a fresh
// setMarkdown of the whole visible text for each of the last 110 pieces.
void BM_full_render_last_pieces(benchmark::State& state)
{
    Tally tally;
    for (auto _ : state) {
        auto window = shown_window();
        QTextBrowser* body = window->body();
        QString buffer;
        const int start = int(pieces().size()) - 110;
        for (int i = 0; i < start; ++i)
            buffer += pieces().at(i);
        body->setMarkdown(strip_analysis_draft(buffer));
        const double before = tally.wall_ms;
        for (int i = start; i < pieces().size(); ++i) {
            buffer += pieces().at(i);
            QElapsedTimer timer;
            const double cpu_start = thread_cpu_ms();
            timer.start();
            body->setMarkdown(strip_analysis_draft(buffer));
            body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
            body->document()->pageCount();
            QCoreApplication::processEvents();
            tally.add({double(timer.nsecsElapsed()) / 1e6, thread_cpu_ms() - cpu_start});
        }
        state.SetIterationTime((tally.wall_ms - before) / 1000.0);
    }
    report(state, tally);
}
BENCHMARK(BM_full_render_last_pieces)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    set_theme(QStringLiteral("dark"));
    apply_application_theme();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
