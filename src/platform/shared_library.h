#pragma once

// A shared library opened at run time (dlopen on Unix, LoadLibraryW on Windows).

namespace zorvane {

// The file name libcurl is installed under: the run-time name of libcurl 7.x and 8.x on
// Unix, the DLL beside the program on Windows.
const char* curl_library_file();

// Opens the library `file` for the rest of the program's life; nullptr when it cannot be
// loaded. The handle is never closed.
void* open_shared_library(const char* file);

// The address of the exported symbol `name`, or nullptr.
void* shared_library_symbol(void* library, const char* name);

}  // namespace zorvane
