#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/historyfile.h"
#include "core/historywalk.h"
#include "core/receivehistory.h"
#include "core/syserror.h"
#include "support/historycopy.h"
#include "support/openwatch.h"
#include "support/pseudoterminal.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Block {
    std::int64_t timeUs;
    ByteDirection direction;
    Bytes bytes;
    bool operator==(const Block&) const = default;
};

std::vector<Block> Blocks(const testing::HistoryCopy& copy) {
    std::vector<Block> blocks;
    copy.ForEach([&](const HistoryBlock& b) {
        blocks.push_back({b.timeUs, b.direction, Bytes(b.bytes.begin(), b.bytes.end())});
    });
    return blocks;
}

// Blocks of 1 to maxLength bytes, both ways, with times that mostly step
// forward by small amounts but also jump far and go back (a wall clock).
std::vector<Block> MakeBlocks(std::size_t count, std::size_t maxLength, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Block> blocks;
    std::int64_t time = 1'700'000'000'000'000;
    for (std::size_t i = 0; i < count; ++i) {
        const auto pick = random() % 100;
        time += pick < 90   ? static_cast<std::int64_t>(random() % 2000)
                : pick < 95 ? static_cast<std::int64_t>(random()) * 1000
                            : -static_cast<std::int64_t>(random() % 5'000'000);
        Block block{time, random() % 5 == 0 ? ByteDirection::Sent : ByteDirection::Received, {}};
        block.bytes.resize(1 + random() % maxLength);
        for (auto& b : block.bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

void RecordAll(ReceiveHistory& history, const std::vector<Block>& blocks) {
    for (const Block& b : blocks) {
        history.Record(b.direction, b.bytes.data(), b.bytes.size(), b.timeUs);
    }
}

TEST(ReceiveHistory, KeepsEveryBlockInOrderWithItsTimeAndDirection) {
    ReceiveHistory history(16 << 20);
    const auto blocks = MakeBlocks(20000, 300, 1);
    RecordAll(history, blocks);
    const testing::HistoryCopy copy = testing::CopyOf(history);
    EXPECT_EQ(Blocks(copy), blocks);
    std::uint64_t total = 0;
    for (const Block& b : blocks) {
        total += b.bytes.size();
    }
    EXPECT_EQ(copy.DataBytes(), total);
    EXPECT_EQ(history.DataBytes(), total);
}

// Whatever the block sizes, the ring keeps a run of the newest blocks, in
// order, that fills it: the oldest go first and nothing is torn.
TEST(ReceiveHistory, WrapsAtItsBoundKeepingTheNewestBlocks) {
    struct Case {
        std::uint64_t bound;
        std::size_t maxLength;
    };
    for (const Case c : {Case{4096, 1}, Case{4096, 40}, Case{10000, 700}, Case{1 << 16, 5000}}) {
        SCOPED_TRACE(c.bound);
        ReceiveHistory history(c.bound);
        const auto blocks = MakeBlocks(3000, c.maxLength, static_cast<unsigned>(c.bound));
        for (std::size_t n = 0; n < blocks.size(); n += 97) {
            // Recorded in steps, so the ring is looked at as it wraps.
            RecordAll(history,
                      std::vector<Block>(blocks.begin() + static_cast<std::ptrdiff_t>(n),
                                         blocks.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(n + 97, blocks.size()))));
            const auto kept = Blocks(testing::CopyOf(history));
            ASSERT_FALSE(kept.empty());
            const std::size_t end = std::min(n + 97, blocks.size());
            ASSERT_LE(kept.size(), end);
            const std::vector<Block> newest(
                blocks.begin() + static_cast<std::ptrdiff_t>(end - kept.size()),
                blocks.begin() + static_cast<std::ptrdiff_t>(end));
            ASSERT_EQ(kept, newest);
            std::uint64_t bytes = 0;
            for (const Block& b : kept) {
                bytes += b.bytes.size();
            }
            EXPECT_LE(bytes, c.bound);
            if (end > kept.size()) {
                // The block that went first would not have fitted beside
                // the rest (each record head is under 20 bytes).
                const Block& dropped = blocks[end - kept.size() - 1];
                EXPECT_GT(bytes + dropped.bytes.size() + 20 * (kept.size() + 1), c.bound);
            }
        }
    }
}

TEST(ReceiveHistory, BlockLargerThanTheBoundKeepsItsEnd) {
    ReceiveHistory history(4096);
    Bytes big(10000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>(i * 7);
    }
    history.Record(ByteDirection::Received, Bytes{1, 2, 3}.data(), 3, 5);
    history.Record(ByteDirection::Received, big.data(), big.size(), 9);
    const auto kept = Blocks(testing::CopyOf(history));
    ASSERT_FALSE(kept.empty());
    const Block& last = kept.back();
    EXPECT_EQ(last.timeUs, 9);
    ASSERT_GT(last.bytes.size(), 4000u);
    EXPECT_TRUE(std::equal(last.bytes.begin(), last.bytes.end(),
                           big.end() - static_cast<std::ptrdiff_t>(last.bytes.size())));
    EXPECT_LE(history.DataBytes(), 4096u);
}

TEST(ReceiveHistory, ReplaceAndClear) {
    ReceiveHistory history(1 << 20);
    RecordAll(history, MakeBlocks(100, 50, 2));
    Bytes data(3 << 20);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i / 251);
    }
    const std::uint64_t kept = history.Replace(data, 42);
    const auto blocks = Blocks(testing::CopyOf(history));
    Bytes joined;
    for (const Block& b : blocks) {
        EXPECT_EQ(b.timeUs, 42);
        EXPECT_EQ(b.direction, ByteDirection::Received);
        joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
    }
    EXPECT_EQ(joined.size(), kept);
    EXPECT_GT(kept, (1u << 20) - 1024);  // only the record heads take room
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(),
                           data.end() - static_cast<std::ptrdiff_t>(joined.size())));

    history.Clear();
    EXPECT_TRUE(testing::CopyOf(history).empty());
    EXPECT_EQ(history.DataBytes(), 0u);
    history.Record(ByteDirection::Sent, data.data(), 3, 7);
    EXPECT_EQ(Blocks(testing::CopyOf(history)),
              (std::vector<Block>{{7, ByteDirection::Sent, {0, 0, 0}}}));
}

// A tail copy holds the newest blocks with at least the received bytes
// asked for, a little more at most, and says where it stands in the whole.
TEST(ReceiveHistory, TailCopyHoldsLittleMoreThanAskedFor) {
    ReceiveHistory history(1 << 20);
    const auto blocks = MakeBlocks(40000, 120, 4);
    RecordAll(history, blocks);
    const auto all = Blocks(testing::CopyOf(history));
    std::uint64_t keptReceived = 0;
    for (const Block& b : all) {
        keptReceived += b.direction == ByteDirection::Received ? b.bytes.size() : 0;
    }
    for (const std::uint64_t asked : {1ull, 100ull, 5000ull, 300000ull, 10ull << 20}) {
        SCOPED_TRACE(asked);
        const testing::HistoryCopy tail = testing::CopyOf(history, asked);
        const auto blocksOfTail = Blocks(tail);
        std::uint64_t received = 0;
        for (const Block& b : blocksOfTail) {
            received += b.direction == ByteDirection::Received ? b.bytes.size() : 0;
        }
        EXPECT_GE(received, std::min(asked, keptReceived));
        EXPECT_LE(received, asked + (1u << 20) / ReceiveHistory::kMarks + 2 * 120);
        EXPECT_EQ(tail.ReceivedBefore() + received, keptReceived);
        ASSERT_LE(blocksOfTail.size(), all.size());
        EXPECT_TRUE(std::equal(blocksOfTail.begin(), blocksOfTail.end(),
                               all.end() - static_cast<std::ptrdiff_t>(blocksOfTail.size())));
    }
}

// A copy taken later continues an earlier one exactly where it ended
// (times included), or is refused once that place is gone.
TEST(ReceiveHistory, ACopySinceTakesUpWhereAnEarlierCopyEnded) {
    struct Case {
        const char* name;
        std::uint64_t bound;
        std::size_t before;
        std::size_t after;
        std::size_t maxLength;
        bool tail;
        int forget;  // 0 none, 1 Clear, 2 Replace after the earlier copy
        bool continues;
    };
    const Case cases[] = {
        {"more blocks", 1 << 20, 500, 300, 200, false, 0, true},
        {"from a tail copy", 1 << 20, 500, 300, 200, true, 0, true},
        {"nothing new", 1 << 20, 500, 0, 200, false, 0, true},
        {"more than one copy slice", 16 << 20, 100, 5000, 1000, false, 0, true},
        {"end pushed out", 64 << 10, 100, 2000, 200, false, 0, false},
        {"cleared", 1 << 20, 100, 10, 200, false, 1, false},
        {"replaced", 1 << 20, 100, 10, 200, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiveHistory history(c.bound);
        const auto blocks = MakeBlocks(c.before + c.after, c.maxLength, 5);
        const std::vector<Block> first(blocks.begin(), blocks.begin() + c.before);
        const std::vector<Block> then(blocks.begin() + c.before, blocks.end());
        RecordAll(history, first);
        const testing::HistoryCopy earlier = c.tail ? testing::CopyOf(history, 100) : testing::CopyOf(history);
        if (c.forget == 1) {
            history.Clear();
        } else if (c.forget == 2) {
            const Bytes loaded(50, 7);
            history.Replace(loaded, 0);
        }
        RecordAll(history, then);
        const std::optional<testing::HistoryCopy> since = testing::CopySince(history, earlier);
        ASSERT_EQ(since.has_value(), c.continues);
        if (c.continues) {
            EXPECT_EQ(Blocks(*since), then);
            EXPECT_EQ(since->EndPos(), history.EndPos());
        }
    }
}

// The blocks a walk hands out, its pieces joined again; nothing when it
// was overtaken. Each record's received count must run on from the last.
std::optional<std::vector<Block>> Walked(const ReceiveHistory& history, const HistoryPlace& from,
                                         const HistoryPlace& to, std::size_t slice) {
    HistoryWalk walk(history, from, to, slice);
    std::vector<Block> blocks;
    std::uint64_t lastRecord = ~std::uint64_t{0};
    std::uint64_t received = from.receivedBefore;
    bool counted = true;
    HistoryWalk::Step step = HistoryWalk::Step::More;
    while (step == HistoryWalk::Step::More) {
        step = walk.Next([&](const HistoryPiece& piece) {
            if (piece.record.pos != lastRecord) {
                lastRecord = piece.record.pos;
                counted = counted && piece.offset == 0 && piece.record.receivedBefore == received;
                blocks.push_back({piece.block.timeUs, piece.block.direction, {}});
            }
            Bytes& bytes = blocks.back().bytes;
            counted = counted && piece.offset == bytes.size();
            bytes.insert(bytes.end(), piece.block.bytes.begin(), piece.block.bytes.end());
            if (piece.block.direction == ByteDirection::Received) {
                received += piece.block.bytes.size();
            }
        });
    }
    if (step == HistoryWalk::Step::Lost) {
        return std::nullopt;
    }
    EXPECT_TRUE(counted);
    EXPECT_EQ(walk.Place(), to);
    return blocks;
}

// Read in slices of any size (which cut records and their heads anywhere),
// from the start or from a tail mark, the history gives the blocks a copy
// of it holds, times that jump and go back included.
TEST(ReceiveHistory, WalksInSlicesTheBlocksOfACopy) {
    ReceiveHistory history(64 << 10);
    RecordAll(history, MakeBlocks(3000, 300, 6));
    const std::vector<Block> all = Blocks(testing::CopyOf(history));
    const std::vector<Block> tail = Blocks(testing::CopyOf(history, 5000));
    ASSERT_LT(tail.size(), all.size());
    for (const std::size_t slice :
         {std::size_t{20}, std::size_t{33}, std::size_t{997}, ReceiveHistory::kCopySlice}) {
        SCOPED_TRACE(slice);
        const HistorySpan span = history.Span(5000);
        EXPECT_EQ(Walked(history, span.begin, span.end, slice), all);
        EXPECT_EQ(Walked(history, span.tail, span.end, slice), tail);
    }
}

// The worker appends while a walk reads: a walk either hands out a whole,
// ordered run of blocks or says it was overtaken, never a torn block. Run
// under ThreadSanitizer.
TEST(ReceiveHistory, WalksWhileTheWorkerAppends) {
    ReceiveHistory history(16 << 10);
    constexpr std::uint32_t kBlocks = 100000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        Bytes block;
        for (std::uint32_t n = 0; n < kBlocks; ++n) {
            block.assign(1 + n % 61, static_cast<std::uint8_t>(n));
            history.Record(ByteDirection::Received, block.data(), block.size(), n);
        }
        done.store(true, std::memory_order_release);
    });
    int whole = 0;
    int lost = 0;
    bool ok = true;
    while (!done.load(std::memory_order_acquire) || whole == 0) {
        const HistorySpan span = history.Span();
        const auto blocks = Walked(history, span.begin, span.end, 100);
        if (!blocks) {
            ++lost;
            continue;
        }
        ++whole;
        for (std::size_t i = 0; i < blocks->size(); ++i) {
            const Block& b = (*blocks)[i];
            const auto n = static_cast<std::uint32_t>(b.timeUs);
            ok = ok && (i == 0 || b.timeUs == (*blocks)[i - 1].timeUs + 1) &&
                 b.bytes == Bytes(1 + n % 61, static_cast<std::uint8_t>(n));
        }
    }
    worker.join();
    EXPECT_TRUE(ok) << whole << " whole walks, " << lost << " overtaken";
}

// A history filled elsewhere is taken whole, and nothing taken from the
// history before can be continued or installed after: not even an end
// that the loaded blocks happen to reach at the same position.
TEST(ReceiveHistory, AdoptTakesALoadedHistoryAndNoEarlierEndMatches) {
    const auto before = MakeBlocks(200, 100, 8);
    const auto loadedBlocks = before;  // the same bytes: the same positions
    const auto after = MakeBlocks(50, 100, 9);
    ReceiveHistory history(1 << 20);
    RecordAll(history, before);
    const testing::HistoryCopy earlier = testing::CopyOf(history);
    const HistoryPlace end = history.Span().end;
    ASSERT_TRUE(history.EndsAt(end));

    ReceiveHistory loaded(1 << 20);
    RecordAll(loaded, loadedBlocks);
    ReceiveHistory otherBound(1 << 19);
    EXPECT_FALSE(history.Adopt(otherBound));
    EXPECT_TRUE(history.EndsAt(end));
    ASSERT_TRUE(history.Adopt(loaded));
    EXPECT_EQ(Blocks(testing::CopyOf(history)), loadedBlocks);
    EXPECT_TRUE(Blocks(testing::CopyOf(loaded)).empty());
    EXPECT_FALSE(history.EndsAt(end));
    EXPECT_FALSE(testing::CopySince(history, earlier).has_value());
    EXPECT_FALSE(Walked(history, end, history.Span().end, 100).has_value());

    // It goes on from the loaded blocks.
    RecordAll(history, after);
    std::vector<Block> expected = loadedBlocks;
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(Blocks(testing::CopyOf(history)), expected);
    const HistorySpan span = history.Span();
    EXPECT_EQ(Walked(history, span.begin, span.end, 64), expected);
}

// --- Loading a file into the history ---

class HistoryFileTest : public ::testing::Test {
  protected:
    HistoryFileTest() : history(4096) {
        history.Record(ByteDirection::Received, Bytes{9, 9}.data(), 2, 1);
    }
    Bytes Kept() {
        Bytes joined;
        for (const Block& b : Blocks(testing::CopyOf(history))) {
            joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
        }
        return joined;
    }
    testing::TempDir dir;
    ReceiveHistory history;
};

TEST_F(HistoryFileTest, EmptyFileEmptiesTheHistory) {
    testing::WriteBytes(dir.File("empty.bin"), {});
    const HistoryFileLoad load = LoadHistoryFile(dir.File("empty.bin"), history, 100);
    EXPECT_TRUE(load.ok);
    EXPECT_EQ(load.fileBytes, 0u);
    EXPECT_TRUE(Kept().empty());
}

TEST_F(HistoryFileTest, FileLargerThanTheBoundKeepsItsLastPart) {
    Bytes data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i % 253);
    }
    testing::WriteBytes(dir.File("big.bin"), data);
    const HistoryFileLoad load = LoadHistoryFile(dir.File("big.bin"), history, 100);
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(load.fileBytes, 10000u);
    const Bytes kept = Kept();
    EXPECT_EQ(load.keptBytes, kept.size());
    EXPECT_LT(kept.size(), 4096u);
    EXPECT_GT(kept.size(), 4000u);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(),
                           data.end() - static_cast<std::ptrdiff_t>(kept.size())));
    EXPECT_FALSE(load.shrank);
    EXPECT_EQ(load.keptFrom, data.size() - kept.size());
}

// A file that cannot be read leaves the history as it was and says why in
// the system's words.
TEST_F(HistoryFileTest, UnreadableFileGivesTheSystemText) {
    testing::WriteBytes(dir.File("plain"), {1});
    struct Case {
        std::string path;
        int error;
    };
    std::vector<Case> cases = {{dir.File("missing.bin"), ENOENT},
                               {dir.File("plain") + "/inside.bin", ENOTDIR}};
    if (::geteuid() != 0) {
        testing::WriteBytes(dir.File("locked.bin"), {1, 2});
        ::chmod(dir.File("locked.bin").c_str(), 0);
        cases.push_back({dir.File("locked.bin"), EACCES});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HistoryFileLoad load = LoadHistoryFile(c.path, history, 100);
        EXPECT_FALSE(load.ok);
        EXPECT_NE(load.error.find(SystemErrorText(c.error)), std::string::npos) << load.error;
        EXPECT_EQ(Kept(), (Bytes{9, 9}));
    }
}

// Only a regular file is a capture, and nothing else is even opened:
// opening a serial device raises its modem lines (resetting many boards),
// opening a FIFO without a writer would wait for one. Each is refused at
// once, naming the path, with the history as it was.
TEST_F(HistoryFileTest, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
    testing::PseudoTerminal pty;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(pty.slavePath().c_str(), dir.File("by-id").c_str()), 0);
    struct Case {
        std::string path;
        bool watched;  // /dev/zero is everyone's: others may open it meanwhile
    };
    const Case cases[] = {{dir.File("fifo"), true},
                          {pty.slavePath(), true},
                          {dir.File("by-id"), true},
                          {dir.path(), true},
                          {"/dev/zero", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<testing::OpenWatch> watch;
        if (c.watched) {
            watch.emplace(c.path);
        }
        const HistoryFileLoad load = LoadHistoryFile(c.path, history, 100);
        EXPECT_FALSE(load.ok);
        EXPECT_NE(load.error.find(c.path), std::string::npos) << load.error;
        EXPECT_EQ(Kept(), (Bytes{9, 9}));
        if (watch) {
            EXPECT_FALSE(watch->Opened()) << "opened before it was refused";
        }
    }
}

// A file that ends before its size (a sysfs file says 4096 bytes and holds
// a few, as a file another program cuts while it is read): what was there
// is kept, and the load says it is the file's start, not its end.
TEST_F(HistoryFileTest, FileThatShrankKeepsWhatWasThereAndSaysSo) {
    const std::string path = "/sys/devices/system/cpu/online";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 4096) {
        GTEST_SKIP() << path << " is not a 4096-byte sysfs file here";
    }
    const HistoryFileLoad load = LoadHistoryFile(path, history, 100);
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_TRUE(load.shrank);
    EXPECT_EQ(load.fileBytes, 4096u);
    EXPECT_EQ(load.keptFrom, 0u);
    EXPECT_EQ(load.keptBytes, Kept().size());
    EXPECT_GT(load.keptBytes, 0u);
    EXPECT_LT(load.keptBytes, 4096u);
}

}  // namespace
}  // namespace zarnel
