#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "sim/pacer.h"

namespace zarnel::sim {
namespace {

using namespace std::chrono_literals;

// The pacer reads no clock of its own: each test plays the time.
const Clock::time_point kStart{};

TEST(SimPacer, RateZeroIsUnlimited) {
    Pacer pacer(0, kStart);
    pacer.Refill(kStart + 1s);
    EXPECT_TRUE(pacer.unlimited());
    EXPECT_EQ(pacer.allowance(), kNoLimit);
    pacer.Spend(1 << 20);
    EXPECT_EQ(pacer.allowance(), kNoLimit);
    EXPECT_EQ(pacer.WaitForTick(), Clock::duration::zero());
}

TEST(SimPacer, CreditGrowsWithTimeAndIsSpentByWrites) {
    Pacer pacer(1000, kStart);  // 10 bytes a 10 ms tick
    EXPECT_EQ(pacer.tickBytes(), 10u);
    pacer.Refill(kStart);
    EXPECT_EQ(pacer.allowance(), 0u);
    // Nothing is due yet: wait a whole tick (and a hair more, so the
    // credit is surely there when the wait ends).
    EXPECT_GT(pacer.WaitForTick(), Clock::duration(10ms));
    EXPECT_LT(pacer.WaitForTick(), Clock::duration(11ms));

    pacer.Refill(kStart + 10ms);
    EXPECT_EQ(pacer.allowance(), 10u);
    EXPECT_EQ(pacer.WaitForTick(), Clock::duration::zero());
    pacer.Spend(4);
    EXPECT_EQ(pacer.allowance(), 6u);
    EXPECT_GT(pacer.WaitForTick(), Clock::duration::zero());
    EXPECT_LT(pacer.WaitForTick(), Clock::duration(5ms));
}

// A reader that stalled does not earn a burst of the whole stall's worth.
TEST(SimPacer, CreditIsCappedAfterAStall) {
    struct Case {
        std::uint64_t rate;
        std::uint64_t cap;  // the larger of four ticks and a tenth of a second
    };
    for (const Case c : {Case{1000, 100}, Case{100, 10}, Case{1, 4}, Case{100000, 10000}}) {
        Pacer pacer(c.rate, kStart);
        pacer.Refill(kStart + 1h);
        EXPECT_EQ(pacer.allowance(), c.cap) << c.rate;
    }
}

TEST(SimPacer, TickBytesStayBetweenOneAndSixtyFourKiB) {
    EXPECT_EQ(Pacer(1, kStart).tickBytes(), 1u);
    EXPECT_EQ(Pacer(2000, kStart).tickBytes(), 20u);
    EXPECT_EQ(Pacer(1'000'000'000, kStart).tickBytes(), 65536u);
}

// A writer that sleeps as told and sends what it may keeps the average at
// the rate, within one tick's worth, over a long simulated run.
TEST(SimPacer, HoldsTheAverageRateOverAPacedRun) {
    for (const std::uint64_t rate : {1u, 7u, 2000u, 115200u, 3'000'000u}) {
        Pacer pacer(rate, kStart);
        Clock::time_point now = kStart;
        const Clock::time_point end = kStart + 100s;
        std::uint64_t sent = 0;
        int wakeUps = 0;
        while (now < end) {
            pacer.Refill(now);
            const std::uint64_t n = pacer.allowance();
            pacer.Spend(static_cast<std::size_t>(n));
            sent += n;
            now += std::max<Clock::duration>(pacer.WaitForTick(), 1us);
            ++wakeUps;
        }
        const double expected = static_cast<double>(rate) * 100.0;
        // The run may end just before a tick's credit is spent, and each
        // wait runs a microsecond long.
        const double slack = static_cast<double>(pacer.tickBytes()) + expected / 1e8 + 2.0;
        EXPECT_NEAR(static_cast<double>(sent), expected, slack) << rate;
        // Woken about once a tick, not spinning.
        EXPECT_LE(wakeUps, 100 * 100 + 10) << rate;
    }
}

// A device that sends in packets: every wake-up finds a whole packet's
// credit, and the average stays at the rate.
TEST(SimPacer, ChunkedWritesKeepTheirSizeAndTheRate) {
    for (const std::uint64_t chunk : {1u, 64u, 1000u}) {
        Pacer pacer(1000, kStart, chunk);
        ASSERT_EQ(pacer.tickBytes(), chunk);
        Clock::time_point now = kStart;
        std::uint64_t sent = 0;
        for (;;) {
            now += std::max<Clock::duration>(pacer.WaitForTick(), 1us);
            if (now >= kStart + 100s) {
                break;
            }
            pacer.Refill(now);
            ASSERT_GE(pacer.allowance(), chunk);
            pacer.Spend(static_cast<std::size_t>(chunk));
            sent += chunk;
        }
        EXPECT_NEAR(static_cast<double>(sent), 100000.0, static_cast<double>(chunk) + 2.0) << chunk;
    }
}

}  // namespace
}  // namespace zarnel::sim
