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

}  // namespace
}  // namespace zarnel
