#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zorvane::cli {

// The command line after the program name, read but not yet checked against the command.
// The range of --watch's interval in seconds; outside it is a usage error.
inline constexpr double MIN_WATCH_SECONDS = 0.5;
inline constexpr double MAX_WATCH_SECONDS = 86400.0;

struct Options {
    QString command;
    QStringList positional;
    QStringList given;  // the options that appeared, by their long name ("--format")
    QString format = QStringLiteral("text");
    bool help = false;
    bool watch = false;
    std::optional<double> watch_seconds;  // absent: the holdings file's refresh interval
    int height = 8;
    bool portfolio = false;
    QString pick;
    std::optional<double> capital;
    QString month;  // history: YYYY-MM
    QString from;   // history: YYYY-MM-DD
    QString to;
};

// A command line that cannot be run; the text says why, in Chinese.
struct UsageError {
    QString message;
};

// Reads `args` (without the program name). Throws UsageError.
Options parse_options(const QStringList& args);

// A stock code as typed (up to six digits, optionally with sh/sz in front) as six digits.
// Throws UsageError.
QString stock_code(const QString& typed);

// The overview of all commands, and the help of one; empty for an unknown command.
QString general_help();
QString command_help(const QString& command);

}  // namespace zorvane::cli
