/*
 * Turns the command line of the logger into a ParsedOptions, holding either the options or the
 * first error. ParseLogOptions makes a Parser for one run; Run walks the arguments from left to
 * right and hands each to TakePort, TakeTimestamps, TakeFlag or TakeValued, which write into the
 * shared options. Fail records an error, and the loop in Run stops as soon as there is one. Rules
 * that involve several options wait for Check, which runs last, so options may come in any order.
 * Nothing is opened or printed here.
 */
#include "log/logoptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "core/extrasettings.h"
#include "core/formats.h"
#include "serial/lineparams.h"
#include "serial/portmap.h"
#include "serial/porttables.h"

namespace zarnel::logtool {

// Names, ranges and defaults are written out by hand, so a change in the parser needs the same
// change here. That includes the --baud limits, which the parser takes from constants.
const char kUsage[] =
    "Usage: zarnel-log [OPTIONS] PORT\n"
    "Logs what a serial device sends, without a window: as the Zarnel window shows\n"
    "it, or into the files Start Capture writes.\n"
    "\n"
    "PORT is COM1..COM8 (through the port map, $XDG_CONFIG_HOME/zarnel/ports) or a\n"
    "device path such as /dev/ttyUSB0.\n"
    "\n"
    "The line (defaults: 9600 baud, 8 bits, no parity, 1 stop bit, no flow control):\n"
    "  --baud N            any rate from 50 to 12000000\n"
    "  --bits N            data bits, 5 to 8\n"
    "  --parity P          none, odd, even, mark or space\n"
    "  --stop S            stop bits: 1, 1.5 (only with 5 data bits) or 2\n"
    "  --flow F            none, rtscts (RTS handshake, CTS obeyed) or dsrdtr\n"
    "                      (DTR held high, DSR obeyed); DTR and RTS are low otherwise\n"
    "\n"
    "The lines (defaults: TEXT, 1-byte units, 8 units a line):\n"
    "  --format NAME       TEXT, HEX, BINARY, DEC or FLOAT (any case)\n"
    "  --unit N            bytes a unit, 1 to 4 (TEXT takes 1, FLOAT 4)\n"
    "  --reverse           the last byte of a unit is the most significant\n"
    "  --columns N         units a line; 0: TEXT ends lines at CR, the others\n"
    "                      show one unit a line\n"
    "  --timestamps [STYLE]\n"
    "                      each line starts with the time of its first byte, in\n"
    "                      STYLE: clock (the default) HH:MM:SS.mmm, delta +S.mmm\n"
    "                      since the previous line, or since-start S.mmm since the\n"
    "                      port opened; --log's times take STYLE too\n"
    "  --silence MS        a line also ends after MS ms without a byte (1 to 3600000)\n"
    "  --break-byte N      a line also ends after the unit holding byte N (0 to 255,\n"
    "                      or 0x00 to 0xFF)\n"
    "  --color WHEN        ANSI colours on standard output: auto (on a terminal),\n"
    "                      always or never; TEXT reads escape sequences either way\n"
    "\n"
    "Where they go (default: the lines on standard output):\n"
    "  --raw FILE          every received byte, exactly (as a .bin capture)\n"
    "  --log FILE          the lines, each after its time (as a .log capture)\n"
    "  --stdout            the lines on standard output too, beside --raw or --log\n"
    "  A FILE is created, or replaced when it is a regular file; anything else\n"
    "  (a link, a FIFO, a device) is refused.\n"
    "\n"
    "  -h, --help          show this text\n"
    "  -v, --version       show the version\n"
    "\n"
    "A missing device is waited for, and a lost one reopened when it is back.\n"
    "SIGINT, SIGTERM or SIGHUP end the run: everything received is written first.\n"
    "Exit status: 0 after a signal, 1 when the port or an output can not be used,\n"
    "2 for a wrong command line.\n";

namespace {

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF, which a plain char can hold for bytes above 0x7F.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A whole number from min to max, in decimal (or "0x" hexadecimal when
// hex is allowed); nothing for anything else.
std::optional<std::int64_t> WholeNumber(std::string_view text, std::int64_t min, std::int64_t max,
                                        bool hex = false) {
    int base = 10;
    // The prefix counts only when something follows it. A bare "0x" stays decimal input, where
    // parsing stops at the x and the text is refused.
    if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts a minus for a signed type, so the sign is tested separately. Without that
    // test "-0" would pass as 0, and so would "0x-0", whose sign only comes to the front once the
    // prefix is gone.
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || text.front() == '-' || text.front() == '+' || error != std::errc() ||
        stop != end || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// A --timestamps style; nothing for anything else.
std::optional<TimestampMode> TimestampStyle(std::string_view text) {
    if (text == "clock") {
        return TimestampMode::Clock;
    }
    if (text == "delta") {
        return TimestampMode::SincePrevious;
    }
    if (text == "since-start") {
        return TimestampMode::SinceStart;
    }
    return std::nullopt;
}

// The parser's state: the options so far and the first error.
class Parser {
  public:
    ParsedOptions Run(const std::vector<std::string_view>& args);

  private:
    // Takes an option that needs a value; false when it is not one.
    bool TakeValued(std::string_view name, std::string_view value);
    bool TakeFlag(std::string_view name);
    void TakePort(std::string_view text);
    void Check();
    // Keeps the first reason and drops later ones. It does not stop the caller, so a method that
    // must not go on after a failure has to return by itself.
    void Fail(std::string reason) {
        if (parsed_.error.empty()) {
            parsed_.error = std::move(reason);
        }
    }

    void TakeTimestamps(std::optional<std::string_view> style);
    void Baud(std::string_view text);
    void Flow(std::string_view text);
    void Format(std::string_view text);

    ParsedOptions parsed_;
    // A shorthand for the options inside parsed_. A copied Parser would have its reference bound
    // to the options of the object it was copied from, so a Parser should not be copied.
    LogOptions& o_ = parsed_.options;
    // Tells the first positional argument from a second one, which is an error, and lets Check
    // report that none was given.
    bool portSeen_ = false;
    // Records only that --stdout was given; Check combines it with the file options to get the
    // final answer.
    bool toStdout_ = false;
};

// The options that must have a value. Run uses this list to decide whether to consume the next
// argument, and does not look at the result of TakeValued, so each name here needs a branch there.
// --timestamps is absent because its value is optional.
constexpr std::string_view kValued[] = {"--baud",    "--bits",       "--parity", "--stop",
                                        "--flow",    "--format",     "--unit",   "--columns",
                                        "--silence", "--break-byte", "--raw",    "--log",
                                        "--color"};

// Works through the arguments until the end or the first error. The result is moved out at the
// end, so a Parser serves for one call.
ParsedOptions Parser::Run(const std::vector<std::string_view>& args) {
    // TEXT reads ANSI escape sequences, as the window's does by default.
    o_.framing.ansiColours = true;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size() && parsed_.error.empty(); ++i) {
        const std::string_view arg = args[i];
        // After "--" everything is positional, even text that starts with a dash. An empty
        // argument and a lone "-" are also treated as port text and not as options.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            TakePort(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string_view name = arg;
        // Being optional, it separates "--raw=", which has an empty value, from "--raw", which has
        // none yet and takes the next argument.
        std::optional<std::string_view> value;
        // Splits at the first equals sign only, so "--raw=a=b" names the file "a=b".
        if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        if (name == "--timestamps") {
            // Its style is optional: taken from the next argument only
            // when that names one, so "--timestamps COM1" still works.
            if (!value && i + 1 < args.size() && TimestampStyle(args[i + 1])) {
                value = args[++i];
            }
            // A bad style can only come from the form with an equals sign: "--timestamps=foo"
            // fails here, while in "--timestamps foo" the word is left for the next round and read
            // as the port.
            TakeTimestamps(value);
            continue;
        }
        const bool valued =
            std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued);
        if (!valued) {
            if (value) {
                Fail(std::string(name) + " takes no value");
            } else if (!TakeFlag(name)) {
                Fail("unknown option " + Quoted(arg));
            }
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                Fail(std::string(name) + " needs a value");
                continue;
            }
            // The next argument is taken whatever it looks like, even with a leading dash: in
            // "--silence -5" the value is "-5", which the number check then refuses. The increment
            // keeps the loop from reading it again.
            value = args[++i];
        }
        TakeValued(name, *value);
    }
    // These rules need the complete command line: "--stop 1.5 --bits 5" is judged only here, after
    // both values are known.
    if (parsed_.error.empty()) {
        Check();
    }
    return std::move(parsed_);
}

// No style means clock. An empty mode is therefore possible only when a style was given, which is
// why the error message can read it without a test.
void Parser::TakeTimestamps(std::optional<std::string_view> style) {
    const std::optional<TimestampMode> mode = style ? TimestampStyle(*style) : TimestampMode::Clock;
    if (!mode) {
        Fail("--timestamps must be clock, delta or since-start, not " + Quoted(*style));
        return;
    }
    o_.framing.timestamps = true;
    o_.framing.timestampMode = *mode;
}

// Returns false for a name it does not know, and Run turns that into the error. Help and version
// only set a mark: parsing goes on, so a wrong argument after --help is still reported.
bool Parser::TakeFlag(std::string_view name) {
    if (name == "--reverse") {
        o_.settings.reverseBytes = 1;
    } else if (name == "--stdout") {
        toStdout_ = true;
    } else if (name == "--help" || name == "-h") {
        o_.help = true;
    } else if (name == "--version" || name == "-v") {
        o_.version = true;
    } else {
        return false;
    }
    return true;
}

// False means that the name is unknown. A bad value is reported through Fail and still gives true.
bool Parser::TakeValued(std::string_view name, std::string_view value) {
    // Reads the current value as a number and reports a failure itself, under the option's name.
    // The branches below just store nothing when the result is empty.
    const auto number = [&](std::int64_t min, std::int64_t max, const std::string& what,
                            bool hex = false) -> std::optional<std::int64_t> {
        const auto parsed = WholeNumber(value, min, max, hex);
        if (!parsed) {
            Fail(std::string(name) + " must be " + what + ", not " + Quoted(value));
        }
        return parsed;
    };
    if (name == "--baud") {
        Baud(value);
    } else if (name == "--bits") {
        if (const auto bits = number(5, 8, "5, 6, 7 or 8")) {
            // The setting is an index that starts at 5 bits, so 8 bits is stored as 3.
            o_.settings.dataBitsIndex = static_cast<std::int32_t>(*bits - 5);
        }
    } else if (name == "--parity") {
        // The Port Settings' list order: none, space, mark, even, odd.
        const std::string_view names[] = {"none", "space", "mark", "even", "odd"};
        // The position in the array is the stored index, so "even" gives 3 and the order of the
        // names must not change. The value is lowered first, which makes "EVEN" work too.
        const auto* found = std::find(std::begin(names), std::end(names), Lower(value));
        if (found == std::end(names)) {
            Fail("--parity must be none, odd, even, mark or space, not " + Quoted(value));
        } else {
            o_.settings.parityIndex = static_cast<std::int32_t>(found - std::begin(names));
        }
    } else if (name == "--stop") {
        const std::string_view names[] = {"1", "1.5", "2"};
        // Again the position is the index: "1.5" is stored as 1, the value Check looks for.
        const auto* found = std::find(std::begin(names), std::end(names), value);
        if (found == std::end(names)) {
            Fail("--stop must be 1, 1.5 or 2, not " + Quoted(value));
        } else {
            o_.settings.stopBitsIndex = static_cast<std::int32_t>(found - std::begin(names));
        }
    } else if (name == "--flow") {
        Flow(value);
    } else if (name == "--format") {
        Format(value);
    } else if (name == "--unit") {
        if (const auto unit = number(1, 4, "1, 2, 3 or 4")) {
            // One byte a unit is index 0 and four bytes is index 3. Check may still replace this
            // for a format with a fixed length.
            o_.settings.unitLengthIndex = static_cast<std::int32_t>(*unit - 1);
        }
    } else if (name == "--columns") {
        // The upper limit is that of the 32-bit setting, so the cast below can not lose anything.
        if (const auto columns =
                number(0, std::numeric_limits<std::int32_t>::max(), "a whole number, 0 or more")) {
            o_.settings.columns = static_cast<std::int32_t>(*columns);
        }
    } else if (name == "--silence") {
        if (const auto ms = number(1, 3600000, "1 to 3600000 (ms)")) {
            o_.framing.silenceMs = static_cast<std::int32_t>(*ms);
        }
    } else if (name == "--break-byte") {
        // The one numeric option that also takes hexadecimal: "0x0A" and "10" both give 10.
        if (const auto byte = number(0, 255, "a byte value, 0 to 255 or 0x00 to 0xFF", true)) {
            o_.framing.breakByte = static_cast<std::int32_t>(*byte);
        }
    } else if (name == "--color") {
        if (value == "auto") {
            o_.colour = LogOptions::Colour::Auto;
        } else if (value == "always") {
            o_.colour = LogOptions::Colour::Always;
        } else if (value == "never") {
            o_.colour = LogOptions::Colour::Never;
        } else {
            Fail("--color must be auto, always or never, not " + Quoted(value));
        }
    } else if (name == "--raw" || name == "--log") {
        // An empty path stands for "not given" in Check, so an empty name has to be refused here.
        if (value.empty()) {
            Fail(std::string(name) + " needs a file name");
        }
        (name == "--raw" ? o_.rawPath : o_.logPath) = std::string(value);
    } else {
        return false;
    }
    return true;
}

// Stores the rate either as a row of the list or as a free rate. The index and otherBaudRate are
// set together in both cases, so the last --baud on the line wins completely.
void Parser::Baud(std::string_view text) {
    const auto rate = WholeNumber(text, kMinOtherBaudRate, kMaxOtherBaudRate);
    if (!rate) {
        Fail("--baud must be a rate from " + std::to_string(kMinOtherBaudRate) + " to " +
             std::to_string(kMaxOtherBaudRate) + ", not " + Quoted(text));
        return;
    }
    // A rate of the list takes its row, as choosing it there would; any
    // other is the "Other..." row's.
    const auto rates = BaudRates();
    const auto row = std::find(rates.begin(), rates.end(), static_cast<std::uint32_t>(*rate));
    if (row != rates.end()) {
        o_.settings.baudIndex = static_cast<std::int32_t>(row - rates.begin());
        // Clears a rate left by an earlier --baud that was not in the list.
        o_.otherBaudRate = 0;
    } else {
        o_.settings.baudIndex = kOtherBaudIndex;
        o_.otherBaudRate = static_cast<std::uint32_t>(*rate);
    }
}

// Translates one word into the CTS, DSR, DTR and RTS settings. The word is compared in lower case.
void Parser::Flow(std::string_view text) {
    const std::string flow = Lower(text);
    MonitorSettings& s = o_.settings;
    // A fresh record supplies the idle DTR and RTS choices, so "none" restores the record's own
    // defaults and undoes an earlier --flow.
    const MonitorSettings defaults;
    // What the Port Settings' Additional group holds for each: the
    // handshake drives its own line, the other side's line is obeyed.
    if (flow == "none") {
        s.useCts = 0;
        s.useDsr = 0;
        s.dtrControlIndex = defaults.dtrControlIndex.get();
        s.rtsControlIndex = defaults.rtsControlIndex.get();
    } else if (flow == "rtscts") {
        s.useCts = 1;
        s.rtsControlIndex = static_cast<std::int32_t>(RTS_CONTROL_HANDSHAKE);
    } else if (flow == "dsrdtr") {
        s.useDsr = 1;
        s.dtrControlIndex = static_cast<std::int32_t>(DTR_CONTROL_HANDSHAKE);
    } else if (flow == "xonxoff") {
        // Has its own message, because the word is a familiar flow control name and the general
        // one would not say why it is refused.
        Fail(
            "--flow xonxoff is not offered: the port settings have no software (XON/XOFF) "
            "flow control");
    } else {
        Fail("--flow must be none, rtscts or dsrdtr, not " + Quoted(text));
    }
}

// Compares in lower case on both sides, so "hex" and "Hex" find the same row. The row number in
// kFormats is the stored index.
void Parser::Format(std::string_view text) {
    const std::string wanted = Lower(text);
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        // The Send list's names (ASCII, BIN) are taken too.
        if (wanted == Lower(kFormats[i].displayName) || wanted == Lower(kFormats[i].sendName)) {
            o_.settings.formatIndex = static_cast<std::int32_t>(i);
            return;
        }
    }
    Fail("--format must be TEXT, HEX, BINARY, DEC or FLOAT, not " + Quoted(text));
}

// Accepts one port, either a COM name or an absolute device path. Text of any other form is an
// error.
void Parser::TakePort(std::string_view text) {
    if (portSeen_) {
        Fail("unexpected argument " + Quoted(text) + " after the port " + Quoted(o_.port));
        return;
    }
    portSeen_ = true;
    // The upper-case copy is used only for the COM name: "com3" is stored as "COM3" with index 2.
    // A device path is kept as typed, since its case matters.
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (const int number = ComNumber(upper); number != 0) {
        o_.port = upper;
        o_.comIndex = number - 1;
    } else if (!text.empty() && text.front() == '/') {
        o_.port = std::string(text);
        // Marks a device path; Check then leaves portIndex at its default.
        o_.comIndex = -1;
    } else {
        Fail("the port must be COM1 .. COM" + std::to_string(kComNameCount) +
             " or a device path starting with '/', not " + Quoted(text));
    }
}

// Applies the rules that span several options and fills in the values derived from them. Run calls
// it only when no argument has failed.
void Parser::Check() {
    // Help and version need no port, so they are let through before the other checks.
    if (o_.help || o_.version) {
        return;
    }
    if (!portSeen_) {
        Fail("no port given");
        return;
    }
    if (o_.comIndex >= 0) {
        o_.settings.portIndex = o_.comIndex;
    }
    // UARTs give 1.5 stop bits only with 5 data bits; the port layer would
    // refuse any other pair at the open.
    if (o_.settings.stopBitsIndex == 1 && o_.settings.dataBitsIndex != 0) {
        // Stop index 1 is 1.5 bits and data index 0 is 5 bits. Leaving out --bits does not help,
        // as the data bits then keep their default, which the usage text gives as 8.
        Fail("--stop 1.5 needs --bits 5");
        return;
    }
    // A format that takes one unit length takes it whatever --unit said,
    // as the Screen Settings do.
    if (const FormatInfo* format = FindFormat(o_.settings.formatIndex);
        format != nullptr && format->fixedUnitLengthIndex) {
        // This overrides an explicit --unit without an error, and works wherever --format stood on
        // the line.
        o_.settings.unitLengthIndex = *format->fixedUnitLengthIndex;
    }
    // Two empty paths are equal as well, but only mean that neither file was asked for, hence the
    // first test.
    if (!o_.rawPath.empty() && o_.rawPath == o_.logPath) {
        Fail("--raw and --log name the same file " + Quoted(o_.rawPath));
        return;
    }
    // With no file the lines go to standard output by default. With --raw or --log they go there
    // only if --stdout was given too.
    o_.toStdout = toStdout_ || (o_.rawPath.empty() && o_.logPath.empty());
}

}  // namespace

// Always and Never ignore the terminal; Auto follows it, so output sent to a pipe or a file loses
// the escapes.
bool KeepsEscapes(LogOptions::Colour colour, bool stdoutIsTerminal) {
    return colour == LogOptions::Colour::Always ||
           (colour == LogOptions::Colour::Auto && stdoutIsTerminal);
}

ParsedOptions ParseLogOptions(const std::vector<std::string_view>& args) {
    return Parser().Run(args);
}

}  // namespace zarnel::logtool
