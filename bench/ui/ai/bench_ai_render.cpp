// GUI time to show a long AI answer while it streams, for two workloads: a 9,000-character
// Chinese Markdown report (headings, bold text, lists, tables, a quotation) behind a
// reasoning draft in 1,100 pieces, and a 16,000-character one in 2,000 pieces. Each
// update is timed as the GUI thread pays for it: draft stripping, rendering, layout of the
// whole document and painting of the shown window. "naive" renders the whole answer
// again for every update (setMarkdown); "incremental" is the window's own path (finished
// blocks rendered once). Goals for the incremental path: at most 0.5 s in total for the
// 16,000/2,000 workload, no update over 16 ms (one frame).
//
// Run it on a real display so layout and painting happen: QT_QPA_PLATFORM=xcb xvfb-run -a
// ./bench.sh bench_ai_render
//
// References, in the same run: the naive path (a whole re-rendering for every update) for
// the coalesced stream, and one rendering of the whole answer for every-piece streaming.

#include "sample_answer.h"

#include "compare.h"

#include "ai/ai_system_prompts.h"
#include "ui/ai/ai_dialog.h"
#include "ui/ai/markdown_view.h"
#include "ui/common/styles.h"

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

struct Workload {
    qsizetype chars;
    int pieces;
};
constexpr Workload WORKLOADS[] = {{9000, 1100}, {16000, 2000}};

struct Stream {
    QString answer;
    QStringList pieces;
};

const Stream& stream(int workload)
{
    static Stream streams[std::size(WORKLOADS)];
    Stream& s = streams[workload];
    if (s.answer.isEmpty()) {
        s.answer = test::sample_analysis_answer(WORKLOADS[workload].chars);
        s.pieces = test::stream_pieces(s.answer, WORKLOADS[workload].pieces);
    }
    return s;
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

enum Mode { NAIVE = 0, INCREMENTAL = 1 };

UpdateCost timed_update(AiAnalysisWindow& window, const QString& buffer, int mode)
{
    QElapsedTimer timer;
    const double cpu_start = thread_cpu_ms();
    timer.start();
    if (mode == INCREMENTAL) {
        window._render_markdown(buffer);
    } else {
        QTextBrowser* body = window.body();
        body->setMarkdown(strip_analysis_draft(buffer));
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    }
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

bool equals_full_render(const AiAnalysisWindow& window, int workload)
{
    QTextDocument full;
    render_markdown(full, strip_analysis_draft(stream(workload).answer));
    return window.body()->document()->toMarkdown() == full.toMarkdown();
}

void report(benchmark::State& state, const Tally& t, int workload)
{
    using benchmark::Counter;
    state.counters["total_ms"] = Counter(t.wall_ms, Counter::kAvgIterations);
    state.counters["total_cpu_ms"] = Counter(t.cpu_ms, Counter::kAvgIterations);
    state.counters["worst_ms"] = t.worst_wall_ms;
    state.counters["worst_cpu_ms"] = t.worst_cpu_ms;
    state.counters["updates"] = Counter(t.updates, Counter::kAvgIterations);
    state.counters["chars"] = double(stream(workload).answer.size());
}

// Arguments of every benchmark: the workload (0: 9,000/1,100, 1: 16,000/2,000) and the
// mode (0: naive, 1: incremental).
void workloads_and_modes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"workload", "incremental"});
    for (int workload = 0; workload < int(std::size(WORKLOADS)); ++workload) {
        b->Args({workload, NAIVE});
        b->Args({workload, INCREMENTAL});
    }
}

// The worst case: a rendering after every single piece.
void BM_render_every_piece(benchmark::State& state)
{
    const int workload = int(state.range(0));
    const int mode = int(state.range(1));
    Tally tally;
    for (auto _ : state) {
        auto window = shown_window();
        QString buffer;
        const double before = tally.wall_ms;
        for (const QString& piece : stream(workload).pieces) {
            buffer += piece;
            tally.add(timed_update(*window, buffer, mode));
        }
        state.SetIterationTime((tally.wall_ms - before) / 1000.0);
        if (!equals_full_render(*window, workload))
            state.SkipWithError("the final document differs from a rendering of the whole answer");
    }
    report(state, tally, workload);
}
// The naive path takes minutes here (a whole rendering per piece); its coalesced figures
// below make the comparison.
BENCHMARK(BM_render_every_piece)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->ArgNames({"workload", "incremental"})
    ->Args({0, INCREMENTAL})
    ->Args({1, INCREMENTAL});

// As the window runs it: pieces at a model's pace (45 a second), rendered at once when
// the view is idle and otherwise at most once per RENDER_INTERVAL_MS (simulated time,
// real work), and the whole answer once more when it ends.
void BM_render_coalesced(benchmark::State& state)
{
    const int workload = int(state.range(0));
    const int mode = int(state.range(1));
    const int interval_ms = AiAnalysisWindow::RENDER_INTERVAL_MS;
    const double gap_ms = 1000.0 / 45.0;
    const QStringList& pieces = stream(workload).pieces;
    Tally tally;
    for (auto _ : state) {
        auto window = shown_window();
        QString buffer;
        const double before = tally.wall_ms;
        double timer_until = -1;  // the coalescing timer runs until then
        bool pending = false;
        for (int i = 0; i < pieces.size(); ++i) {
            const double now = i * gap_ms;
            while (timer_until >= 0 && timer_until <= now) {  // the timer fired before this piece
                if (pending) {
                    pending = false;
                    tally.add(timed_update(*window, buffer, mode));
                    timer_until += interval_ms;
                } else {
                    timer_until = -1;
                }
            }
            buffer += pieces.at(i);
            if (timer_until >= 0) {
                pending = true;
            } else {
                tally.add(timed_update(*window, buffer, mode));
                timer_until = now + interval_ms;
            }
        }
        tally.add(timed_update(*window, buffer, mode));  // the finishing signal renders the whole answer
        state.SetIterationTime((tally.wall_ms - before) / 1000.0);
        if (!equals_full_render(*window, workload))
            state.SkipWithError("the final document differs from a rendering of the whole answer");
    }
    report(state, tally, workload);
}
BENCHMARK(BM_render_coalesced)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Apply(workloads_and_modes);

// One rendering of the whole answer, as a finished answer is shown.
void BM_reference_render_once(benchmark::State& state)
{
    const int workload = int(state.range(0));
    Tally tally;
    for (auto _ : state) {
        auto window = shown_window();
        const double before = tally.wall_ms;
        tally.add(timed_update(*window, stream(workload).answer, NAIVE));
        state.SetIterationTime((tally.wall_ms - before) / 1000.0);
    }
    report(state, tally, workload);
}
BENCHMARK(BM_reference_render_once)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->ArgName("workload")
    ->Arg(0)
    ->Arg(1);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    set_theme(QStringLiteral("dark"));
    apply_application_theme();
    const std::string coalesced = "BM_render_coalesced/workload:";
    const std::string every = "BM_render_every_piece/workload:";
    const std::string tail = "/iterations:1/manual_time";
    return bench::run_compared(argc, argv,
                               {{coalesced + "0/incremental:1" + tail, coalesced + "0/incremental:0" + tail},
                                {coalesced + "1/incremental:1" + tail, coalesced + "1/incremental:0" + tail},
                                {every + "0/incremental:1" + tail,
                                 "BM_reference_render_once/workload:0/iterations:5/manual_time"},
                                {every + "1/incremental:1" + tail,
                                 "BM_reference_render_once/workload:1/iterations:5/manual_time"}});
}
