#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/monitorsettings.h"
#include "display/unitformatter.h"

namespace zarnel::logtool {

// What a zarnel-log command line asks for. The line and display fields of
// settings carry the Port Settings' and Screen Settings' meanings (list
// positions, as the dialogs store them); fields no option names keep the
// program's defaults.
struct LogOptions {
    // The port as given: "COM1".."COM8" or a device path.
    std::string port;
    // 0..7 for COM1..COM8, as the settings' port index; -1 for a path.
    std::int32_t comIndex = -1;
    MonitorSettings settings;
    // The rate of the baud-rate list's "Other..." row, for a rate the list
    // does not hold (0: none).
    std::uint32_t otherBaudRate = 0;
    LineFraming framing;
    // Whether the lines on standard output keep the ANSI escape sequences
    // received (TEXT reads them in any case): auto keeps them on a
    // terminal.
    enum class Colour { Auto, Always, Never };
    Colour colour = Colour::Auto;
    // Files to write; empty for none.
    std::string rawPath;
    std::string logPath;
    // The lines go to standard output: asked for, or no file was named.
    bool toStdout = false;
    bool help = false;
    bool version = false;
};

// The options, or why the command line was refused (one line, without the
// program's name).
struct ParsedOptions {
    LogOptions options;
    std::string error;
    [[nodiscard]] bool ok() const { return error.empty(); }
};

// Reads the command line (without the program's name). Options take their
// value as the next argument or after '=' ("--baud 9600", "--baud=9600"); a
// later option overrides an earlier one; "--" ends the options.
[[nodiscard]] ParsedOptions ParseLogOptions(const std::vector<std::string_view>& args);

// Whether standard output keeps the escape sequences: always, never, or
// (auto) when it is a terminal.
[[nodiscard]] bool KeepsEscapes(LogOptions::Colour colour, bool stdoutIsTerminal);

// The --help text.
extern const char kUsage[];

}  // namespace zarnel::logtool
