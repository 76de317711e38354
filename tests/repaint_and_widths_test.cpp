#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "display/linebuffer.h"
#include "display/linewidths.h"
#include "display/repaintcoalescer.h"

namespace zarnel {
namespace {

TEST(RepaintCoalescer, AnnouncesOnceUntilTakenAndMergesRectangles) {
    int announced = 0;
    RepaintCoalescer coalescer([&] { ++announced; });
    coalescer.RequestRepaint(Rect{10, 40, 300, 60});
    coalescer.RequestRepaint(Rect{0, 0, 300, 20});
    coalescer.RequestRepaint(Rect{5, 5, 5, 50});  // empty: ignored
    EXPECT_EQ(announced, 1);

    auto pending = coalescer.Take();
    EXPECT_TRUE(pending.any);
    EXPECT_FALSE(pending.whole);
    EXPECT_EQ(pending.area, (Rect{0, 0, 300, 60}));
    EXPECT_FALSE(coalescer.Take().any);

    coalescer.RequestRepaint(Rect{0, 0, 10, 10});
    coalescer.RequestRepaint();
    coalescer.RequestRepaint(Rect{0, 0, 10, 10});
    EXPECT_EQ(announced, 2);
    pending = coalescer.Take();
    EXPECT_TRUE(pending.whole);
}

// However many threads ask, every announcement stands for one pending
// region that the window takes once: no second event is queued for
// requests that are still waiting.
TEST(RepaintCoalescer, AFloodOfRequestsQueuesOneEventPerTake) {
    std::atomic<long> announced{0};
    RepaintCoalescer coalescer([&] { ++announced; });
    std::atomic<bool> done{false};
    long taken = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 100000; ++i) {
                if ((i + t) % 8 == 0) {
                    coalescer.RequestRepaint();
                } else {
                    coalescer.RequestRepaint(Rect{0, i % 100, 50, i % 100 + 10});
                }
            }
        });
    }
    std::thread window([&] {
        while (!done) {
            taken += coalescer.Take().any ? 1 : 0;
            std::this_thread::yield();
        }
    });
    for (auto& w : workers) {
        w.join();
    }
    done = true;
    window.join();
    taken += coalescer.Take().any ? 1 : 0;
    EXPECT_EQ(announced.load(), taken);
    EXPECT_LT(announced.load(), 200000);
}

// The cached widest width equals the widest of all kept lines measured
// afresh, whatever the formatter did to the lines in between, and a
// finished line is measured only once.
TEST(LineWidths, WidestMatchesAFullMeasureThroughRandomChanges) {
    std::mt19937 random(5);
    LineBuffer lines;
    LineWidths widths;
    std::size_t measured = 0;
    const auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 7; };
    for (int step = 0; step < 20000; ++step) {
        const unsigned op = random() % 100;
        if (op < 50 && !lines.empty()) {
            lines.back().append(std::string(random() % 5 + 1, 'x'));
        } else if (op < 80) {
            lines.PushBack().append(std::string(random() % 30, 'y'));
        } else if (op < 97 && !lines.empty()) {
            lines.PopFront();
        } else if (op < 98) {
            lines.Clear();
        }
        if (random() % 3 == 0) {
            const std::size_t count = lines.size();
            widths.Update(lines.FirstSerial(), count, count ? lines[count - 1].size() : 0,
                          [&](std::size_t i) {
                              ++measured;
                              return width(lines[i]);
                          });
            int expected = 0;
            for (std::size_t i = 0; i < count; ++i) {
                expected = std::max(expected, width(lines[i]));
            }
            ASSERT_EQ(widths.Widest(), expected) << "step " << step;
        }
    }
    EXPECT_LT(measured, 20000u);
}

}  // namespace
}  // namespace zarnel
