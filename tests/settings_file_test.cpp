#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/zarnelapp.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

using testing::ReadBytes;
using testing::RecordingMessageBox;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return bytes;
}

std::vector<std::uint8_t> ImageOf(const MonitorSettings& settings) {
    const auto image = settings.Encode();
    return {image.begin(), image.end()};
}

std::vector<std::uint8_t> DefaultImage() {
    return ImageOf(MonitorSettings());
}

struct LoadCase {
    std::string name;
    std::optional<std::vector<std::uint8_t>> file;  // none: no file at all
    bool warned;
    std::vector<std::uint8_t> loaded;  // the record's image after loading
};

std::vector<LoadCase> LoadCases() {
    std::vector<std::uint8_t> com4 = DefaultImage();
    com4[0] = 3;
    const auto full = Pattern(132);
    const auto longer = Pattern(200);
    return {
        {"NoFile", std::nullopt, true, DefaultImage()},
        {"EmptyFile", std::vector<std::uint8_t>{}, false, DefaultImage()},
        {"FourBytesSelectCom4", std::vector<std::uint8_t>{3, 0, 0, 0}, false, com4},
        {"EveryByteSet", full, false, full},
        {"LongerFileReadsFirst132", longer, false,
         std::vector<std::uint8_t>(longer.begin(), longer.begin() + 132)},
    };
}

class SettingsLoadTest : public ::testing::TestWithParam<LoadCase> {};

// Loading at start-up and saving at exit, as one run of the program does.
TEST_P(SettingsLoadTest, LoadThenSaveAtExit) {
    const LoadCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File("Zarnel.cfg");
    if (c.file) {
        WriteBytes(file, *c.file);
    }
    RecordingMessageBox messages;
    CZarnelApp app(messages);
    app.startDirectory = dir.path();

    EXPECT_EQ(app.LoadSettings(), !c.warned);
    ASSERT_EQ(messages.messages.size(), c.warned ? 1u : 0u);
    if (c.warned) {
        EXPECT_EQ(messages.messages[0].icon, MessageBox::Icon::Warning);
        EXPECT_EQ(messages.messages[0].text, "Configuration file not found !");
        EXPECT_EQ(messages.messages[0].caption, "Zarnel initialization");
    }
    EXPECT_EQ(ImageOf(app.settings), c.loaded);

    EXPECT_TRUE(app.SaveSettings());
    EXPECT_EQ(ReadBytes(file), c.loaded);
    EXPECT_EQ(messages.messages.size(), c.warned ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsLoadTest, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return info.param.name; });

TEST(SettingsFile, UnreadableFileWarnsAndKeepsDefaults) {
    TempDir dir;
    fs::create_directory(dir.File("Zarnel.cfg"));
    RecordingMessageBox messages;
    CZarnelApp app(messages);
    app.startDirectory = dir.path();
    EXPECT_FALSE(app.LoadSettings());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, "Configuration file not found !");
    EXPECT_EQ(ImageOf(app.settings), DefaultImage());
}

TEST(SettingsFile, StartDirectoryIsUsedAfterTheCurrentDirectoryChanged) {
    TempDir start;
    TempDir elsewhere;
    WriteBytes(start.File("Zarnel.cfg"), {5, 0, 0, 0});
    testing::CurrentDirectoryGuard guard;
    fs::current_path(start.path());

    RecordingMessageBox messages;
    CZarnelApp app(messages);
    app.CaptureStartDirectory();
    ASSERT_TRUE(app.LoadSettings());
    EXPECT_EQ(app.settings.portIndex, 5);

    // A file dialog, say, changes the current directory while the program runs.
    fs::current_path(elsewhere.path());
    app.settings.portIndex = 6;
    ASSERT_TRUE(app.SaveSettings());

    EXPECT_FALSE(fs::exists(elsewhere.File("Zarnel.cfg")));
    const auto saved = ReadBytes(start.File("Zarnel.cfg"));
    ASSERT_EQ(saved.size(), 132u);
    EXPECT_EQ(saved[0], 6);
    EXPECT_TRUE(messages.messages.empty());
}

// Failures must show the warning and leave the previous file as it was.
void ExpectSaveFails(CZarnelApp& app, RecordingMessageBox& messages) {
    EXPECT_FALSE(app.SaveSettings());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].icon, MessageBox::Icon::Warning);
    EXPECT_EQ(messages.messages[0].text, "Can not save onfiguration !");
    EXPECT_EQ(messages.messages[0].caption, "Zarnel");
}

TEST(SettingsFile, SaveThatFailsPartWayLeavesTheOldFileWhole) {
    TempDir dir;
    const auto previous = Pattern(132);
    WriteBytes(dir.File("Zarnel.cfg"), previous);

    // The child process may write at most 64 bytes into any file: the save
    // stops half-way through the record, as on a full disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RecordingMessageBox messages;
        CZarnelApp app(messages);
        app.startDirectory = dir.path();
        app.settings.portIndex = 7;
        const bool saved = app.SaveSettings();
        const bool warned = messages.messages.size() == 1 &&
                            messages.messages[0].text == "Can not save onfiguration !";
        ::_exit(!saved && warned ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not report its failure";

    EXPECT_EQ(ReadBytes(dir.File("Zarnel.cfg")), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "a partial temporary file was left behind";
}

TEST(SettingsFile, SaveIntoAVanishedStartDirectoryWarns) {
    RecordingMessageBox messages;
    CZarnelApp app(messages);
    {
        TempDir dir;
        app.startDirectory = dir.path();
    }
    ExpectSaveFails(app, messages);
}

TEST(SettingsFile, SaveOverADirectoryWarnsAndLeavesItAlone) {
    TempDir dir;
    fs::create_directory(dir.File("Zarnel.cfg"));
    WriteBytes(dir.File("Zarnel.cfg/keep"), {1, 2, 3});
    RecordingMessageBox messages;
    CZarnelApp app(messages);
    app.startDirectory = dir.path();
    ExpectSaveFails(app, messages);
    EXPECT_EQ(ReadBytes(dir.File("Zarnel.cfg/keep")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SettingsFile, SaveKeepsASymbolicLinkAndThePermissions) {
    TempDir dir;
    fs::create_directory(dir.File("real"));
    WriteBytes(dir.File("real/zarnel.cfg"), Pattern(132));
    fs::permissions(dir.File("real/zarnel.cfg"), fs::perms(0640));
    fs::create_symlink("real/zarnel.cfg", dir.File("Zarnel.cfg"));

    RecordingMessageBox messages;
    CZarnelApp app(messages);
    app.startDirectory = dir.path();
    app.settings.rows = 42;
    ASSERT_TRUE(app.SaveSettings());

    EXPECT_TRUE(fs::is_symlink(dir.File("Zarnel.cfg")));
    EXPECT_EQ(ReadBytes(dir.File("real/zarnel.cfg")), ImageOf(app.settings));
    EXPECT_EQ(fs::status(dir.File("real/zarnel.cfg")).permissions() & fs::perms::all,
              fs::perms(0640));
}

}  // namespace
}  // namespace zarnel
