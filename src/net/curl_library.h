#pragma once

// libcurl, loaded when the first request is made rather than when the program starts:
// libcurl and the thirty libraries it needs (TLS, Kerberos, LDAP, …) took longer to load
// than the whole of Qt, and the ball should be on screen before any of that is needed.

#include <curl/curl.h>

namespace zorvane {

// The libcurl functions the HTTP client uses.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// libcurl, loaded and globally initialised on the first call (any thread; later calls
// return at once). Throws HttpError with a Chinese text when the library is missing.
const CurlLibrary& curl_library();

}  // namespace zorvane
