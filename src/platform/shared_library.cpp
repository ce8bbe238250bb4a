/*
 * Hides the difference between the Unix and Windows loaders behind plain handles and addresses: a
 * caller opens a file once, then looks up each symbol with the handle it got.
 */
#include "platform/shared_library.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QString>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zorvane {

const char* curl_library_file()
{
#ifdef Q_OS_WIN
    return "libcurl.dll";
#else
    return "libcurl.so.4";
#endif
}

void* open_shared_library(const char* file)
{
#ifdef Q_OS_WIN
    // Only the program's own folder and the system folder: never the current folder.
    const std::wstring name = QString::fromLatin1(file).toStdWString();
    return reinterpret_cast<void*>(
        LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
#else
    // Functions are bound on first call, and the library's symbols stay out of the lookup of
    // libraries loaded later.
    return dlopen(file, RTLD_LAZY | RTLD_LOCAL);
#endif
}

void* shared_library_symbol(void* library, const char* name)
{
#ifdef Q_OS_WIN
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

}  // namespace zorvane
