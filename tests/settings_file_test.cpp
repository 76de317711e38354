/*
 * Exercises how CZarnelApp loads its settings record from Zarnel.cfg in startDirectory and saves
 * it back, above all when the file is missing, cut short, unreadable, a link or not a regular
 * file. The tests build real files in a TempDir, point the app at it, then check the return
 * values, the warnings gathered by RecordingMessageBox and what is left on disk. Contents are
 * compared as the 132-byte image that Encode gives. Checks that need a process-wide limit or
 * another user run in a forked child, which answers through its exit code.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Gives byte i the value (i * 37 + 11) mod 256: 11, 48, 85 and so on, with i = 7 wrapping from 270
// to 14. As 37 is odd, no value repeats within 256 bytes, so a shifted or cut record can't compare
// equal. A shorter pattern is a prefix of a longer one.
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
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    std::optional<std::vector<std::uint8_t>> file;  // none: no file at all
    bool warned;
    std::vector<std::uint8_t> loaded;  // the record's image after loading
};

// A missing file and an empty one both end in the defaults, but only the missing one warns. A
// short file overwrites just the bytes it has: {3, 0, 0, 0} changes the first field and leaves the
// other 128 bytes at their defaults. Bytes past 132 are ignored.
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
    // An empty optional writes no file, while an empty vector writes a file of zero bytes; the two
    // cases expect different results.
    if (c.file) {
        WriteBytes(file, *c.file);
    }
    RecordingMessageBox messages;
    CZarnelApp app(messages);
    app.startDirectory = dir.path();

    EXPECT_EQ(app.LoadSettings(), !c.warned);
    // Must be an ASSERT, because the checks below index messages[0].
    ASSERT_EQ(messages.messages.size(), c.warned ? 1u : 0u);
    if (c.warned) {
        EXPECT_EQ(messages.messages[0].icon, MessageBox::Icon::Warning);
        EXPECT_EQ(messages.messages[0].text, "Configuration file not found !");
        EXPECT_EQ(messages.messages[0].caption, "Zarnel initialization");
    }
    EXPECT_EQ(ImageOf(app.settings), c.loaded);

    EXPECT_TRUE(app.SaveSettings());
    // The saved file is exactly the record, whatever was there before: the 200-byte file shrinks
    // to 132 bytes, the 4-byte one grows to 132, and the missing one is created.
    EXPECT_EQ(ReadBytes(file), c.loaded);
    // Still the count from the load, so the save added no message of its own.
    EXPECT_EQ(messages.messages.size(), c.warned ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsLoadTest, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return info.param.name; });

TEST(SettingsFile, StartDirectoryIsUsedAfterTheCurrentDirectoryChanged) {
    TempDir start;
    TempDir elsewhere;
    WriteBytes(start.File("Zarnel.cfg"), {5, 0, 0, 0});
    // The current directory belongs to the whole process, so a change made here would reach later
    // tests. Declared after both TempDirs, the guard is destroyed before them.
    testing::CurrentDirectoryGuard guard;
    fs::current_path(start.path());

    RecordingMessageBox messages;
    CZarnelApp app(messages);
    // Has to run while the current directory is still the start folder, since the load and the
    // save below both depend on the path it records.
    app.CaptureStartDirectory();
    ASSERT_TRUE(app.LoadSettings());
    EXPECT_EQ(app.settings.portIndex, 5);

    // A file dialog, say, changes the current directory while the program runs.
    fs::current_path(elsewhere.path());
    app.settings.portIndex = 6;
    ASSERT_TRUE(app.SaveSettings());

    // A save that used the bare file name would have put the file here.
    EXPECT_FALSE(fs::exists(elsewhere.File("Zarnel.cfg")));
    const auto saved = ReadBytes(start.File("Zarnel.cfg"));
    ASSERT_EQ(saved.size(), 132u);
    EXPECT_EQ(saved[0], 6);
    EXPECT_TRUE(messages.messages.empty());
}

// Failures must show the warning and leave the previous file as it was.
void ExpectSaveFails(CZarnelApp& app, RecordingMessageBox& messages) {
    // Expects exactly one message in total, so the caller must pass a box that is empty. A failed
    // ASSERT leaves only this helper; the calling test goes on.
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
        // Writing past offset 64 raises SIGXFSZ, which by default would kill the child. With the
        // signal ignored the write fails with an error instead, and SaveSettings gets to handle
        // it. Both settings end with the child, so the parent keeps its own.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RecordingMessageBox messages;
        CZarnelApp app(messages);
        app.startDirectory = dir.path();
        app.settings.portIndex = 7;
        const bool saved = app.SaveSettings();
        // A failed expectation in the child would not reach the parent's results, so the outcome
        // is folded into the exit code. Leaving through _exit also skips destructors, which keeps
        // the child's copy of dir from removing the folder the parent still inspects.
        const bool warned = messages.messages.size() == 1 &&
                            messages.messages[0].text == "Can not save onfiguration !";
        ::_exit(!saved && warned ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, in which case WEXITSTATUS would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not report its failure";

    EXPECT_EQ(ReadBytes(dir.File("Zarnel.cfg")), previous);
    // Counts the folder's entries; the one allowed is Zarnel.cfg itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "a partial temporary file was left behind";
}

TEST(SettingsFile, SaveIntoAVanishedStartDirectoryWarns) {
    RecordingMessageBox messages;
    CZarnelApp app(messages);
    {
        // Destroyed at the end of this block, so startDirectory is left naming a folder that no
        // longer exists when the save runs.
        TempDir dir;
        app.startDirectory = dir.path();
    }
    ExpectSaveFails(app, messages);
}

TEST(SettingsFile, SaveOverADirectoryWarnsAndLeavesItAlone) {
    TempDir dir;
    fs::create_directory(dir.File("Zarnel.cfg"));
    // Makes the directory non-empty, so that clearing or replacing it would show in the check of
    // these bytes.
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
    // A mode unlike the 0644 a new file gets under the common umask 022, so a save that replaces
    // the file without carrying its mode over is noticed.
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

// Zarnel.cfg as a link whose end does not exist yet: the save creates the
// end where its folder exists and otherwise fails; either way every link
// stays a link.
struct LinkToNothingCase {
    std::string name;
    // Created in this order. A target starting with "@" is absolute: the mark is replaced by the
    // temporary folder's path, known only at run time.
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string savedAt;                                     // empty: the save fails
    // GoogleTest finds this by argument-dependent lookup and prints the case by its name.
    friend void PrintTo(const LinkToNothingCase& c, std::ostream* os) { *os << c.name; }
};

// A relative target counts from the folder of the link that holds it. In RelativeToTheLinksFolder,
// Zarnel.cfg leads to real/mid, whose target zarnel.cfg therefore means real/zarnel.cfg and not a
// file beside Zarnel.cfg. Loop has no end to create, so its save must fail, like the one into a
// missing folder.
std::vector<LinkToNothingCase> LinkToNothingCases() {
    return {
        {"Relative", {{"Zarnel.cfg", "real/zarnel.cfg"}}, "real/zarnel.cfg"},
        {"Absolute", {{"Zarnel.cfg", "@/real/zarnel.cfg"}}, "real/zarnel.cfg"},
        {"Chain", {{"Zarnel.cfg", "mid"}, {"mid", "real/zarnel.cfg"}}, "real/zarnel.cfg"},
        {"RelativeToTheLinksFolder",
         {{"Zarnel.cfg", "real/mid"}, {"real/mid", "zarnel.cfg"}},
         "real/zarnel.cfg"},
        {"IntoAMissingFolder", {{"Zarnel.cfg", "gone/zarnel.cfg"}}, ""},
        {"Loop", {{"Zarnel.cfg", "mid"}, {"mid", "Zarnel.cfg"}}, ""},
    };
}

class LinkToNothingTest : public ::testing::TestWithParam<LinkToNothingCase> {};

TEST_P(LinkToNothingTest, SaveWritesTheLinksEndOrFailsAndKeepsTheLinks) {
    const LinkToNothingCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir.File("real"));
    for (const auto& [name, target] : c.links) {
        const std::string to = target.starts_with("@") ? dir.path() + target.substr(1) : target;
        fs::create_symlink(to, dir.File(name));
    }

    RecordingMessageBox messages;
    CZarnelApp app(messages);
    app.startDirectory = dir.path();
    app.settings.rows = 42;
    if (c.savedAt.empty()) {
        ExpectSaveFails(app, messages);
        // Neither a settings file nor a temporary one may remain, and the missing folder must not
        // be created to make the save succeed.
        EXPECT_TRUE(fs::is_empty(dir.File("real")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("gone"))));
    } else {
        ASSERT_TRUE(app.SaveSettings());
        EXPECT_TRUE(messages.messages.empty());
        // symlink_status does not follow links, so this proves that the end itself is a regular
        // file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File(c.savedAt))));
        EXPECT_EQ(ReadBytes(dir.File(c.savedAt)), ImageOf(app.settings));
    }
    for (const auto& [name, target] : c.links) {
        EXPECT_TRUE(fs::is_symlink(dir.File(name))) << name << " is no longer a link";
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkToNothingTest, ::testing::ValuesIn(LinkToNothingCases()),
                         [](const auto& info) { return info.param.name; });

// Something other than a regular file as Zarnel.cfg, or at the end of the
// link Zarnel.cfg is: the load says it cannot be read at once (a FIFO must
// not block it), and no save replaces it.
struct NotRegularCase {
    std::string name;
    // The test is skipped for such a case unless it runs as root.
    bool needsRoot;  // mknod of a device node
    std::function<void(const std::string& target)> make;
    fs::file_type type;
    bool throughLink;
    // Follows the first line of the load's warning, after a line break.
    std::string reason;
};

// The makers return void because ASSERT_EQ may only be used in functions that do.
std::vector<NotRegularCase> NotRegularCases() {
    const auto fifo = [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); };
    // The numbers of /dev/null: harmless even were it opened.
    const auto device = [](const std::string& p) {
        ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    };
    const auto directory = [](const std::string& p) { fs::create_directory(p); };
    return {
        {"Fifo", false, fifo, fs::file_type::fifo, false, "not a regular file"},
        {"LinkToFifo", false, fifo, fs::file_type::fifo, true, "not a regular file"},
        {"Directory", false, directory, fs::file_type::directory, false, "Is a directory"},
        {"LinkToDirectory", false, directory, fs::file_type::directory, true, "Is a directory"},
        {"LinkToDeviceNode", true, device, fs::file_type::character, true, "not a regular file"},
    };
}

class NotRegularFileTest : public ::testing::TestWithParam<NotRegularCase> {};

TEST_P(NotRegularFileTest, LoadSaysSoAndSaveLeavesItAlone) {
    const NotRegularCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "mknod needs root";
    }
    TempDir dir;
    const std::string target = c.throughLink ? dir.File("elsewhere") : dir.File("Zarnel.cfg");
    c.make(target);
    if (c.throughLink) {
        fs::create_symlink("elsewhere", dir.File("Zarnel.cfg"));
    }
    ::alarm(10);  // a blocked open ends the test instead of hanging it

    {
        // A save alone, as when the file was replaced while the program ran.
        RecordingMessageBox messages;
        CZarnelApp app(messages);
        app.startDirectory = dir.path();
        // No load came first here, so even untouched defaults must give the warning.
        ExpectSaveFails(app, messages);
    }
    RecordingMessageBox messages;
    CZarnelApp app(messages);
    app.startDirectory = dir.path();
    EXPECT_FALSE(app.LoadSettings());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].icon, MessageBox::Icon::Warning);
    EXPECT_EQ(messages.messages[0].text, "Configuration file can not be read !\n" + c.reason);
    EXPECT_EQ(messages.messages[0].caption, "Zarnel initialization");
    EXPECT_EQ(ImageOf(app.settings), DefaultImage());
    // ExpectSaveFails counts from zero, so the load's warning has to go first.
    messages.messages.clear();
    // After a load that could not read the file, unchanged defaults are skipped without a message,
    // as UnreadableFileIsReportedAndNeverReplaced checks. A changed field makes the save warn.
    app.settings.rows = 3;
    ExpectSaveFails(app, messages);
    ::alarm(0);

    // Looks at the target without following links: it must still be the FIFO, directory or device
    // that was made.
    EXPECT_EQ(fs::symlink_status(target).type(), c.type);
    EXPECT_EQ(fs::is_symlink(dir.File("Zarnel.cfg")), c.throughLink);
    const auto entries =
        std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    // Through a link there are two entries, the link and its target; otherwise only Zarnel.cfg.
    EXPECT_EQ(entries, c.throughLink ? 2 : 1) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Targets, NotRegularFileTest, ::testing::ValuesIn(NotRegularCases()),
                         [](const auto& info) { return info.param.name; });

// A file of mode 000: the load reports the system's reason, and the user's
// file survives the exit even where the folder would let a rename replace
// it. Run as an unprivileged user (root reads any file): in a child that
// gives up root when the test runs as root.
TEST(SettingsFile, UnreadableFileIsReportedAndNeverReplaced) {
    TempDir dir;
    const auto previous = Pattern(132);
    const std::string file = dir.File("Zarnel.cfg");
    WriteBytes(file, previous);
    fs::permissions(file, fs::perms::none);
    // Lets the unprivileged child enter the folder. Renaming over a file needs write permission on
    // the folder, not on the file, so the system would allow the replacement and the app itself
    // must refrain.
    fs::permissions(dir.path(), fs::perms::all);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The group goes first, because a process that has given up root may no longer change it.
        // Exit code 2 keeps a failure here apart from a failed check, which gives 1.
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(2);
        }
        RecordingMessageBox messages;
        CZarnelApp app(messages);
        app.startDirectory = dir.path();
        const bool loaded = app.LoadSettings();
        const bool told = messages.messages.size() == 1 &&
                          messages.messages[0].text ==
                              "Configuration file can not be read !\nPermission denied" &&
                          messages.messages[0].caption == "Zarnel initialization";
        const bool defaults = ImageOf(app.settings) == DefaultImage();
        // Unchanged defaults go unsaved without a word.
        const bool quietSkip = !app.SaveSettings() && messages.messages.size() == 1;
        app.settings.columns = 2;
        const bool warnedSkip = !app.SaveSettings() && messages.messages.size() == 2 &&
                                messages.messages[1].text == "Can not save onfiguration !";
        ::_exit(!loaded && told && defaults && quietSkip && warnedSkip ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not give up root";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the load or the save misbehaved";

    // Mode 000 would keep the parent from reading the file too when it is not root.
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(ReadBytes(file), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// What a save killed half-way leaves: removed at the next start when its
// process is gone, and only then.
TEST(SettingsFile, StartRemovesWhatKilledSavesLeft) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        ::_exit(0);
    }
    // Reaping the child matters: until then its process ID stays in use as a zombie, and its
    // leftovers could pass for those of a running save.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    // The parent of the test process is another process that is still running, so files bearing
    // its ID must be kept.
    const std::string alive = std::to_string(::getppid());

    TempDir dir;
    fs::create_directory(dir.File("real"));
    WriteBytes(dir.File("real/zarnel.cfg"), Pattern(132));
    fs::create_symlink("real/zarnel.cfg", dir.File("Zarnel.cfg"));
    // Only names of the form target.new-ID-number qualify, beside the file the link leads to and
    // with the ID of a dead process. If that ID were 4321, real/zarnel.cfg.new-4321-17 would go,
    // while the same name ending in -0x, lacking the number or lacking the ID would stay.
    const struct {
        std::string name;
        bool removed;
    } leftovers[] = {
        {"real/zarnel.cfg.new-" + dead + "-0", true},  // beside the link's target
        {"real/zarnel.cfg.new-" + dead + "-17", true},
        {"Zarnel.cfg.new-" + dead + "-0", false},        // not where saves go
        {"real/zarnel.cfg.new-" + alive + "-0", false},  // another save in progress
        {"real/zarnel.cfg.new-" + dead + "-0x", false},
        {"real/zarnel.cfg.new-" + dead, false},
        {"real/zarnel.cfg.new--0", false},
    };
    for (const auto& leftover : leftovers) {
        WriteBytes(dir.File(leftover.name), {1});
    }
    // The name fits the pattern and the process is dead, yet it must survive because it is not a
    // regular file.
    ASSERT_EQ(::mkfifo(dir.File("real/zarnel.cfg.new-" + dead + "-1").c_str(), 0666), 0);

    RecordingMessageBox messages;
    CZarnelApp app(messages);
    app.startDirectory = dir.path();
    // The cleanup happens within the load; nothing else is called on the app.
    ASSERT_TRUE(app.LoadSettings());
    for (const auto& leftover : leftovers) {
        EXPECT_EQ(fs::exists(dir.File(leftover.name)), !leftover.removed) << leftover.name;
    }
    EXPECT_TRUE(fs::is_fifo(dir.File("real/zarnel.cfg.new-" + dead + "-1")));
}

}  // namespace
}  // namespace zarnel
