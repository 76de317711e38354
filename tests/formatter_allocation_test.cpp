#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "display/unitformatter.h"

// Every heap allocation of this program is counted, so a test can show
// that the receive path allocates nothing once it is warm.
namespace {
std::atomic<long> allocations{0};
}

// GCC sees malloc and free behind the replaced operators and takes them for
// a mismatched pair; they are the matching pair here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace zarnel {
namespace {

class NullSink final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

struct AllocationCase {
    int format;
    int unitLengthIndex;
    std::vector<std::uint8_t> widestUnit;  // the unit with the longest text
    bool charColumn = false;
};

class AllocationTest : public ::testing::TestWithParam<AllocationCase> {};

// Once every kept line has grown to its full length, starting, filling and
// dropping lines reuses their storage: the steady state allocates nothing.
TEST_P(AllocationTest, SteadyStateAllocatesNothing) {
    const auto& [format, unitLengthIndex, widestUnit, charColumn] = GetParam();
    MonitorSettings settings;
    settings.formatIndex = format;
    settings.unitLengthIndex = unitLengthIndex;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    NullSink sink;
    UnitFormatter formatter(settings, bytesRead, bytesWritten, sink);
    LineFraming framing;
    framing.charColumn = charColumn;
    formatter.SetFraming(framing);

    auto feed = [&formatter](int count) {
        for (int i = 0; i < count; ++i) {
            formatter.AddByte(static_cast<std::uint8_t>(i * 131 + 7));
        }
    };
    // Warm up until every slot of the ring has held a line of the widest
    // units: no later line can need more room.
    for (int i = 0; i < 4096; ++i) {
        for (const auto b : widestUnit) {
            formatter.AddByte(b);
        }
    }
    feed(4096);

    const long before = allocations.load();
    feed(100000);
    EXPECT_EQ(allocations.load() - before, 0);
}

INSTANTIATE_TEST_SUITE_P(
    FormatsAndLengths, AllocationTest,
    ::testing::Values(AllocationCase{0, 0, {'x'}}, AllocationCase{1, 0, {0xFF}},
                      AllocationCase{1, 3, {0xFF, 0xFF, 0xFF, 0xFF}},
                      AllocationCase{2, 1, {0xFF, 0xFF}}, AllocationCase{3, 2, {0x80, 0x00, 0x00}},
                      AllocationCase{4, 3, {0xFF, 0x7F, 0xFF, 0xFF}},
                      AllocationCase{1, 0, {0xFF}, true}, AllocationCase{3, 0, {0x80}, true},
                      AllocationCase{2, 0, {0xFF}, true}),
    [](const auto& info) {
        return "Format" + std::to_string(info.param.format) + "Length" +
               std::to_string(info.param.unitLengthIndex + 1) +
               (info.param.charColumn ? "WithCharacters" : "");
    });

}  // namespace
}  // namespace zarnel
