#pragma once

#include <QByteArray>
#include <QString>

namespace zorvane::cli {

bool stdout_is_terminal();

// Colours only on a terminal, and never while NO_COLOR is set.
bool colour_wanted();

// Columns of the terminal on standard output; COLUMNS, else 80, when it is not one.
int terminal_width();

// Whole writes to standard output and standard error, flushed at once so a reader at the
// other end of a pipe sees each piece as it is written. Safe from several threads.
void write_out(const QString& text);
void write_out(const QByteArray& bytes);
void write_err(const QString& text);

// Ctrl-C (SIGINT) sets a flag instead of ending the process, for commands that stop
// cleanly; the others keep the default.
void catch_interrupt();
bool interrupted();

// Sleeps in short steps; returns false as soon as an interrupt arrives.
bool sleep_unless_interrupted(int ms);

}  // namespace zorvane::cli
