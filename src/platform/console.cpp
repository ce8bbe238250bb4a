#include "platform/console.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>

#ifdef Q_OS_WIN
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zorvane {
namespace {

std::atomic<InterruptHandler> g_handler{nullptr};

#ifdef Q_OS_WIN
BOOL WINAPI on_control(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    if (const InterruptHandler handler = g_handler.load())
        handler();
    return TRUE;
}
#else
extern "C" void on_signal(int)
{
    if (const InterruptHandler handler = g_handler.load())
        handler();
}
#endif

}  // namespace

bool stdout_is_console()
{
#ifdef Q_OS_WIN
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return ::isatty(STDOUT_FILENO) == 1;
#endif
}

int console_columns()
{
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return std::max(0, int(info.srWindow.Right - info.srWindow.Left + 1));
#else
    winsize size{};
    if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
#endif
}

void prepare_console()
{
#ifdef Q_OS_WIN
    // The bytes we write are the bytes that arrive: the C run-time's text mode would turn
    // every "\n" into "\r\n", and the "\r\n" of a CSV into "\r\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(stream);
        DWORD mode = 0;
        if (GetConsoleMode(handle, &mode))
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
#endif
}

void on_console_interrupt(InterruptHandler handler)
{
    g_handler.store(handler);
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(on_control, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
#endif
}

void end_line_and_exit(int code)
{
#ifdef Q_OS_WIN
    if (stdout_is_console()) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "\n", 1, &written, nullptr);
    }
    // As _exit: no clean-up, and no DLL detach code that could wait for a lock held by a
    // thread stopped halfway.
    TerminateProcess(GetCurrentProcess(), UINT(code));
#else
    if (::isatty(STDOUT_FILENO) == 1) {
        const char newline = '\n';
        [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, &newline, 1);
    }
    ::_exit(code);
#endif
}

}  // namespace zorvane
