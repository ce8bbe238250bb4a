// Memory and responsiveness of the AI window under a chat service that streams as fast as
// it can: the process's resident memory from before the analysis to its peak (until the
// whole answer is shown), how long the answer takes to reach the size cap and to be shown,
// the longest the event loop waited, how long closing the window takes, and how soon the
// service sees the connection end after the close. References, in the same run: a bare
// HTTP client reading the same flood until the same number of characters, and one that
// reads as long and then drops the connection.
//
// Run it with a display: QT_QPA_PLATFORM=xcb xvfb-run -a ./bench.sh bench_ai_stream

#include "fake_credential_store.h"

#include "compare.h"

#include "models/records.h"
#include "storage/ui_settings.h"
#include "ui/ai/ai_dialog.h"
#include "ui/common/styles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include "ui/ai/markdown_view.h"
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <httplib.h>
#include <thread>

using namespace zorvane;

namespace {

double rss_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// A chat service that writes events without pause until the client goes away (or `limit`
// seconds pass), and notes when that happened.
class FloodServer {
public:
    explicit FloodServer(int piece_chars, int limit_s)
    {
        std::string content;
        for (int i = 0; i < piece_chars; ++i)
            content += i % 40 == 39 ? "\\n\\n" : "\xe6\x95\xb0";  // "数", a paragraph end now and then
        m_event = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + content + "\"}}]}\n\n";
        m_server.Post("/v1/chat/completions", [this, limit_s](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/event-stream", [this, limit_s](size_t, httplib::DataSink& sink) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
                while (std::chrono::steady_clock::now() < until) {
                    if (!sink.write(m_event.data(), m_event.size())) {
                        m_ended_at = std::chrono::steady_clock::now();
                        m_ended = true;
                        return false;
                    }
                }
                m_ended_at = std::chrono::steady_clock::now();
                m_ended = true;
                sink.done();
                return true;
            });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FloodServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port); }
    bool ended() const { return m_ended; }
    std::chrono::steady_clock::time_point ended_at() const { return m_ended_at; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::string m_event;
    int m_port = 0;
    std::atomic_bool m_ended{false};
    std::chrono::steady_clock::time_point m_ended_at;
};

AccountSnapshot empty_snapshot()
{
    return AccountSnapshot();
}

void wait_ms(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Until the answer reaches the size cap (or 30 s pass), then close.
void BM_flood_until_cap(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("ui_settings.json"));
        FloodServer server(int(state.range(0)), 30);
        set_ai_settings(settings, server.base(), QStringLiteral("sk-bench-0123456789"), QStringLiteral("flood"));
        AiAnalysisWindow window(settings);
        window.show();
        wait_ms(300);
        const double start_mb = rss_mb();
        double peak_mb = start_mb;
        QElapsedTimer clock;
        clock.start();
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), empty_snapshot(), std::nullopt);
        // The longest the GUI thread was busy between two turns of its event loop: what a
        // hover or click would wait.
        double worst_gap_ms = 0;
        QElapsedTimer gap;
        gap.start();
        while (window.is_running() && clock.elapsed() < 35000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            worst_gap_ms = std::max(worst_gap_ms, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
            peak_mb = std::max(peak_mb, rss_mb());
        }
        const double streamed_s = double(clock.elapsed()) / 1000.0;
        // The window works off what it has not shown yet.
        while (!window.view_caught_up() && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            worst_gap_ms = std::max(worst_gap_ms, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
            peak_mb = std::max(peak_mb, rss_mb());
        }
        const double shown_s = double(clock.elapsed()) / 1000.0;
        wait_ms(200);
        peak_mb = std::max(peak_mb, rss_mb());
        QElapsedTimer closing;
        closing.start();
        window.close();
        const double close_ms = double(closing.nsecsElapsed()) / 1e6;
        state.counters["streamed_s"] = streamed_s;
        state.counters["shown_s"] = shown_s;
        state.counters["shown_chars"] = double(window.body()->document()->characterCount());
        state.counters["answer_chars"] = double(window.buffer().size());
        state.counters["rss_start_mb"] = start_mb;
        state.counters["rss_growth_mb"] = peak_mb - start_mb;
        state.counters["worst_event_gap_ms"] = worst_gap_ms;
        state.counters["close_ms"] = close_ms;
        const QString status = window.status_label()->text();
        if (!status.startsWith(QStringLiteral("回答过长")) &&
            window.buffer().size() < detail::AiWorker::MAX_ANSWER_CHARS)
            state.SkipWithError(qPrintable(QStringLiteral("the answer did not reach the cap: ") + status));
    }
}
BENCHMARK(BM_flood_until_cap)->ArgName("piece_chars")->Arg(20)->Arg(400)->Iterations(1)->Unit(benchmark::kMillisecond);

// Closing the window while the flood runs: how long close() blocks, and how soon the
// service sees the connection go.
void BM_close_during_flood(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("ui_settings.json"));
        FloodServer server(2, 30);  // tiny pieces: a long stream far below the cap
        set_ai_settings(settings, server.base(), QStringLiteral("sk-bench-0123456789"), QStringLiteral("flood"));
        AiAnalysisWindow window(settings);
        window.show();
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), empty_snapshot(), std::nullopt);
        wait_ms(1500);
        const auto before = std::chrono::steady_clock::now();
        QElapsedTimer closing;
        closing.start();
        window.close();
        const double close_ms = double(closing.nsecsElapsed()) / 1e6;
        QElapsedTimer waited;
        waited.start();
        while (!server.ended() && waited.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double ended_ms =
            server.ended()
                ? double(std::chrono::duration_cast<std::chrono::microseconds>(server.ended_at() - before).count()) /
                      1000.0
                : -1;
        state.counters["close_ms"] = close_ms;
        state.counters["connection_end_ms"] = ended_ms;
        state.counters["answer_chars"] = double(window.buffer().size());
    }
}
BENCHMARK(BM_close_during_flood)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reads the flood with a bare client until `chars` characters of content came (or `ms`
// milliseconds passed), then drops the connection; waits until the service sees it go.
void bare_read(FloodServer& server, int piece_chars, qsizetype chars, int ms)
{
    httplib::Client client(server.base().section(u'/', 2, 2).section(u':', 0, 0).toStdString(),
                           server.base().section(u':', 2).section(u'/', 0, 0).toInt());
    client.set_read_timeout(std::chrono::seconds(40));
    qsizetype events = 0;
    std::string pending;
    QElapsedTimer clock;
    clock.start();
    httplib::Headers headers;
    const std::string body = R"({"model":"flood","stream":true,"messages":[]})";
    httplib::Request request;
    request.method = "POST";
    request.path = "/v1/chat/completions";
    request.body = body;
    request.set_header("Content-Type", "application/json");
    request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
        pending.append(data, size);
        for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
            ++events;
            pending.erase(0, end + 2);
        }
        return events * piece_chars < chars && clock.elapsed() < ms;
    };
    client.send(request);
    QElapsedTimer waited;
    waited.start();
    while (!server.ended() && waited.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void BM_reference_bare_flood(benchmark::State& state)
{
    for (auto _ : state) {
        FloodServer server(int(state.range(0)), 30);
        bare_read(server, int(state.range(0)), detail::AiWorker::MAX_ANSWER_CHARS, 35000);
    }
}
BENCHMARK(BM_reference_bare_flood)
    ->ArgName("piece_chars")
    ->Arg(20)
    ->Arg(400)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_reference_bare_close(benchmark::State& state)
{
    for (auto _ : state) {
        FloodServer server(2, 30);
        bare_read(server, 2, detail::AiWorker::MAX_ANSWER_CHARS, 1500);
    }
}
BENCHMARK(BM_reference_bare_close)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    test::ScopedCredentialStore store(std::make_shared<test::MemoryCredentialStore>());
    set_theme(QStringLiteral("dark"));
    apply_application_theme();
    return bench::run_compared(argc, argv,
                               {{"BM_flood_until_cap/piece_chars:20/iterations:1",
                                 "BM_reference_bare_flood/piece_chars:20/iterations:1"},
                                {"BM_flood_until_cap/piece_chars:400/iterations:1",
                                 "BM_reference_bare_flood/piece_chars:400/iterations:1"},
                                {"BM_close_during_flood/iterations:1", "BM_reference_bare_close/iterations:1"}});
}
