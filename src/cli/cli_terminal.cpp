/*
 * Handles the program's output streams, terminal width and colour choice, and its interrupt flag.
 * Writes share one mutex and are flushed under it, so output from several threads does not mix.
 * Work that should stop early polls the flag, which needs catch_interrupt to have been called
 * first.
 */
#include "cli/cli_terminal.h"

#include "cli/cli_text.h"
#include "platform/console.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zorvane::cli {
namespace {

std::mutex g_output_mutex;
volatile std::sig_atomic_t g_interrupted = 0;

void on_interrupt()
{
    // An interrupt can arrive at any point, so nothing but the flag is touched.
    g_interrupted = 1;
}

void write_to(std::FILE* stream, const QByteArray& bytes)
{
    const std::lock_guard lock(g_output_mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

bool stdout_is_terminal()
{
    return stdout_is_console();
}

bool colour_wanted()
{
    // The variable counts by being present, even when empty.
    return stdout_is_terminal() && std::getenv("NO_COLOR") == nullptr;
}

int terminal_width()
{
    if (const int columns = console_columns(); columns > 0)
        return columns;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

void write_out(const QString& text)
{
    write_to(stdout, text.toUtf8());
}

void write_out(const QByteArray& bytes)
{
    write_to(stdout, bytes);
}

// Messages quote the services' error texts; the program's own carry no escape codes.
void write_err(const QString& text)
{
    write_to(stderr, without_controls(text, true).toUtf8());
}

void catch_interrupt()
{
    on_console_interrupt(on_interrupt);
}

bool interrupted()
{
    return g_interrupted != 0;
}

bool sleep_unless_interrupted(int ms)
{
    constexpr int STEP_MS = 20;
    // For 50 ms it sleeps 20, 20 and 10, so an interrupt is noticed after about one step.
    for (int slept = 0; slept < ms; slept += STEP_MS) {
        if (interrupted())
            return false;
        QThread::msleep(unsigned(std::min(STEP_MS, ms - slept)));
    }
    return !interrupted();
}

}  // namespace zorvane::cli
