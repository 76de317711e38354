/*
 * Checks which serial devices a scan lists, in what order and under what names, and how a COM name
 * is tied to a device by a symbolic link. The scan takes its two root folders as an argument, so
 * the tests hand it a tree built in a temporary folder and the result does not depend on the
 * machine. The port map functions are given no folder, yet their links appear in the PortMap
 * object's folder, so that object is created before the first call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "serial/devicescan.h"
#include "support/pseudoterminal.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

namespace fs = std::filesystem;

// A /dev and /sys of our own: two USB adapters (one with a by-id name),
// a modem, and four ttyS ports of which one has a UART.
class FakeDeviceTree {
  public:
    FakeDeviceTree() {
        roots.dev = dir.File("dev");
        roots.sys = dir.File("sys");
        // This also creates the dev folder itself, which the files written next need.
        fs::create_directories(roots.dev + "/serial/by-id");
        // Empty plain files are enough, since the scan is expected to list them by name. The
        // entries tty0 and null are there to be left out.
        for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS1",
                                 "ttyS2", "ttyS3", "tty0", "null"}) {
            testing::WriteBytes(roots.dev + "/" + name, {});
        }
        // The target is relative to the link's own folder: two levels up from serial/by-id is dev,
        // where ttyUSB1 lies.
        fs::create_symlink("../../ttyUSB1",
                           roots.dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
        for (const auto& [name, type] :
             {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "0"}, {"ttyS3", "0"}}) {
            fs::create_directories(roots.sys + "/class/tty/" + name);
            testing::WriteBytes(roots.sys + "/class/tty/" + name + "/type",
                                {static_cast<std::uint8_t>(type[0]), '\n'});
        }
    }

    testing::TempDir dir;
    DeviceRoots roots;
};

TEST(DeviceScan, StableNamesFirstThenAdaptersThenRealUarts) {
    FakeDeviceTree tree;
    const std::vector<SerialDevice> devices = ScanSerialDevices(tree.roots);
    std::vector<std::string> paths;
    for (const auto& d : devices) {
        // The temporary root is cut off, leaving for example "/ttyUSB0".
        paths.push_back(d.path.substr(tree.roots.dev.size()));
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0",
                                        "/ttyUSB0", "/ttyUSB10", "/ttyACM0", "/ttyS0"}))
        << "ttyUSB1 is listed by its stable name; ttyS1..3 have no UART";
    // The text comes from the link's name without "usb-" and "-if00-port0", with underscores as
    // spaces and the target's name in brackets.
    EXPECT_EQ(devices[0].description, "FTDI FT232R USB UART A1B2C3 (ttyUSB1)");
}

TEST(DeviceScan, NothingPresentGivesAnEmptyList) {
    testing::TempDir dir;
    // Neither folder has been created, so missing roots have to give an empty list and not an
    // error.
    EXPECT_TRUE(ScanSerialDevices({dir.File("dev"), dir.File("sys")}).empty());
}

TEST(PortMapEntry, WrittenForACharacterDeviceAndRefusedOtherwise) {
    testing::PortMap map;
    testing::PseudoTerminal pty;
    testing::TempDir dir;

    EXPECT_EQ(WritePortMapEntry("COM3", pty.slavePath()), 0);
    EXPECT_EQ(fs::read_symlink(map.folder() + "/COM3"), pty.slavePath());
    PortMapping mapping = DescribePortMapping("COM3");
    EXPECT_TRUE(mapping.mapped);
    EXPECT_TRUE(mapping.present);
    EXPECT_EQ(mapping.device, pty.slavePath());

    // Replacing an entry keeps no leftovers.
    EXPECT_EQ(WritePortMapEntry("COM3", "/dev/null"), 0);
    EXPECT_EQ(fs::read_symlink(map.folder() + "/COM3"), "/dev/null");
    EXPECT_EQ(std::distance(fs::directory_iterator(map.folder()), fs::directory_iterator()), 1);

    // Refusals come back as errno values: ENOTTY for a file or folder, ENOENT for a missing path,
    // EINVAL for a bad port name even with a good device.
    testing::WriteBytes(dir.File("plain"), {1});
    EXPECT_EQ(WritePortMapEntry("COM3", dir.File("plain")), ENOTTY);
    EXPECT_EQ(WritePortMapEntry("COM3", dir.path()), ENOTTY);
    EXPECT_EQ(WritePortMapEntry("COM3", "/nonexistent/tty"), ENOENT);
    EXPECT_EQ(WritePortMapEntry("LPT1", pty.slavePath()), EINVAL);
    EXPECT_EQ(fs::read_symlink(map.folder() + "/COM3"), "/dev/null") << "a refusal changes nothing";

    // Without an entry the port falls back to the ttyS number one lower, so COM5 gives ttyS4.
    mapping = DescribePortMapping("COM5");
    EXPECT_FALSE(mapping.mapped);
    EXPECT_EQ(mapping.device, "/dev/ttyS4");
}

}  // namespace
}  // namespace zarnel
