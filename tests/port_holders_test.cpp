// Finding other programs that hold the port: a fake process table (links
// and command names laid out as the kernel shows them) and a real child
// process holding a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "serial/portholders.h"
#include "support/holdingprocess.h"
#include "support/pseudoterminal.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

namespace fs = std::filesystem;
using testing::PseudoTerminal;
using testing::TempDir;

// Lays out <root>/<pid>/fd/<n> links and <root>/<pid>/comm.
class FakeProc {
  public:
    void Process(const std::string& pid, const std::string& name,
                 const std::vector<std::string>& targets) {
        const std::string folder = dir.File(pid);
        fs::create_directories(folder + "/fd");
        if (!name.empty()) {
            testing::WriteBytes(folder + "/comm", Bytes(name + "\n"));
        }
        for (std::size_t i = 0; i < targets.size(); ++i) {
            fs::create_symlink(targets[i], folder + "/fd/" + std::to_string(i));
        }
    }
    // The kernel's fdinfo of descriptor n: what it says of a
    // pseudo-terminal's master side.
    void FdInfo(const std::string& pid, int n, const std::string& text) {
        fs::create_directories(dir.File(pid + "/fdinfo"));
        testing::WriteBytes(dir.File(pid + "/fdinfo/" + std::to_string(n)), Bytes(text));
    }
    static std::vector<std::uint8_t> Bytes(const std::string& text) {
        return {text.begin(), text.end()};
    }
    const std::string& root() const { return dir.path(); }

    TempDir dir;
};

std::vector<int> Pids(const std::vector<PortHolder>& holders) {
    std::vector<int> pids;
    for (const PortHolder& holder : holders) {
        pids.push_back(holder.pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

TEST(PortHolders, FindsTheProcessesThatHoldTheDeviceInAFakeTable) {
    PseudoTerminal port;
    PseudoTerminal other;
    const std::uint64_t device = CharacterDeviceAt(port.slavePath());
    ASSERT_NE(device, 0u);

    FakeProc proc;
    proc.Process("1234", "ModemManager", {"/dev/null", "socket:[4711]", port.slavePath()});
    proc.Process("77", "cat", {"pipe:[12]", port.slavePath()});
    proc.Process("88", "minicom", {other.slavePath(), "/dev/null"});  // another device
    proc.Process("99", "", {"/dev/nonexistent", "anon_inode:[eventfd]"});
    proc.Process("500", "zarnel", {port.slavePath()});   // the caller itself
    proc.Process("self", "zarnel", {port.slavePath()});  // not a pid
    fs::create_directories(proc.dir.File("600"));        // no fd folder to read

    const std::vector<PortHolder> holders = FindPortHolders(device, proc.root(), 500);
    EXPECT_EQ(Pids(holders), (std::vector<int>{77, 1234}));
    for (const PortHolder& holder : holders) {
        EXPECT_EQ(holder.name, holder.pid == 1234 ? "ModemManager" : "cat");
    }
    EXPECT_TRUE(FindPortHolders(0, proc.root(), 500).empty());
    EXPECT_TRUE(FindPortHolders(device, proc.dir.File("missing"), 500).empty());
}

TEST(PortHolders, FindsAChildProcessHoldingThePseudoTerminal) {
    PseudoTerminal port;
    testing::HoldingProcess holder(port.slavePath());
    ASSERT_TRUE(holder.Ready());
    // This process holds the pair too (the fixture's slave), but is not news.
    const std::vector<PortHolder> holders =
        FindPortHolders(CharacterDeviceAt(port.slavePath()), "/proc", static_cast<int>(::getpid()));
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, holder.pid());
    EXPECT_EQ(holders[0].name, "sleep");
}

// The slave's index, the N of /dev/pts/N.
std::string PtyIndex(const PseudoTerminal& pty) {
    return pty.slavePath().substr(pty.slavePath().rfind('/') + 1);
}

// The program that made the pseudo-terminal (socat, the simulated device)
// holds its master side, and often the slave as well; it is the device's
// end of the line, not a second user of the port. A master of another pair
// excuses nothing.
TEST(PortHolders, TheMakerOfThePseudoTerminalIsNoHolder) {
    PseudoTerminal port;
    PseudoTerminal other;
    const std::uint64_t device = CharacterDeviceAt(port.slavePath());
    ASSERT_NE(device, 0u);
    const std::string fdinfo = "pos:\t0\nflags:\t02\nmnt_id:\t24\nino:\t90\ntty-index:\t";

    FakeProc proc;
    proc.Process("10", "socat", {"/dev/ptmx", port.slavePath()});
    proc.FdInfo("10", 0, fdinfo + PtyIndex(port) + "\n");
    proc.Process("11", "zarnel-sim", {port.slavePath(), "/dev/pts/ptmx"});
    proc.FdInfo("11", 1, fdinfo + PtyIndex(port) + "\n");
    proc.Process("20", "socat", {"/dev/ptmx", port.slavePath()});  // another pair's master
    proc.FdInfo("20", 0, fdinfo + PtyIndex(other) + "\n");
    proc.Process("21", "screen", {"/dev/ptmx", port.slavePath()});  // no fdinfo to read
    proc.Process("22", "script", {"/dev/ptmx", port.slavePath()});  // an fdinfo without the index
    proc.FdInfo("22", 0, "pos:\t0\nflags:\t02\n");
    EXPECT_EQ(Pids(FindPortHolders(device, proc.root(), 500)), (std::vector<int>{20, 21, 22}));

    // For a device that is no pseudo-terminal's slave, a master means nothing.
    EXPECT_EQ(Pids(FindPortHolders(CharacterDeviceAt("/dev/null"), proc.root(), 500)),
              std::vector<int>{});

    // This process made the pair and holds both sides: seen from another
    // process, it is not a holder either.
    EXPECT_TRUE(FindPortHolders(device, "/proc", 0).empty());
}

// Between periodic scans the gate says whether another program opened or
// closed the device; without news it still asks for a scan now and then.
TEST(PortHolders, GateOpensOnAnOpenOrCloseOfTheDevice) {
    PseudoTerminal port;
    HolderScanGate gate;
    gate.Watch(port.slavePath());
    EXPECT_FALSE(gate.ScanDue()) << "nothing happened";
    {
        testing::HoldingProcess holder(port.slavePath());
        ASSERT_TRUE(holder.Ready());
        EXPECT_TRUE(gate.ScanDue()) << "another program opened the device";
        EXPECT_FALSE(gate.ScanDue());
    }
    EXPECT_TRUE(gate.ScanDue()) << "it went";
    int quiet = 0;
    while (!gate.ScanDue()) {
        ++quiet;
    }
    EXPECT_EQ(quiet, HolderScanGate::kFullScanEvery - 1);
    gate.Stop();
    EXPECT_TRUE(gate.ScanDue()) << "without a watch every check scans";
}

TEST(PortHolders, TextNamesEveryHolder) {
    struct Case {
        std::vector<PortHolder> holders;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{{1234, "ModemManager"}}, "COM1 is also open in PID 1234 (ModemManager)"},
        {{{1234, "ModemManager"}, {77, ""}},
         "COM1 is also open in PID 1234 (ModemManager), PID 77"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortHoldersText("COM1", c.holders), c.text);
    }
}

}  // namespace
}  // namespace zarnel
