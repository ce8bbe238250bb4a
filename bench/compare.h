#pragma once

// Every benchmark here runs beside a reference measured in the same run: a plain way of
// doing the same job (a table updated in place, a bare tokenizer, a bare painter path, a
// whole re-rendering). After Google Benchmark's table, each measured figure is printed
// next to its reference with their ratio, so figures from a loaded machine still compare.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

struct Comparison {
    std::string measured;  // full benchmark names, as in the table ("BM_x/grid:1")
    std::string reference;
    double goal = 0;  // the highest ratio aimed at; 0 for none
};

// Keeps the real time per iteration (seconds) of every benchmark as it reports it.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as Google Benchmark's own main does by default.
    RecordingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

inline std::string with_unit(double seconds)
{
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
    return text;
}

inline void print_comparisons(const RecordingReporter& reporter, const std::vector<Comparison>& comparisons)
{
    std::printf("\n%-52s %12s | %-44s %12s | %s\n", "measured", "time", "reference, same run", "time", "ratio");
    for (const Comparison& c : comparisons) {
        const auto measured = reporter.seconds.find(c.measured);
        const auto reference = reporter.seconds.find(c.reference);
        if (measured == reporter.seconds.end() || reference == reporter.seconds.end())
            continue;  // filtered out, or failed
        const double ratio = reference->second > 0 ? measured->second / reference->second : 0;
        std::printf("%-52s %12s | %-44s %12s | %.3f", c.measured.c_str(), with_unit(measured->second).c_str(),
                    c.reference.c_str(), with_unit(reference->second).c_str(), ratio);
        if (c.goal > 0)
            std::printf(" (goal < %.3g: %s)", c.goal, ratio < c.goal ? "met" : "NOT MET");
        std::printf("\n");
    }
    std::fflush(stdout);
}

// In place of BENCHMARK_MAIN: runs the benchmarks, then prints the comparisons.
inline int run_compared(int argc, char** argv, const std::vector<Comparison>& comparisons)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_comparisons(reporter, comparisons);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
