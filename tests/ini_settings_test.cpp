// Zarnel.ini at start-up: what saves killed part-way left beside it is
// removed, as for Zarnel.cfg, and what is read is the file that was
// checked, copy after copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/tempdir.h"
#include "ui/inisettings.h"

namespace zarnel {
namespace {

using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Removed when their process is gone, and only then; beside the file a
// link at Zarnel.ini leads to, where saves go.
TEST(IniSettingsFile, LoadRemovesWhatKilledSavesLeft) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getppid());

    TempDir dir;
    fs::create_directory(dir.File("real"));
    std::ofstream(dir.File("real/zarnel.ini")) << "[View]\nFollowNewData=false\n";
    fs::create_symlink("real/zarnel.ini", dir.File("Zarnel.ini"));
    const struct {
        std::string name;
        bool removed;
    } leftovers[] = {
        {"real/zarnel.ini.new-" + dead + "-0", true},
        {"real/zarnel.ini.new-" + dead + "-3", true},
        {"Zarnel.ini.new-" + dead + "-0", false},        // not where saves go
        {"real/zarnel.ini.new-" + alive + "-0", false},  // another save in progress
        {"real/zarnel.ini.new-" + dead, false},
    };
    for (const auto& leftover : leftovers) {
        WriteBytes(dir.File(leftover.name), {1});
    }

    IniSettingsFile file(dir.File("Zarnel.ini"));
    EXPECT_FALSE(file.Load().followNewData);
    for (const auto& leftover : leftovers) {
        EXPECT_EQ(fs::exists(dir.File(leftover.name)), !leftover.removed) << leftover.name;
    }
}

// Files of the same size and time, read one after the other: each load
// gives its own file's values, never those kept from the one before.
TEST(IniSettingsFile, EachLoadReadsItsOwnFile) {
    TempDir dir;
    const fs::file_time_type time = fs::file_time_type::clock::now();
    for (const char* rate : {"921600", "460800", "230400"}) {
        const std::string path = dir.File(std::string(rate) + ".ini");
        std::ofstream(path) << "[Line]\nOtherBaudRate=" << rate << "\n";
        fs::last_write_time(path, time);
        EXPECT_EQ(IniSettingsFile(path).Load().otherBaudRate.get(), std::stoul(rate));
    }
}

// ANSI Colours are on and a log leaves escapes out unless the file says
// otherwise; both come back as saved.
TEST(IniSettingsFile, AnsiKeys) {
    TempDir dir;
    const std::string path = dir.File("Zarnel.ini");
    const ExtraSettings defaults = IniSettingsFile(path).Load();
    EXPECT_TRUE(defaults.ansiColours);
    EXPECT_FALSE(defaults.logKeepsEscapes);
    std::ofstream(path) << "[View]\nAnsiColours=false\n[Record]\nLogKeepsEscapes=true\n";
    const ExtraSettings read = IniSettingsFile(path).Load();
    EXPECT_FALSE(read.ansiColours);
    EXPECT_TRUE(read.logKeepsEscapes);
    ASSERT_TRUE(IniSettingsFile(path).Save(read));
    EXPECT_EQ(IniSettingsFile(path).Load(), read);
}

// [Plot] comes back as saved; a damaged value is brought into its range or,
// where no range holds it, leaves the default, and never takes the other
// keys with it.
// Record/TimestampMode by name; anything else is the clock.
TEST(IniSettingsFile, TimestampModeRoundTripsAndUnknownIsTheClock) {
    TempDir dir;
    const std::string path = dir.File("Zarnel.ini");
    for (const TimestampMode mode :
         {TimestampMode::SincePrevious, TimestampMode::SinceStart, TimestampMode::Clock}) {
        ExtraSettings saved;
        saved.timestampMode = mode;
        ASSERT_TRUE(IniSettingsFile(path).Save(saved));
        EXPECT_EQ(IniSettingsFile(path).Load().timestampMode, mode);
    }
    const struct {
        const char* lines;
        TimestampMode expected;
    } cases[] = {
        {"TimestampMode=SinceStart\n", TimestampMode::SinceStart},
        {"", TimestampMode::Clock},
        {"TimestampMode=\n", TimestampMode::Clock},
        {"TimestampMode=sinceprevious\n", TimestampMode::Clock},
        {"TimestampMode=2\n", TimestampMode::Clock},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << "[Record]\nShowTimestamps=true\n" << c.lines;
        const ExtraSettings loaded = IniSettingsFile(path).Load();
        EXPECT_EQ(loaded.timestampMode, c.expected) << c.lines;
        EXPECT_TRUE(loaded.showTimestamps) << c.lines;
    }
}

TEST(IniSettingsFile, PlotSettingsRoundTripAndDamagedValues) {
    TempDir dir;
    const std::string path = dir.File("Zarnel.ini");
    ExtraSettings saved;
    saved.plot = {.source = 2,
                  .axis = 1,
                  .windowSeconds = 75,
                  .windowSamples = 4096,
                  .autoscale = false,
                  .yMin = -1.5e-3,
                  .yMax = 1013.25,
                  .samplesPerSeries = 250000,
                  .open = true};
    ASSERT_TRUE(IniSettingsFile(path).Save(saved));
    EXPECT_EQ(IniSettingsFile(path).Load().plot, saved.plot);

    const PlotSettings defaults;
    const auto with = [&](PlotSettings plot, auto change) {
        change(plot);
        return plot;
    };
    const struct {
        const char* lines;
        PlotSettings expected;
    } cases[] = {
        {"Source=3\nAxis=-1\n", defaults},
        {"Source=x\nAxis=2\nWindowSeconds=\n", defaults},
        {"WindowSeconds=0\nWindowSamples=1\n",
         with(defaults, [](PlotSettings& p) { p.windowSeconds = 1, p.windowSamples = 2; })},
        {"WindowSeconds=99999999\nWindowSamples=2000000000\n",
         with(defaults,
              [](PlotSettings& p) { p.windowSeconds = 86400, p.windowSamples = 100000000; })},
        {"SamplesPerSeries=10\n",
         with(defaults, [](PlotSettings& p) { p.samplesPerSeries = 1000; })},
        {"SamplesPerSeries=99999999999\n",
         with(defaults, [](PlotSettings& p) { p.samplesPerSeries = 50000000; })},
        {"SamplesPerSeries=-5\n", defaults},
        // A fixed range is kept only whole and the right way round.
        {"YMin=5\nYMax=5\n", defaults},
        {"YMin=10\nYMax=-10\n", defaults},
        {"YMin=nan\nYMax=1\n", defaults},
        {"YMin=-inf\nYMax=1\n", defaults},
        {"YMin=-2\n", defaults},
        {"YMin=-2\nYMax=0,5\n", defaults},
        {"YMin=-2.5\nYMax=1e3\nAutoscale=false\n",
         with(defaults,
              [](PlotSettings& p) { p.yMin = -2.5, p.yMax = 1000, p.autoscale = false; })},
    };
    for (const auto& damaged : cases) {
        std::ofstream(path, std::ios::trunc) << "[View]\nFollowNewData=false\n[Plot]\n"
                                             << damaged.lines;
        const ExtraSettings loaded = IniSettingsFile(path).Load();
        EXPECT_EQ(loaded.plot, damaged.expected) << damaged.lines;
        EXPECT_FALSE(loaded.followNewData) << damaged.lines;
    }
}

// [Highlight] comes back as saved, whatever a pattern holds: the
// characters an INI value gives meaning to, QSettings' own marks, control
// characters next to hex digits, and other scripts.
TEST(IniSettingsFile, HighlightRulesRoundTrip) {
    TempDir dir;
    const std::string path = dir.File("Zarnel.ini");
    ExtraSettings saved;
    const char* patterns[] = {
        "ERROR",
        "a,b;c=d \"quoted\" \\d+\\s*",
        "  spaces at both ends  ",
        "@ByteArray(x)",
        "@",
        "tab\there, bell\a7f and \x01" "abc",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "[Highlight]\nRules\\size=0",
        "#00ff00",
    };
    std::uint32_t color = 0x102030;
    for (const char* pattern : patterns) {
        HighlightRule rule;
        rule.pattern = pattern;
        rule.regex = color % 2 == 0;
        rule.matchCase = color % 3 == 0;
        rule.foreground = color;
        rule.background = color % 5 == 0 ? std::nullopt : std::optional<std::uint32_t>(~color & 0xFFFFFF);
        rule.wholeLine = color % 7 == 0;
        rule.enabled = color % 4 != 0;
        saved.highlightRules.push_back(rule);
        color = (color * 7 + 0x010101) & 0xFFFFFF;
    }
    ASSERT_TRUE(IniSettingsFile(path).Save(saved));
    const ExtraSettings loaded = IniSettingsFile(path).Load();
    ASSERT_EQ(loaded.highlightRules.size(), saved.highlightRules.size());
    for (std::size_t i = 0; i < saved.highlightRules.size(); ++i) {
        EXPECT_EQ(loaded.highlightRules[i], saved.highlightRules[i]) << patterns[i];
    }
    // No rules: no section, and none come back.
    ASSERT_TRUE(IniSettingsFile(path).Save(ExtraSettings{}));
    EXPECT_TRUE(IniSettingsFile(path).Load().highlightRules.empty());

    // More than the bound: the first kMaxHighlightRules are kept.
    ExtraSettings many;
    for (std::size_t i = 0; i < kMaxHighlightRules + 5; ++i) {
        HighlightRule rule;
        rule.pattern = "p" + std::to_string(i);
        many.highlightRules.push_back(rule);
    }
    ASSERT_TRUE(IniSettingsFile(path).Save(many));
    const std::vector<HighlightRule> kept = IniSettingsFile(path).Load().highlightRules;
    ASSERT_EQ(kept.size(), kMaxHighlightRules);
    EXPECT_EQ(kept.back().pattern, "p" + std::to_string(kMaxHighlightRules - 1));
}

// A damaged rule is skipped when it has no pattern, else each damaged
// field takes its default; the other rules and sections stay.
TEST(IniSettingsFile, DamagedHighlightRules) {
    TempDir dir;
    const std::string path = dir.File("Zarnel.ini");
    const HighlightRule defaults;
    const auto with = [&](auto change) {
        HighlightRule rule = defaults;
        change(rule);
        return rule;
    };
    const struct {
        const char* lines;
        std::vector<HighlightRule> expected;
    } cases[] = {
        {"Rules\\1\\Pattern=x\n", {}},  // no size
        {"Rules\\size=banana\nRules\\1\\Pattern=x\n", {}},
        {"Rules\\size=-3\nRules\\1\\Pattern=x\n", {}},
        {"Rules\\size=3\nRules\\1\\Pattern=\nRules\\2\\Regex=true\nRules\\3\\Pattern=ok\n",
         {with([](HighlightRule& r) { r.pattern = "ok"; })}},
        {"Rules\\size=999999999\nRules\\2\\Pattern=x\n",
         {with([](HighlightRule& r) { r.pattern = "x"; })}},
        {"Rules\\size=1\nRules\\1\\Pattern=x\nRules\\1\\Foreground=red\n"
         "Rules\\1\\Background=#12345\nRules\\1\\Regex=maybe\nRules\\1\\Enabled=0\n"
         "Rules\\1\\WholeLine=TRUE\n",
         {with([](HighlightRule& r) {
             r.pattern = "x";
             r.enabled = false;
             r.wholeLine = true;
         })}},
        {"Rules\\size=1\nRules\\1\\Pattern=x\nRules\\1\\Foreground=#0x1234\n"
         "Rules\\1\\Background=#aBcDeF\n",
         {with([](HighlightRule& r) {
             r.pattern = "x";
             r.background = 0xABCDEF;
         })}},
        // Written by hand without quotes: the comma still belongs to it.
        {"Rules\\size=1\nRules\\1\\Pattern=a,b\n",
         {with([](HighlightRule& r) { r.pattern = "a,b"; })}},
    };
    for (const auto& damaged : cases) {
        std::ofstream(path, std::ios::trunc) << "[View]\nFollowNewData=false\n[Highlight]\n"
                                             << damaged.lines;
        const ExtraSettings loaded = IniSettingsFile(path).Load();
        EXPECT_EQ(loaded.highlightRules, damaged.expected) << damaged.lines;
        EXPECT_FALSE(loaded.followNewData) << damaged.lines;
    }
}

}  // namespace
}  // namespace zarnel
