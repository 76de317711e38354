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

}  // namespace
}  // namespace zarnel
