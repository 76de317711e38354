/*
 * Tests the text form of the settings record in process and through the command-line tool. In
 * process, cfg::SetField takes a name and a value and returns an empty string or the reason for
 * refusing, and cfg::ShowFields gives the lines back. RunTool starts the program through a shell,
 * and its tests judge exit status, output and the files left behind. Both levels compare encoded
 * bytes, so a field that reads back well but is stored wrongly still fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cfg/settingsfields.h"
#include "core/formats.h"
#include "core/monitorsettings.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

// Feeds "name=value" lines back through SetField into default settings.
MonitorSettings FromShown(const std::string& shown) {
    MonitorSettings settings;
    std::istringstream lines(shown);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first '=' splits, so a value may hold more of them. With none, npos + 1 wraps
        // to 0 and both parts are the whole line, so substr does not throw after the failed check.
        const auto eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        const std::string problem =
            cfg::SetField(settings, line.substr(0, eq), line.substr(eq + 1));
        EXPECT_EQ(problem, "") << line;
    }
    return settings;
}

// What is shown is taken back to the very same record: every field, in and
// out of its list's range, for random records. The face name is carried up
// to its terminator, so the samples hold a terminated one.
TEST(ZarnelCfgFields, ShownFieldsWriteTheSameRecordBack) {
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        MonitorSettings::Image image{};
        for (auto& byte : image) {
            byte = static_cast<std::uint8_t>(random());
        }
        if (round % 2 == 0) {  // small numbers: the list names get shown
            // Each offset starts a four-byte little-endian number, cut here to 0 to 5. Fully
            // random bytes would hardly ever land that low; the odd rounds keep them for the
            // out-of-range side.
            for (std::size_t offset : {0u, 124u, 128u}) {
                image[offset] = static_cast<std::uint8_t>(random() % 6);
                image[offset + 1] = image[offset + 2] = image[offset + 3] = 0;
            }
        }
        // At most 31 letters, so the 32-byte field ends in a zero. All bytes after the name are
        // cleared as well: the text form drops them, and leftovers would break the comparison.
        const std::size_t faceLength = random() % 32;
        for (std::size_t i = 0; i < 32; ++i) {
            image[40 + 28 + i] =
                i < faceLength ? static_cast<std::uint8_t>('A' + random() % 26) : 0;
        }
        MonitorSettings original;
        original.Decode(image);
        const std::string shown = cfg::ShowFields(original);
        ASSERT_EQ(FromShown(shown).Encode(), image) << shown;
    }
}

TEST(ZarnelCfgFields, NamesAndShortNamesSetTheirField) {
    MonitorSettings s;
    EXPECT_EQ(cfg::SetField(s, "format", "BIN"), "");
    EXPECT_EQ(s.formatIndex, kFormatBinary);
    EXPECT_EQ(cfg::SetField(s, "formatIndex", "ASCII"), "");
    EXPECT_EQ(s.formatIndex, kFormatText);
    EXPECT_EQ(cfg::SetField(s, "format", "FLOAT"), "");
    EXPECT_EQ(s.formatIndex, kFormatFloat);
    // Hex gives the 32-bit pattern, so eight F digits read back as -1 in this signed field.
    EXPECT_EQ(cfg::SetField(s, "format", "0xFFFFFFFF"), "");
    EXPECT_EQ(s.formatIndex, -1);
    EXPECT_EQ(cfg::SetField(s, "port", "COM8"), "");
    EXPECT_EQ(s.portIndex, 7);
    EXPECT_EQ(cfg::SetField(s, "portIndex", "-3"), "");
    EXPECT_EQ(s.portIndex, -3);
    EXPECT_EQ(cfg::SetField(s, "backColor", "0x123456"), "");
    EXPECT_EQ(s.backColor, 0x123456u);
    EXPECT_EQ(cfg::SetField(s, "lfHeight", "-13"), "");
    EXPECT_EQ(s.font.lfHeight(), -13);
    EXPECT_EQ(cfg::SetField(s, "lfItalic", "255"), "");
    EXPECT_EQ(s.font.lfItalic(), 255);
    EXPECT_EQ(cfg::SetField(s, "lfFaceName", "Courier New"), "");
    EXPECT_EQ(s.font.lfFaceName(), "Courier New");
}

TEST(ZarnelCfgFields, RefusesWhatTheFieldCannotHoldAndKeepsTheRecord) {
    // The numbers sit just past each limit: 2147483648 is one above the largest 32-bit signed
    // value, 256 one above a byte. Names must match in case, and the face name's 34 characters
    // exceed the 31 that fit before the terminator.
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"nosuchfield", "1"},
        {"columns", "abc"},
        {"columns", ""},
        {"columns", "2147483648"},
        {"columns", "-2147483649"},
        {"columns", "0x100000000"},
        {"columns", "0x"},
        {"columns", "1 "},
        {"lfItalic", "256"},
        {"lfItalic", "-1"},
        {"lfItalic", "0x1"},
        {"port", "COM9"},
        {"port", "com1"},
        {"format", "OCT"},
        {"format", "hex"},
        {"backColor", "-1"},
        {"backColor", "4294967296"},
        {"lfFaceName", "0123456789012345678901234567890123"},
    };
    for (const auto& c : cases) {
        MonitorSettings s;
        const MonitorSettings::Image before = s.Encode();
        EXPECT_NE(cfg::SetField(s, c.name, c.value), "") << c.name << "=" << c.value;
        EXPECT_EQ(s.Encode(), before) << c.name << "=" << c.value;
    }
}

// The tool itself, as scripts run it.
struct ToolRun {
    // Stays -1 if the pipe can't be opened or the shell does not exit normally.
    int exitCode;
    std::string output;  // stdout and stderr together
};

ToolRun RunTool(const std::string& arguments) {
    const std::string command = std::string(ZARNEL_CFG_PATH) + " " + arguments + " 2>&1";
    ToolRun run{-1, {}};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t n = 0;
    // Reads to the end of the output before pclose, since closing early could end the tool with
    // SIGPIPE and spoil its status.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The demonstration's settings come out byte for byte as the script that
// wrote the record by hand made them.
TEST(ZarnelCfgTool, WritesTheDemonstrationFileAndShowsIt) {
    testing::TempDir dir;
    const std::string file = dir.File("Zarnel.cfg");
    const ToolRun written = RunTool("write " + file + " lfHeight=18 columns=16 rows=16 format=HEX");
    ASSERT_EQ(written.exitCode, 0) << written.output;
    // Bytes 4, 8 and 108 to 110 are set by no argument, so the tool must supply them itself.
    // Numbers are little-endian: 18 fills only byte 40.
    std::vector<std::uint8_t> expected(132, 0);
    expected[4] = 6;  // 9600 baud
    expected[8] = 3;  // 8 data bits
    expected[40] = 18;
    expected[108] = expected[109] = expected[110] = 0xFF;
    expected[112] = 16;
    expected[116] = 16;
    expected[128] = 1;
    EXPECT_EQ(testing::ReadBytes(file), expected);

    const ToolRun shown = RunTool("show " + file);
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    // The newlines on both sides make it a whole-line match; columns=160 would not pass for
    // columns=16.
    EXPECT_NE(shown.output.find("\nformatIndex=HEX\n"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("\ncolumns=16\n"), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.rfind("portIndex=COM1\n", 0), 0u) << shown.output;
}

TEST(ZarnelCfgTool, RefusesBadArgumentsAndFilesItMustNotReplace) {
    testing::TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Status 2 marks a faulty command line, 1 a file that can't be used.
    const struct {
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"", 2},
        {"frobnicate x", 2},
        {"show", 2},
        {"write " + dir.File("a") + " columns", 2},
        {"write " + dir.File("a") + " colour=1", 2},
        {"write " + fifo + " rows=3", 1},  // must neither block nor replace it
        {"write " + dir.path() + " rows=3", 1},
        {"show " + fifo, 1},
        {"show " + dir.File("missing"), 1},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output, "") << c.arguments;
    }
    // lstat looks at the name itself, so a regular file renamed over the fifo would show. The last
    // check proves that the refused writes to "a" created nothing.
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_NE(::lstat(dir.File("a").c_str(), &st), 0);
}

}  // namespace
}  // namespace zarnel
