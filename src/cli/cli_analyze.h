#pragma once

#include <QString>
#include <optional>

namespace zorvane::cli {

// What `zorvane-cli analyze` was asked for.
struct AnalyzeRequest {
    enum class Kind { Stock, Portfolio, Pick };
    Kind kind = Kind::Stock;
    QString code;                   // six digits: the held stock or the candidate
    std::optional<double> capital;  // overrides the holdings file's total capital
};

// Gathers the material, streams the model's answer to standard output (raw when piped; on
// a terminal without the draft part) and reports progress on standard error. Ctrl-C ends
// it within a fraction of a second. Returns the exit status: 0, 1 (a service failed), 2
// (the configuration is missing something) or 130 (interrupted).
int run_analyze(const AnalyzeRequest& request);

}  // namespace zorvane::cli
