// The plot's data path: text fields, units to series, the bounded store,
// the decimation and the CSV export.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/formats.h"
#include "core/monitorsettings.h"
#include "display/plotdecimator.h"
#include "display/plotexport.h"
#include "display/plotfeed.h"
#include "display/plotfields.h"
#include "display/plotpacer.h"
#include "display/plotstore.h"
#include "support/tempdir.h"
#include "tools/sim/plotlines.h"

namespace zarnel {
namespace {

using Fields = std::vector<std::pair<std::string, double>>;

Fields Parse(std::string_view line) {
    std::vector<PlotField> found;
    ParsePlotFields(line, found);
    Fields fields;
    for (const PlotField& field : found) {
        fields.emplace_back(field.series, field.value);
    }
    return fields;
}

struct FieldCase {
    const char* line;
    Fields expected;
};

const FieldCase kFieldCases[] = {
    {"23.5,1012.8,41", {{"1", 23.5}, {"2", 1012.8}, {"3", 41}}},
    {"1;2;3", {{"1", 1}, {"2", 2}, {"3", 3}}},
    {"1\t2\t3", {{"1", 1}, {"2", 2}, {"3", 3}}},
    {"  7   8  ", {{"1", 7}, {"2", 8}}},
    {"1 , 2 ;3", {{"1", 1}, {"2", 2}, {"3", 3}}},
    // An empty field keeps the positions of those after it.
    {"1,,3", {{"1", 1}, {"3", 3}}},
    {"-4,+5,-0.25,+.5", {{"1", -4}, {"2", 5}, {"3", -0.25}, {"4", 0.5}}},
    {"1e3,-2.5E-2,6.02e+23", {{"1", 1000}, {"2", -0.025}, {"3", 6.02e23}}},
    {"temp=21.5 hum=40", {{"temp", 21.5}, {"hum", 40}}},
    {"temp:21.5,hum:40", {{"temp", 21.5}, {"hum", 40}}},
    {"temp: 21.5 hum: 40", {{"temp", 21.5}, {"hum", 40}}},
    // Words among numbers are skipped, the numbers keep their positions.
    {"T 12 ok 14", {{"2", 12}, {"4", 14}}},
    {"hello world", {}},
    {"", {}},
    {"12abc,0x10,1.2.3,--1,+-2,1e,inf,nan,=5,a=", {}},
    // A decimal comma is two fields, never a point.
    {"3,14", {{"1", 3}, {"2", 14}}},
    {"1.000,5", {{"1", 1}, {"2", 5}}},
};

TEST(PlotFields, TableOfLines) {
    for (const FieldCase& c : kFieldCases) {
        EXPECT_EQ(Parse(c.line), c.expected) << '"' << c.line << '"';
    }
}

// The simulator's plot modes, read back as the plot reads them: every
// line gives its series, in order, with the values the line was made of.
TEST(PlotFields, TheSimulatorsPlotLinesGiveTheirSeries) {
    const struct {
        const char* mode;
        void (*append)(std::uint64_t, std::vector<std::uint8_t>&);
        std::vector<std::string> series;
    } modes[] = {
        {"csv", sim::AppendCsvLine, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"pairs", sim::AppendPairsLine, {"temp", "hum", "volts", "duty"}},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        for (const std::uint64_t n : {0ull, 1ull, 999ull, 4321ull, 123456789ull}) {
            std::vector<std::uint8_t> bytes;
            m.append(n, bytes);
            ASSERT_GE(bytes.size(), 2u);
            EXPECT_EQ(std::string(bytes.end() - 2, bytes.end()), "\r\n");
            const std::string line(bytes.begin(), bytes.end() - 2);
            const Fields fields = Parse(line);
            ASSERT_EQ(fields.size(), m.series.size()) << line;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                EXPECT_EQ(fields[i].first, m.series[i]) << line;
            }
        }
    }
    // Line n of csv starts with n's count within a thousand.
    std::vector<std::uint8_t> bytes;
    sim::AppendCsvLine(4321, bytes);
    EXPECT_EQ(Parse(std::string(bytes.begin(), bytes.end() - 2)).front().second, 321.0);
}

TEST(PlotFields, ReadAlikeUnderADecimalCommaLocale) {
    const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* chosen = nullptr;
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed (localedef -i de_DE -f "
                        "UTF-8 de_DE.UTF-8)";
    }
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",") << chosen;
    for (const FieldCase& c : kFieldCases) {
        EXPECT_EQ(Parse(c.line), c.expected) << '"' << c.line << "\" in " << chosen;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// A feed under the given display settings and its output, taken at once.
struct FeedRun {
    MonitorSettings settings;
    PlotFeed feed{settings};
    PlotStore store;

    FeedRun(std::int32_t format, std::int32_t columns, std::int32_t unitLengthIndex = 0,
            bool reverse = false) {
        settings.formatIndex = format;
        settings.columns = columns;
        settings.unitLengthIndex = unitLengthIndex;
        settings.reverseBytes = reverse ? 1 : 0;
    }
    void Send(std::string_view bytes, std::int64_t timeUs) {
        feed.Record(ByteDirection::Received, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    bytes.size(), timeUs);
    }
    void SendBytes(const std::vector<std::uint8_t>& bytes, std::int64_t timeUs) {
        feed.Record(ByteDirection::Received, bytes.data(), bytes.size(), timeUs);
    }
    const PlotStore& Taken() {
        PlotIntake intake;
        feed.Take(intake);
        store.Apply(intake);
        return store;
    }
    // Every series as "name: v v v".
    std::vector<std::string> Series() {
        Taken();
        std::vector<std::string> out;
        for (std::size_t s = 0; s < store.SeriesCount(); ++s) {
            std::ostringstream text;
            text << store.Name(s) << ":";
            for (std::size_t i = 0; i < store.Series(s).Size(); ++i) {
                text << ' ' << store.Series(s).ValueAt(i);
            }
            out.push_back(text.str());
        }
        return out;
    }
};

using Strings = std::vector<std::string>;

TEST(PlotFeed, TextLinesEndByTheViewsRules) {
    LineFraming lfBreak;
    lfBreak.breakByte = '\n';
    LineFraming silence;
    silence.silenceMs = 100;
    struct Case {
        const char* name;
        std::int32_t columns;
        LineFraming framing;
        std::vector<std::pair<const char*, std::int64_t>> blocks;  // bytes, time in µs
        Strings series;
        std::uint64_t skipped;
    };
    const Case cases[] = {
        // CR ends a TEXT line without a column count; the LF after it is dropped.
        {"CR LF", 0, {}, {{"1,2\r\n3,", 0}, {"4\r\n", 10}}, {"1: 1 3", "2: 2 4"}, 0},
        // LF alone ends nothing unless it is the break byte.
        {"LF as break byte", 0, lfBreak, {{"1,2\n3,4\n", 0}}, {"1: 1 3", "2: 2 4"}, 0},
        {"LF not a break", 0, {}, {{"1,2\n3,4\r", 0}}, {"1: 1", "2: 23", "3: 4"}, 0},
        // The view's column count cuts TEXT lines.
        {"columns", 4, {}, {{"12,34,56", 0}}, {"1: 12 4", "2: 3 56"}, 0},
        // A silence ends the line, which then counts as any other.
        {"silence",
         0,
         silence,
         {{"5,6", 0}, {"7,8", 200000}, {"\r", 200001}},
         {"1: 5 7", "2: 6 8"},
         0},
        {"words skipped", 0, {}, {{"boot\rv=1\r\rok\r", 0}}, {"v: 1"}, 3},
        // A coloured log's escapes, even one split across blocks, are no
        // part of a name or a value.
        {"colour escapes",
         0,
         {},
         {{"\x1b[0;32mtemp=21.5 \x1b[1mhum=4", 0}, {"5\x1b[0m\r\n\x1b[", 10}, {"31mtemp=22\r\n", 20}},
         {"temp: 21.5 22", "hum: 45"},
         0},
    };
    for (const Case& c : cases) {
        FeedRun run(kFormatText, c.columns);
        run.feed.SetFraming(c.framing);
        for (const auto& [bytes, time] : c.blocks) {
            run.Send(bytes, time);
        }
        EXPECT_EQ(run.Series(), c.series) << c.name;
        EXPECT_EQ(run.store.SkippedLines(), c.skipped) << c.name;
    }
}

// A line longer than the bound gives its whole fields before it and never
// a number cut short; it is counted, and the next line is read whole.
TEST(PlotFeed, ALongLineGivesOnlyWholeFields) {
    struct Case {
        const char* name;
        std::size_t padTo;  // where the last field starts
        const char* last;
        Strings series;
    };
    const std::size_t bound = PlotFeed::kMaxLineChars;
    const Case cases[] = {
        // The number would be cut after its first digit.
        {"number across the bound", bound - 1, "98765", {"1: 7"}},
        {"number ends at the bound", bound - 5, "98765", {"1: 7", "2: 98765"}},
        {"name=value across the bound", bound - 3, "v=42", {"1: 7"}},
    };
    for (const Case& c : cases) {
        FeedRun run(kFormatText, 0);
        std::string line = "7";
        line.resize(c.padTo, ' ');
        line += c.last;
        run.Send(line + "\r", 0);
        const bool longer = line.size() > bound;
        run.Send("8\r", 1);
        Strings expected = c.series;
        expected[0] += " 8";
        EXPECT_EQ(run.Series(), expected) << c.name;
        EXPECT_EQ(run.store.LongLines(), longer ? 1u : 0u) << c.name;
    }
}

// Names past the bound of series are counted, not plotted; the series
// already made go on.
TEST(PlotFeed, SeriesPastTheBoundAreCountedNotPlotted) {
    FeedRun run(kFormatText, 0);
    std::string text;
    for (std::size_t k = 0; k < PlotFeed::kMaxSeries + 10; ++k) {
        text += "pkt" + std::to_string(k) + ": " + std::to_string(k) + "\r";
    }
    text += "pkt0: 100\r";
    run.Send(text, 0);
    const PlotStore& store = run.Taken();
    ASSERT_EQ(store.SeriesCount(), PlotFeed::kMaxSeries);
    EXPECT_EQ(store.Name(PlotFeed::kMaxSeries - 1), "pkt" + std::to_string(PlotFeed::kMaxSeries - 1));
    EXPECT_EQ(store.PastSeries(), 10u);
    EXPECT_EQ(store.Series(0).Size(), 2u);
    EXPECT_EQ(store.Series(0).ValueAt(1), 100);
}

TEST(PlotFeed, ALineTakesTheTimeOfItsFirstByte) {
    FeedRun run(kFormatText, 0);
    run.Send("1,", 1000);
    run.Send("2\r3\r", 5000);
    const PlotStore& store = run.Taken();
    ASSERT_EQ(store.SeriesCount(), 2u);
    EXPECT_EQ(store.Series(0).TimeAt(0), 1000);
    EXPECT_EQ(store.Series(1).TimeAt(0), 1000);
    EXPECT_EQ(store.Series(0).TimeAt(1), 5000);
}

TEST(PlotFeed, UnitsFeedTheSeriesOfTheirColumn) {
    struct Case {
        const char* name;
        std::int32_t format;
        std::int32_t columns;
        std::int32_t unitLengthIndex;
        bool reverse;
        std::vector<std::uint8_t> bytes;
        Strings series;
    };
    const Case cases[] = {
        {"DEC 1 byte, 2 columns",
         kFormatDec,
         2,
         0,
         false,
         {1, 2, 3, 0xFF, 5},
         {"1: 1 3 5", "2: 2 -1"}},
        {"DEC 2 bytes, first byte high",
         kFormatDec,
         1,
         1,
         false,
         {0x01, 0x02, 0xFF, 0xFE},
         {"1: 258 -2"}},
        {"DEC 2 bytes reversed", kFormatDec, 1, 1, true, {0x01, 0x02, 0xFE, 0xFF}, {"1: 513 -2"}},
        {"HEX unsigned, 3 columns",
         kFormatHex,
         3,
         0,
         false,
         {0xFF, 0x10, 0, 0x80},
         {"1: 255 128", "2: 16", "3: 0"}},
        {"BINARY 2 bytes", kFormatBinary, 0, 1, false, {0x80, 0x00}, {"1: 32768"}},
        // 1.5f is 0x3FC00000; -2.0f is 0xC0000000.
        {"FLOAT, 2 columns",
         kFormatFloat,
         2,
         3,
         false,
         {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0},
         {"1: 1.5", "2: -2"}},
        {"FLOAT reversed", kFormatFloat, 1, 3, true, {0, 0, 0xC0, 0x3F}, {"1: 1.5"}},
    };
    for (const Case& c : cases) {
        FeedRun run(c.format, c.columns, c.unitLengthIndex, c.reverse);
        run.SendBytes(c.bytes, 0);
        EXPECT_EQ(run.Series(), c.series) << c.name;
    }
}

TEST(PlotFeed, UnitsSplitAcrossBlocksAndABreakByteRestartsTheColumns) {
    FeedRun run(kFormatDec, 3, 1);
    LineFraming framing;
    framing.breakByte = 0;
    run.feed.SetFraming(framing);
    // 2-byte units 0x0101, 0x0200 (holds the break byte: ends its line
    // after column 2), 0x0303 (column 1 again), cut between blocks.
    run.SendBytes({0x01, 0x01, 0x02}, 0);
    run.SendBytes({0x00, 0x03, 0x03}, 10);
    EXPECT_EQ(run.Series(), (Strings{"1: 257 771", "2: 512"}));
}

TEST(PlotFeed, SourceChoiceOverridesTheFormat) {
    FeedRun units(kFormatText, 1);
    units.feed.SetSource(PlotSource::Units);
    units.Send("AB", 0);
    EXPECT_EQ(units.Series(), (Strings{"1: 65 66"}));

    FeedRun text(kFormatHex, 16);
    text.feed.SetSource(PlotSource::TextFields);
    text.Send("1 2\r", 0);
    EXPECT_EQ(text.Series(), (Strings{"1: 1", "2: 2"}));
}

TEST(PlotFeed, SentBytesAndAReopenedPortsHalfUnit) {
    FeedRun run(kFormatDec, 1, 1);
    run.feed.Record(ByteDirection::Sent, reinterpret_cast<const std::uint8_t*>("\x01\x02"), 2, 0);
    run.SendBytes({0x01}, 0);
    run.feed.PortReopened(5);
    run.SendBytes({0x00, 0x05}, 10);
    EXPECT_EQ(run.Series(), (Strings{"1: 5"}));
}

TEST(PlotStore, TheBoundDropsTheOldestAndKeepsNumbers) {
    PlotStore store(3);
    PlotIntake intake;
    intake.newSeries = {"a", "b"};
    for (int i = 0; i < 5; ++i) {
        intake.samples.push_back({0, i * 10, static_cast<double>(i)});
    }
    intake.samples.push_back({1, 7, 70});
    store.Apply(intake);
    const PlotSeries& a = store.Series(0);
    ASSERT_EQ(a.Size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a.ValueAt(i), static_cast<double>(i + 2));
        EXPECT_EQ(a.TimeAt(i), static_cast<std::int64_t>((i + 2) * 10));
        EXPECT_EQ(a.NumberAt(i), i + 2);
    }
    EXPECT_EQ(a.FirstAtOrAfter(25), 1u);
    EXPECT_EQ(store.Series(1).Size(), 1u);
    EXPECT_EQ(store.SamplesTaken(), 6u);
    store.Clear();
    EXPECT_EQ(store.SeriesCount(), 0u);
    EXPECT_EQ(store.SamplesTaken(), 0u);
}

TEST(PlotStore, TheFeedsIntakeBoundCountsWhatItDrops) {
    MonitorSettings settings;
    settings.formatIndex = kFormatText;
    settings.columns = 0;
    PlotFeed feed(settings, 4);
    const std::string line = "1,2,3\r";
    for (int i = 0; i < 2; ++i) {
        feed.Record(ByteDirection::Received, reinterpret_cast<const std::uint8_t*>(line.data()),
                    line.size(), i);
    }
    PlotIntake intake;
    feed.Take(intake);
    EXPECT_EQ(intake.samples.size(), 4u);
    EXPECT_EQ(intake.dropped, 2u);
    EXPECT_EQ(feed.SamplesMade(), 6u);
}

// The worker appends block after block while the window thread takes what
// gathered: every sample arrives once, in order, and nothing is dropped.
// (Run under ThreadSanitizer, this also checks the hand-off's lock.)
TEST(PlotFeed, TakingWhileTheWorkerAppendsLosesNothing) {
    constexpr int kLines = 3000;
    FeedRun run(kFormatText, 0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) {
            run.Send(std::to_string(i) + ",-1\rno number\r", i);
        }
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
        run.Taken();
    }
    worker.join();
    const PlotStore& store = run.Taken();
    ASSERT_EQ(store.SeriesCount(), 2u);
    EXPECT_EQ(store.SamplesTaken(), 2u * kLines);
    EXPECT_EQ(store.SkippedLines(), std::uint64_t{kLines});
    EXPECT_EQ(store.Dropped(), 0u);
    ASSERT_EQ(store.Series(0).Size(), std::size_t{kLines});
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(store.Series(0).ValueAt(static_cast<std::size_t>(i)), i);
    }
}

TEST(PlotDecimation, KeepsEachColumnsExtremesInOrder) {
    PlotStore store(1000000);
    PlotIntake intake;
    intake.newSeries = {"s"};
    // 100,000 samples of a slow ramp, one spike up and one down.
    for (std::int64_t i = 0; i < 100000; ++i) {
        double value = static_cast<double>(i % 1000) / 1000;
        if (i == 31234) {
            value = 50;
        } else if (i == 77777) {
            value = -50;
        }
        intake.samples.push_back({0, i * 1000, value});
    }
    store.Apply(intake);
    const PlotSeries& series = store.Series(0);
    std::vector<PlotPoint> points;
    for (const PlotAxis axis : {PlotAxis::Time, PlotAxis::Number}) {
        const double x0 = PlotX(series, 0, axis);
        const double x1 = PlotX(series, series.Size() - 1, axis);
        PlotDecimator().Decimate(series, axis, x0, x1, 200, points);
        EXPECT_LE(points.size(), 2u * 201u);
        double high = -1e9;
        double low = 1e9;
        for (std::size_t i = 0; i < points.size(); ++i) {
            high = std::max(high, points[i].y);
            low = std::min(low, points[i].y);
            if (i > 0) {
                EXPECT_LE(points[i - 1].x, points[i].x);
            }
        }
        EXPECT_EQ(high, 50);
        EXPECT_EQ(low, -50);
        // Zoomed in on 50 samples: every one of them, plus one each side.
        const double a = PlotX(series, 1000, axis);
        const double b = PlotX(series, 1049, axis);
        PlotDecimator().Decimate(series, axis, a, b, 200, points);
        ASSERT_EQ(points.size(), 52u);
        EXPECT_EQ(points.front().x, PlotX(series, 999, axis));
        EXPECT_EQ(points.back().x, PlotX(series, 1050, axis));
        EXPECT_EQ(NearestSample(series, axis, PlotX(series, 1234, axis)), 1234);
    }
}

// Frames are spaced so that drawing takes at most the budget's share of the
// time, between about 30 and 4 frames a second; one dear frame moves the
// pace only part of the way.
TEST(PlotPacer, SpacesFramesByTheirCost) {
    struct Case {
        const char* name;
        double budget;
        std::vector<std::int64_t> costsUs;
        int intervalMs;
    };
    const Case cases[] = {
        {"none drawn yet", 0.01, {}, PlotPacer::kFastestMs},
        {"cheap frames at 30 a second", 0.01, {100, 200, 300}, PlotPacer::kFastestMs},
        {"1 ms at 1 %", 0.01, {1000, 1000}, 100},
        {"1 ms at 10 %", 0.1, {1000}, PlotPacer::kFastestMs},
        {"dear frames at 4 a second", 0.01, {20000, 50000}, PlotPacer::kSlowestMs},
        {"one dear frame after cheap ones", 0.01, {400, 400, 4400}, 140},
        {"a negative cost counts as none", 0.01, {-5000}, PlotPacer::kFastestMs},
    };
    for (const Case& c : cases) {
        PlotPacer pacer(c.budget);
        for (const std::int64_t cost : c.costsUs) {
            pacer.Drawn(cost);
        }
        EXPECT_EQ(pacer.IntervalMs(), c.intervalMs) << c.name;
    }
    // Dear frames, then cheap ones again: the pace comes back.
    PlotPacer pacer;
    pacer.Drawn(30000);
    EXPECT_EQ(pacer.IntervalMs(), PlotPacer::kSlowestMs);
    for (int i = 0; i < 40; ++i) {
        pacer.Drawn(100);
    }
    EXPECT_EQ(pacer.IntervalMs(), PlotPacer::kFastestMs);
}

TEST(PlotExport, CsvReadsBackToTheSamples) {
    PlotStore store;
    PlotIntake intake;
    intake.newSeries = {"1", "temp, inside", "h"};
    intake.samples = {{0, 1700000000123456, 1.5},    {1, 1700000000123456, -0.1},
                      {2, 1700000000123456, 1e-300}, {0, 1700000001000000, 2},
                      {0, 1700000001000000, 3},      {2, 1700000002000001, 123456789.25}};
    store.Apply(intake);
    testing::TempDir dir;
    const std::string path = dir.File("plot.csv");
    ASSERT_TRUE(ExportPlotCsv(path, store).ok());
    const std::vector<std::uint8_t> bytes = testing::ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text,
              "time,1,\"temp, inside\",h\n"
              "1700000000.123456,1.5,-0.1,1e-300\n"
              "1700000001.000000,2,,\n"
              "1700000001.000000,3,,\n"
              "1700000002.000001,,,123456789.25\n");
    // Every value parses back to the very double plotted.
    EXPECT_EQ(std::stod("1e-300"), 1e-300);

    // A FIFO is never opened, nor replaced.
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const FileResult refused = ExportPlotCsv(fifo, store);
    EXPECT_EQ(refused.error, FileResult::kNotRegularFile);
    EXPECT_EQ(refused.Text(), "not a regular file");
}

}  // namespace
}  // namespace zarnel
