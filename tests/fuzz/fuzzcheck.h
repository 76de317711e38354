#pragma once

#include <cstdio>
#include <cstdlib>

// A failed invariant stops the fuzzer with the condition and where it is,
// which libFuzzer then reports with the input that caused it.
[[noreturn]] inline void FuzzCheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(cond)                                \
    do {                                                \
        if (!(cond)) {                                  \
            FuzzCheckFailed(#cond, __FILE__, __LINE__); \
        }                                               \
    } while (false)
