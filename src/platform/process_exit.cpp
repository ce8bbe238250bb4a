// How a Windows build of our programs ends (every executable that links the core library
// is linked with -Wl,--wrap=exit, see src/CMakeLists.txt).
//
// ExitProcess stops the other threads wherever they are and then calls every DLL's
// detach code. A worker thread that has just finished may still be inside its own
// thread-exit code, holding the lock of the POSIX thread library's thread-local keys;
// libstdc++'s detach code deletes such a key and then waits for that lock forever. Seen
// under Wine: a test program whose every case had passed hung at exit, about three
// runs in four after a fetch thread ended just before the end.
//
// So the end of main goes the ordinary way up to the end of the program's own clean-up
// (functions registered with atexit, static objects, buffered output flushed by _cexit)
// and then ends the process with its exit code, without the DLLs' detach code: nothing
// of ours is left for that code to do.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <cstdlib>
#include <windows.h>

extern "C" [[noreturn]] void __wrap_exit(int code)
{
    _cexit();
    TerminateProcess(GetCurrentProcess(), UINT(code));
    // TerminateProcess on the own process does not return; should it ever, end the usual way.
    ExitProcess(UINT(code));
}

#endif
