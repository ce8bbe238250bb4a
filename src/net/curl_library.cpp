/*
 * Opens libcurl at run time, fills a table of its functions and hands that one table to every
 * caller. load does the work inside a static initialiser, so it runs once. A failed load is
 * remembered too: later calls throw again without another attempt.
 */
#include "net/curl_library.h"

#include "models/errors.h"
#include "platform/shared_library.h"

#include <QString>
#include <optional>

namespace zorvane {
namespace {

// Function is deduced from the table field, so each symbol is cast to the signature the libcurl
// header declares. Returns false when the symbol is absent.
template <typename Function>
bool resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(shared_library_symbol(handle, name));
    return function != nullptr;
}

std::optional<CurlLibrary> load()
{
    void* handle = open_shared_library(curl_library_file());
    if (!handle)
        return std::nullopt;
    CurlLibrary c{};
    // The chain stops at the first missing symbol, and one missing symbol rejects the whole
    // library, so callers never meet a null entry.
    const bool complete =
        resolve(handle, "curl_global_init", c.global_init) && resolve(handle, "curl_easy_init", c.easy_init) &&
        resolve(handle, "curl_easy_cleanup", c.easy_cleanup) && resolve(handle, "curl_easy_setopt", c.easy_setopt) &&
        resolve(handle, "curl_easy_getinfo", c.easy_getinfo) &&
        resolve(handle, "curl_easy_strerror", c.easy_strerror) && resolve(handle, "curl_multi_init", c.multi_init) &&
        resolve(handle, "curl_multi_cleanup", c.multi_cleanup) &&
        resolve(handle, "curl_multi_add_handle", c.multi_add_handle) &&
        resolve(handle, "curl_multi_remove_handle", c.multi_remove_handle) &&
        resolve(handle, "curl_multi_perform", c.multi_perform) && resolve(handle, "curl_multi_poll", c.multi_poll) &&
        resolve(handle, "curl_multi_info_read", c.multi_info_read) &&
        resolve(handle, "curl_multi_strerror", c.multi_strerror) &&
        resolve(handle, "curl_slist_append", c.slist_append) &&
        resolve(handle, "curl_slist_free_all", c.slist_free_all);
    if (!complete)
        return std::nullopt;  // too old a libcurl; the handle stays open, as a loaded library does
    // Runs before the table is handed out, so no caller can create a handle ahead of the global
    // initialisation.
    c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
}

}  // namespace

const CurlLibrary& curl_library()
{
    // Loaded once for the life of the program; the first callers wait for it together.
    static const std::optional<CurlLibrary> library = load();
    if (!library)
        throw HttpError(
            QStringLiteral("网络错误（无法加载 libcurl：%1）").arg(QString::fromLatin1(curl_library_file())));
    return *library;
}

}  // namespace zorvane
