/*
 * Checks how a COM name becomes a path, which folder holds the user's links, and how a link there
 * is placed, borrowed and given back. Name tests resolve against a testing::PortMap, and the
 * folder rule is tried first on plain arguments and then on the real process environment. The link
 * and lease tests pass a temporary folder explicitly, so they do not depend on that environment. A
 * lease case sets up the entry, takes it, perhaps re-points it, restores it and reads what is
 * left.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "serial/portmap.h"
#include "support/pseudoterminal.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

// Only names are resolved here; nothing is opened.
TEST(PortMap, MappedUnmappedAndInvalidNames) {
    testing::PortMap map;
    map.Map("COM2", "/dev/pts/77");
    map.Map("COM4", "/nonexistent/device");  // dangling: still the user's choice

    // The result is the link's own path in the map folder, not its target, so /dev/pts/77 does not
    // show up here.
    EXPECT_EQ(ResolvePortPath("COM2"), map.folder() + "/COM2");
    EXPECT_EQ(ResolvePortPath("COM4"), map.folder() + "/COM4");
    // A name without a link falls back to the serial device one number lower: COM1 gives ttyS0 and
    // COM8 gives ttyS7.
    EXPECT_EQ(ResolvePortPath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(ResolvePortPath("COM8"), "/dev/ttyS7");
    // Accepted names are exactly COM1 to COM8 in upper case. ComNumber can use 0 for "no port"
    // because COM0 is itself refused.
    for (const char* invalid : {"", "COM", "COM0", "COM9", "COM10", "com1", "LPT1", "COM:"}) {
        EXPECT_EQ(ResolvePortPath(invalid), "") << invalid;
        EXPECT_EQ(ComNumber(invalid), 0) << invalid;
    }
}

TEST(PortMap, FolderFollowsTheConfigurationHome) {
    testing::PortMap map;
    EXPECT_EQ(PortMapFolder(), map.folder());
}

// One set of candidate homes, in the order they are tried, and the folder expected from them.
struct FolderCase {
    const char* name;
    const char* configHome;  // null: unset
    const char* home;
    const char* passwordHome;
    const char* folder;  // empty: refused
};

class PortMapFolderRule : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PortMapFolderRule, TakesTheFirstAbsoluteHome) {
    const FolderCase& c = GetParam();
    // The homes come in as arguments, so these cases need not alter the process's environment.
    const PortMapFolderResult result = PortMapFolderFor(c.configHome, c.home, c.passwordHome);
    EXPECT_EQ(result.folder, c.folder);
    // Folder and refusal exclude each other: a folder comes with an empty refusal, and an empty
    // folder must come with a reason.
    EXPECT_EQ(result.refusal.empty(), std::string(c.folder) != "") << result.refusal;
}

// A configuration home gets /zarnel/ports appended, while the other two homes get
// /.config/zarnel/ports. A relative or empty candidate is passed over, not joined to anything:
// "rel/cfg" with HOME "/h" gives /h/.config/zarnel/ports. The case names become test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Environments, PortMapFolderRule,
    ::testing::Values(
        FolderCase{"ConfigHome", "/c", "/h", "/p", "/c/zarnel/ports"},
        FolderCase{"Home", nullptr, "/h", "/p", "/h/.config/zarnel/ports"},
        FolderCase{"RelativeConfigHomeIgnored", "rel/cfg", "/h", "/p", "/h/.config/zarnel/ports"},
        FolderCase{"EmptyConfigHomeIgnored", "", "/h", "/p", "/h/.config/zarnel/ports"},
        FolderCase{"NoHomeUsesPasswordDatabase", nullptr, nullptr, "/p", "/p/.config/zarnel/ports"},
        FolderCase{"RelativeHomeUsesPasswordDatabase", "cfg", "home", "/p",
                   "/p/.config/zarnel/ports"},
        FolderCase{"EmptyHomeUsesPasswordDatabase", nullptr, "", "/p", "/p/.config/zarnel/ports"},
        FolderCase{"NothingAbsoluteIsRefused", "cfg", nullptr, "", ""},
        FolderCase{"RelativePasswordHomeIsRefused", nullptr, nullptr, "p", ""}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Sets or unsets an environment variable for a test's length.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the variable changes, because the pointer from getenv may
        // not survive setenv or unsetenv.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A copy would put the old value back a second time, at the end of its own life.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // An empty optional means the variable was unset, which is not the same as set to "", so
        // it is unset again.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Kept as a pointer, so the name must outlive this object; the tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

// With HOME unset the map is not looked for under the root's /.config.
TEST(PortMap, HomeUnsetUsesThePasswordDatabase) {
    // The relative path is passed over, and with HOME unset too, the password entry is the one
    // candidate left.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv home("HOME", nullptr);
    const passwd* entry = ::getpwuid(::getuid());
    // The account running the test may have no absolute home. Then no folder can be chosen, and
    // the lookup must give a reason instead of falling back to /dev/ttyS0.
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
        const PortPath port = LocatePort("COM1");
        EXPECT_EQ(port.path, "");
        EXPECT_NE(port.refusal, "");
        return;
    }
    EXPECT_EQ(PortMapFolder(), std::string(entry->pw_dir) + "/.config/zarnel/ports");
    EXPECT_EQ(LocatePort("COM1").refusal, "");
}

// The link is replaced whole, and the temporary name leaves nothing behind.
TEST(PortMapLink, PlacingReplacesTheEntryAndLeavesNoLitter) {
    testing::TempDir dir;
    // Neither a nor b exists yet, so the parents have to be created as well.
    const std::string folder = dir.path() + "/a/b/ports";
    ASSERT_TRUE(MakePortMapFolder(folder).ok());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: access for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(PlacePortMapLink(folder, "COM1", "/dev/one").ok());
    // The name is already taken here; a bare symlink() would fail with EEXIST.
    ASSERT_TRUE(PlacePortMapLink(folder, "COM1", "/dev/two").ok());
    std::string target;
    ASSERT_TRUE(ReadLinkTarget(folder + "/COM1", target).ok());
    EXPECT_EQ(target, "/dev/two");
    std::size_t entries = 0;
    // The iterator skips "." and "..", so one entry is the link itself and a leftover temporary
    // name would make two.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    const PortMapStatus notAFolder = MakePortMapFolder(folder + "/COM1");
    EXPECT_FALSE(notAFolder.ok());
    const PortMapStatus missing = ReadLinkTarget(folder + "/COM2", target);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_NE(missing.message.find(folder + "/COM2"), std::string::npos) << missing.message;
}

// What stands under COM3 before the lease is taken.
enum class Before { kNothing, kLink, kFile };

struct LeaseCase {
    const char* name;
    Before before;
    bool changedMeanwhile;  // someone else re-points the entry while held
    PortMapLease::Outcome outcome;
    const char* afterwards;  // the entry's link target at the end; "" for none
};

class PortMapLeaseTest : public ::testing::TestWithParam<LeaseCase> {};

TEST_P(PortMapLeaseTest, GivesThePreviousEntryBack) {
    const LeaseCase& c = GetParam();
    testing::TempDir dir;
    const std::string folder = dir.path();
    const std::string entry = folder + "/COM3";
    if (c.before == Before::kLink) {
        ASSERT_TRUE(PlacePortMapLink(folder, "COM3", "/dev/old").ok());
    }
    if (c.before == Before::kFile) {
        testing::WriteBytes(entry, {});
    }

    PortMapStatus status;
    // An empty optional means the entry was not taken, with the reason in status.
    std::optional<PortMapLease> lease = PortMapLease::Take(folder, "COM3", "/dev/pts/9", status);
    if (c.before == Before::kFile) {
        // The user's own file is neither taken nor touched.
        EXPECT_FALSE(lease);
        EXPECT_EQ(status.error, EEXIST);
        EXPECT_TRUE(std::filesystem::is_regular_file(entry));
        return;
    }
    ASSERT_TRUE(lease) << status.message;
    std::string target;
    ASSERT_TRUE(ReadLinkTarget(entry, target).ok());
    EXPECT_EQ(target, "/dev/pts/9");
    // Re-pointing the entry while it is held means Restore finds a target the lease did not put
    // there.
    if (c.changedMeanwhile) {
        ASSERT_TRUE(PlacePortMapLink(folder, "COM3", "/dev/theirs").ok());
    }

    PortMapLease::Outcome outcome{};
    ASSERT_TRUE(lease->Restore(outcome).ok());
    EXPECT_EQ(outcome, c.outcome);
    // Still holds /dev/pts/9 from the read above. Once the entry is removed there is no link to
    // read, and the old text must not reach the comparison.
    target.clear();
    (void)ReadLinkTarget(entry, target);
    EXPECT_EQ(target, c.afterwards);

    // A second give-back (the destructor's) changes nothing.
    ASSERT_TRUE(PlacePortMapLink(folder, "COM3", "/dev/later").ok());
    // Runs the destructor while the entry has a new target, so another removal or restore would
    // show in the next read.
    lease.reset();
    ASSERT_TRUE(ReadLinkTarget(entry, target).ok());
    EXPECT_EQ(target, "/dev/later");
}

// In LinkIsRestored the entry goes /dev/old, /dev/pts/9, /dev/old. In ChangedMeanwhileIsLeftAlone
// it goes /dev/old, /dev/pts/9, /dev/theirs and stays there: the newer choice wins over the saved
// one.
INSTANTIATE_TEST_SUITE_P(
    Entries, PortMapLeaseTest,
    ::testing::Values(LeaseCase{"NoEntryIsRemovedAgain", Before::kNothing, false,
                                PortMapLease::Outcome::kRemoved, ""},
                      LeaseCase{"LinkIsRestored", Before::kLink, false,
                                PortMapLease::Outcome::kRestored, "/dev/old"},
                      LeaseCase{"ChangedMeanwhileIsLeftAlone", Before::kLink, true,
                                PortMapLease::Outcome::kLeftAlone, "/dev/theirs"},
                      LeaseCase{"UserFileIsNotTaken", Before::kFile, false,
                                PortMapLease::Outcome::kLeftAlone, ""}),
    [](const ::testing::TestParamInfo<LeaseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarnel
