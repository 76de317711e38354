#include <gtest/gtest.h>

#include <string>

#include "serial/portmap.h"
#include "support/pseudoterminal.h"

namespace zarnel {
namespace {

// Only names are resolved here; nothing is opened.
TEST(PortMap, MappedUnmappedAndInvalidNames) {
    testing::PortMap map;
    map.Map("COM2", "/dev/pts/77");
    map.Map("COM4", "/nonexistent/device");  // dangling: still the user's choice

    EXPECT_EQ(ResolvePortPath("COM2"), map.folder() + "/COM2");
    EXPECT_EQ(ResolvePortPath("COM4"), map.folder() + "/COM4");
    EXPECT_EQ(ResolvePortPath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(ResolvePortPath("COM8"), "/dev/ttyS7");
    for (const char* invalid : {"", "COM", "COM0", "COM10", "com1", "LPT1", "COM:"}) {
        EXPECT_EQ(ResolvePortPath(invalid), "") << invalid;
    }
}

TEST(PortMap, FolderFollowsTheConfigurationHome) {
    testing::PortMap map;
    EXPECT_EQ(PortMapFolder(), map.folder());
}

}  // namespace
}  // namespace zarnel
