#pragma once

#include <atomic>
#include <cstdint>

namespace zarnel {

// A count of bytes moved through the port. A day at a megabaud passes
// 2^32, so the count is 64 bits wide and unsigned; the worker adds to it on
// every byte, so it must never fall back to a lock.
using ByteCounter = std::atomic<std::uint64_t>;
static_assert(ByteCounter::is_always_lock_free,
              "the byte counters are updated per byte and must not take a lock");

}  // namespace zarnel
