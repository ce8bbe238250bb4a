#pragma once

// One entry point per fuzz target. Under libFuzzer (ZORVANE_LIBFUZZER) the macro gives
// LLVMFuzzerTestOneInput; in the normal build it gives a named function registered for
// the corpus replay test, which runs every target over its seeds and regressions.
//
//   ZORVANE_FUZZ_TARGET(sina_quotes) { ... data, size ...; return 0; }

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zorvane::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;
    Entry entry;
};

// Adds a target to the replay list; used by the macro only.
struct Registrar {
    Registrar(const char* name, Entry entry);
};

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zorvane::fuzz

// A property every input must keep; a violation aborts, which both libFuzzer and the
// replay test report as a failure with the input that caused it.
#define ZORVANE_FUZZ_CHECK(condition)                                                          \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

#ifdef ZORVANE_LIBFUZZER
#define ZORVANE_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define ZORVANE_FUZZ_TARGET(name)                                                                       \
    static int zorvane_fuzz_##name(const std::uint8_t* data, std::size_t size);                         \
    static const ::zorvane::fuzz::Registrar zorvane_fuzz_registrar_##name(#name, &zorvane_fuzz_##name); \
    static int zorvane_fuzz_##name(const std::uint8_t* data, std::size_t size)
#endif
