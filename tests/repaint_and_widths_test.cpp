#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "display/linebuffer.h"
#include "display/linewidths.h"
#include "display/repaintcoalescer.h"
#include "display/textdecode.h"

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

// A window that repaints at most every so often takes again at its next
// frame by itself; requests in between announce nothing, and none is
// stranded: once the workers stop and the window has taken while it was
// told to or held, nothing is left pending.
TEST(RepaintCoalescer, HeldAnnouncementsLoseNoRequest) {
    std::atomic<long> announced{0};
    RepaintCoalescer coalescer([&] { ++announced; });
    coalescer.RequestRepaint(Rect{0, 0, 10, 10});
    EXPECT_EQ(announced.load(), 1);
    EXPECT_TRUE(coalescer.TakeAndHold().any);
    coalescer.RequestRepaint(Rect{0, 0, 10, 10});
    coalescer.RequestRepaint();
    EXPECT_EQ(announced.load(), 1) << "held: the next frame takes these";
    EXPECT_TRUE(coalescer.TakeAndHold().whole);
    EXPECT_FALSE(coalescer.TakeAndHold().any);
    coalescer.RequestRepaint(Rect{0, 0, 10, 10});
    EXPECT_EQ(announced.load(), 2) << "a take that found nothing lets requests announce";

    EXPECT_TRUE(coalescer.Take().any);
    // Holding what is pending for a take of the window's own choosing.
    EXPECT_FALSE(coalescer.HoldPending()) << "nothing pending: nothing held";
    coalescer.RequestRepaint(Rect{0, 0, 10, 10});
    EXPECT_EQ(announced.load(), 3);
    EXPECT_TRUE(coalescer.HoldPending());
    coalescer.RequestRepaint();
    EXPECT_EQ(announced.load(), 3) << "held until the next take";
    EXPECT_TRUE(coalescer.Take().whole);
    coalescer.RequestRepaint(Rect{0, 0, 10, 10});
    EXPECT_EQ(announced.load(), 4) << "a plain take holds nothing";
    EXPECT_TRUE(coalescer.Take().any);

    long seen = announced.load();  // the window thread's from here on
    // The window: on an announcement it either takes at once, arming
    // nothing, or holds what is pending for its frame timer (by turns);
    // while the timer runs it takes, and the timer runs again after every
    // such take that found something.
    bool timerRunning = false;
    bool takeAtOnce = false;
    const auto frame = [&] {
        const long now = announced.load();
        if (!timerRunning && now == seen) {
            return false;
        }
        seen = now;
        if (timerRunning) {
            timerRunning = coalescer.TakeAndHold().any;
        } else if ((takeAtOnce = !takeAtOnce)) {
            coalescer.Take();
        } else {
            timerRunning = coalescer.HoldPending();
        }
        return true;
    };
    std::atomic<bool> done{false};
    long frames = 0;
    std::thread window([&] {
        while (!done) {
            frames += frame() ? 1 : 0;
            std::this_thread::yield();
        }
        while (frame()) {
            ++frames;
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 50000; ++i) {
                if ((i + t) % 8 == 0) {
                    coalescer.RequestRepaint();
                } else {
                    coalescer.RequestRepaint(Rect{0, i % 100, 50, i % 100 + 10});
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    done = true;
    window.join();
    EXPECT_GT(frames, 0);
    EXPECT_FALSE(coalescer.Take().any) << "a request was left with nobody to take it";
}

// The cached widest width equals the widest of all kept lines measured
// afresh, whatever the formatter did to the lines in between; each line's
// marks put every byte at the x its prefix measures; and the bytes copied
// out with the lines locked stay bounded however long a line grows.
TEST(LineWidths, WidthsAndMarksMatchAFullMeasureThroughRandomChanges) {
    std::mt19937 random(5);
    LineBuffer lines;
    LineWidths widths;
    LineWidths::Work work;
    std::size_t measuredBytes = 0;
    std::size_t appended = 0;
    std::size_t longestCopy = 0;
    const auto width = [](std::string_view s) {
        std::int64_t w = 0;
        for (const char c : s) {
            w += c == 'x' ? 7 : 3;
        }
        return w;
    };
    for (int step = 0; step < 20000; ++step) {
        const unsigned op = random() % 100;
        if (op < 50 && !lines.empty()) {
            const std::size_t n = random() % 5 + 1 + (op < 2 ? 3000 : 0);
            lines.back().append(std::string(n, random() % 2 ? 'x' : 'y'));
            appended += n;
        } else if (op < 80) {
            const std::size_t n = random() % 30;
            lines.PushBack().append(std::string(n, 'y'));
            appended += n;
        } else if (op < 97 && !lines.empty()) {
            lines.PopFront();
        } else if (op < 98) {
            lines.Clear();
        }
        if (random() % 3 == 0) {
            widths.Collect(lines, work);
            std::size_t copied = 0;
            for (const auto& tail : work.tails) {
                copied += tail.bytes.size();
            }
            longestCopy = std::max(longestCopy, copied);
            widths.Apply(work, TextEncoding::Latin1, [&](std::string_view bytes) {
                measuredBytes += bytes.size();
                return width(bytes);
            });
            std::int64_t expected = 0;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                expected = std::max(expected, width(lines[i]));
            }
            ASSERT_EQ(widths.Widest(), expected) << "step " << step;
            if (!lines.empty()) {
                const std::string& last = lines[lines.size() - 1];
                const std::uint64_t serial = lines.FirstSerial() + lines.size() - 1;
                ASSERT_EQ(widths.Width(serial), width(last));
                const std::int64_t left = static_cast<std::int64_t>(random() % 20000);
                const auto slice = widths.SliceFor(serial, last.size(), left, left + 500);
                ASSERT_EQ(slice.x, width(std::string_view(last).substr(0, slice.begin)));
                ASSERT_LE(slice.x, std::max<std::int64_t>(left, 0));
                ASSERT_GE(width(std::string_view(last).substr(0, slice.end)),
                          std::min(left + 500, width(last)));
            }
        }
    }
    // Bytes before a line's last mark are measured once; after it, again
    // at each measuring, but never more than a stride's worth.
    EXPECT_LT(measuredBytes, 2 * appended);
    EXPECT_LT(longestCopy, 40000u);
}

// In UTF-8 the marks fall between characters, so that the runs measured
// apart add up to the width of the whole line, split sequences included.
TEST(LineWidths, Utf8MarksNeverCutACharacter) {
    LineBuffer lines;
    std::string& line = lines.PushBack();
    for (int i = 0; i < 2000; ++i) {
        line += i % 3 == 0 ? "\xE2\x82\xAC" : (i % 3 == 1 ? "\xF0\x9F\x98\x80" : "a\x80");
    }
    const auto width = [](std::string_view s) {
        std::u16string text;
        AppendDecoded(s, TextEncoding::Utf8, text);
        return static_cast<std::int64_t>(text.size());
    };
    LineWidths widths;
    LineWidths::Work work;
    // Fed in pieces of 7 bytes: a mark must never land inside a sequence
    // that is still arriving.
    const std::string whole = line;
    line.clear();
    for (std::size_t at = 0; at < whole.size(); at += 7) {
        line.append(whole, at, 7);
        widths.Collect(lines, work);
        widths.Apply(work, TextEncoding::Utf8, width);
    }
    EXPECT_EQ(widths.Width(lines.FirstSerial()), width(whole));
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string shown;
};

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, ShowsEachInvalidByteAsItsOwnReplacement) {
    std::u16string shown;
    AppendDecoded(GetParam().bytes, TextEncoding::Utf8, shown);
    EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(DecodeCase{"ascii", "AB", u"AB"}, DecodeCase{"two", "\xC3\xA9", u"\u00E9"},
                      DecodeCase{"three", "\xE2\x82\xAC", u"\u20AC"},
                      DecodeCase{"four", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      DecodeCase{"lone_continuations", "\x80\xBF", u"\uFFFD\uFFFD"},
                      DecodeCase{"truncated_then_ascii",
                                 "\xE2\x82"
                                 "A",
                                 u"\uFFFD\uFFFDA"},
                      DecodeCase{"lead_then_lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
                      DecodeCase{"overlong", "\xC0\xAF\xE0\x80\xAF",
                                 u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
                      DecodeCase{"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      DecodeCase{"past_max", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      DecodeCase{"ff_fe", "\xFF\xFEx", u"\uFFFD\uFFFDx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Latin1Decode, EveryByteIsTheCharacterOfItsValue) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    std::u16string shown;
    AppendDecoded(bytes, TextEncoding::Latin1, shown);
    ASSERT_EQ(shown.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(shown[static_cast<std::size_t>(b)], static_cast<char16_t>(b));
    }
}

}  // namespace
}  // namespace zarnel
