#pragma once

// The terminal the command-line program writes to: a tty on Unix, a console on Windows.

namespace zorvane {

// Whether standard output is a terminal (and not a file or a pipe).
bool stdout_is_console();

// The terminal's width in columns; 0 when standard output is no terminal or says none.
int console_columns();

// Makes the terminal show UTF-8 text and the ANSI colour sequences the program writes
// (Windows consoles do neither by default; Unix terminals need nothing).
void prepare_console();

// Calls `handler` when the user presses Ctrl-C, instead of ending the program. The handler
// runs in a signal handler (Unix) or on a thread of the system's (Windows): it may only set
// a flag or end the process.
using InterruptHandler = void (*)();
void on_console_interrupt(InterruptHandler handler);

// For an interrupt handler: closes the line being redrawn (when standard output is a
// terminal) and ends the process at once with `code`.
void end_line_and_exit(int code);

}  // namespace zorvane
