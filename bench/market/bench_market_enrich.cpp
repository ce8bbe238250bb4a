// How long one enrichment fetch takes when every finance service answers at once. The
// pauses between the steps (six of 0.15 s) are the floor; the goal is to stay within
// 10 % above it, so the requests and the parsing must cost next to nothing. References, in
// the same run: the pauses alone, slept as the fetch sleeps them, and the very requests of
// one fetch sent by a bare HTTP client that only reads the answers.

#include "enrich_doubles.h"
#include "fake_server.h"
#include "test_env.h"

#include "net/endpoints.h"
#include "market/market_enrich.h"

#include "compare.h"

#include <QThread>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdexcept>

using namespace zorvane;
using namespace zorvane::test;

namespace {

constexpr double PAUSES_SECONDS = 6 * 0.15;

void check_complete(const MarketEnrichment& out)
{
    if (!out.errors.isEmpty() || !out.ma5 || !out.pe_ttm || out.news.isEmpty())
        throw std::runtime_error("the fake services did not serve a complete fetch");
}

void BM_fetch_with_pauses(benchmark::State& state)
{
    FakeServer server;
    route_all_good(server);
    set_endpoints(endpoints_at(server.base_url()));
    for (auto _ : state) {
        MarketEnrichService service;  // sleeps for real, as the program does
        MarketEnrichment out = service.fetch(moutai());
        check_complete(out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["pauses_ms"] = PAUSES_SECONDS * 1000;
}
BENCHMARK(BM_fetch_with_pauses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The same fetch with the pauses left out: what the nine requests and their parsing cost.
void BM_fetch_work_only(benchmark::State& state)
{
    FakeServer server;
    route_all_good(server);
    set_endpoints(endpoints_at(server.base_url()));
    for (auto _ : state) {
        MarketEnrichService service(6.0, [](double) {});
        MarketEnrichment out = service.fetch(moutai());
        check_complete(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_fetch_work_only)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_reference_pauses_only(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i)
            QThread::usleep(150000);
    }
}
BENCHMARK(BM_reference_pauses_only)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_reference_bare_requests(benchmark::State& state)
{
    FakeServer server;
    route_all_good(server);
    set_endpoints(endpoints_at(server.base_url()));
    MarketEnrichService(6.0, [](double) {}).fetch(moutai());
    const std::vector<RecordedRequest> requests = server.requests();
    httplib::Client client("127.0.0.1", server.port());
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const RecordedRequest& r : requests) {
            const httplib::Result answer = client.Get(r.target);
            if (!answer || answer->status != 200) {
                state.SkipWithError("the fake service did not answer");
                return;
            }
            bytes += answer->body.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["requests"] = double(requests.size());
}
BENCHMARK(BM_reference_bare_requests)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return bench::run_compared(argc, argv,
                               {{"BM_fetch_with_pauses/iterations:10/real_time",
                                 "BM_reference_pauses_only/iterations:10/real_time", 1.1},
                                {"BM_fetch_work_only/real_time", "BM_reference_bare_requests/real_time"}});
}
