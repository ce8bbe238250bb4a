// GUI time to show a long AI answer while it streams: a 9,000-character Chinese
// Markdown report (headings, bold text, lists, tables, a quotation) behind a reasoning
// draft, arriving in 1,100 pieces. Each update is timed as the GUI thread pays for it:
// draft stripping, rendering, layout of the whole document and painting of the shown
// window. Goals: under 0.3 s in total, no update over 16 ms (one frame).
//
// Run it on a real display so layout and painting happen: QT_QPA_PLATFORM=xcb xvfb-run -a
// ./bench.sh bench_ai_render

#include "sample_answer.h"

#include "services/ai_system_prompts.h"
#include "ui/ai_dialog.h"
#include "ui/markdown_view.h"
#include "ui/styles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>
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
double timed_update(AiAnalysisWindow& window, const QString& buffer)
{
    QElapsedTimer timer;
    timer.start();
    window._render_markdown(buffer);
    window.body()->document()->pageCount();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

bool equals_full_render(const AiAnalysisWindow& window)
{
    QTextDocument full;
    full.setMarkdown(strip_analysis_draft(answer()), MARKDOWN_FEATURES);
    return window.body()->document()->toMarkdown() == full.toMarkdown();
}

void report(benchmark::State& state, double total_ms, double worst_ms, int updates)
{
    state.counters["total_ms"] = benchmark::Counter(total_ms, benchmark::Counter::kAvgIterations);
    state.counters["worst_update_ms"] = worst_ms;
    state.counters["updates"] = benchmark::Counter(updates, benchmark::Counter::kAvgIterations);
    state.counters["chars"] = double(answer().size());
}

// The worst case: a rendering after every single piece.
void BM_render_every_piece(benchmark::State& state)
{
    double worst = 0;
    double total_all = 0;
    int updates = 0;
    for (auto _ : state) {
        auto window = shown_window();
        QString buffer;
        double total = 0;
        for (const QString& piece : pieces()) {
            buffer += piece;
            const double ms = timed_update(*window, buffer);
            total += ms;
            worst = std::max(worst, ms);
            ++updates;
        }
        state.SetIterationTime(total / 1000.0);
        total_all += total;
        if (!equals_full_render(*window))
            state.SkipWithError("the final document differs from a rendering of the whole answer");
    }
    report(state, total_all, worst, updates);
}
BENCHMARK(BM_render_every_piece)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// As the window runs it: pieces at a model's pace, rendered at once when the view is
// idle and otherwise at most once per interval (simulated time, real work). Arguments:
// the interval in milliseconds, the model's pieces per second.
void BM_render_coalesced(benchmark::State& state)
{
    const int interval_ms = int(state.range(0));
    const double gap_ms = 1000.0 / double(state.range(1));
    double worst = 0;
    double total_all = 0;
    int updates = 0;
    for (auto _ : state) {
        auto window = shown_window();
        QString buffer;
        double total = 0;
        double timer_until = -1;  // the coalescing timer runs until then
        bool pending = false;
        const auto render = [&] {
            const double ms = timed_update(*window, buffer);
            total += ms;
            worst = std::max(worst, ms);
            ++updates;
        };
        for (int i = 0; i < pieces().size(); ++i) {
            const double now = i * gap_ms;
            while (timer_until >= 0 && timer_until <= now) {  // the timer fired before this piece
                if (pending) {
                    pending = false;
                    render();
                    timer_until += interval_ms;
                } else {
                    timer_until = -1;
                }
            }
            buffer += pieces().at(i);
            if (timer_until >= 0) {
                pending = true;
            } else {
                render();
                timer_until = now + interval_ms;
            }
        }
        render();  // the finishing signal renders the whole answer
        state.SetIterationTime(total / 1000.0);
        total_all += total;
        if (!equals_full_render(*window))
            state.SkipWithError("the final document differs from a rendering of the whole answer");
    }
    report(state, total_all, worst, updates);
}
BENCHMARK(BM_render_coalesced)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->ArgNames({"interval_ms", "pieces_per_s"})
    ->Args({AiAnalysisWindow::RENDER_INTERVAL_MS, 45})
    ->Args({AiAnalysisWindow::RENDER_INTERVAL_MS, 20})
    ->Args({AiAnalysisWindow::RENDER_INTERVAL_MS, 100})
    ->Args({50, 45});  // the interval of many chat programs, for comparison

// For comparison, what rendering the whole answer again costs once it is long: a fresh
// setMarkdown of the whole visible text for each of the last 110 pieces.
void BM_full_render_last_pieces(benchmark::State& state)
{
    double worst = 0;
    double total_all = 0;
    int updates = 0;
    for (auto _ : state) {
        auto window = shown_window();
        QString buffer;
        const int start = pieces().size() - 110;
        for (int i = 0; i < start; ++i)
            buffer += pieces().at(i);
        window->body()->setMarkdown(strip_analysis_draft(buffer));
        double total = 0;
        for (int i = start; i < pieces().size(); ++i) {
            buffer += pieces().at(i);
            QElapsedTimer timer;
            timer.start();
            window->body()->setMarkdown(strip_analysis_draft(buffer));
            window->body()->verticalScrollBar()->setValue(window->body()->verticalScrollBar()->maximum());
            window->body()->document()->pageCount();
            QCoreApplication::processEvents();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            total += ms;
            worst = std::max(worst, ms);
            ++updates;
        }
        state.SetIterationTime(total / 1000.0);
        total_all += total;
    }
    report(state, total_all, worst, updates);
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
