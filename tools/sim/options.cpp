/*
 * Turns the command line into Options or into the first error found. ParseOptions walks the
 * arguments once, splits off a value written after '=', and sends each name to ApplyFlag or
 * ApplyValue. The small parsers below them check one value each and return it or a usage error,
 * which travels up unchanged to be printed with kUsage. Each name is known in two places, the test
 * that recognises it and the function that applies it, and both must agree.
 */
#include "sim/options.h"

#include <charconv>
#include <utility>

#include "serial/portmap.h"

namespace zarnel::sim {

// Defaults and limits are written out by hand here: a change to Options, to the modes or to the
// checks below has to be repeated in this text.
const char kUsage[] =
    "Usage: zarnel-sim [options]\n"
    "A simulated serial device on a pseudo-terminal, mapped to a COM name in\n"
    "the port map ($XDG_CONFIG_HOME/zarnel/ports, else ~/.config/zarnel/ports).\n"
    "The previous entry of that name is put back when the program ends.\n"
    "\n"
    "  --port COMn         the name to map, COM1..COM8 (default COM1)\n"
    "  --mode MODE         what the device sends (default mixed):\n"
    "                        mixed    text lines alternating with binary frames\n"
    "                        text     lines like 'Zarnel sim line 000042 t=12.345s\\r\\n'\n"
    "                        text-lf  the same lines ended by LF alone\n"
    "                        binary   frames: AA 55, sequence byte, 8-byte big-endian\n"
    "                                 counter, checksum (low byte of the sum of the\n"
    "                                 sequence and counter bytes)\n"
    "                        pattern  the bytes 00 01 .. FF, over and over\n"
    "                        csv      lines of 8 numbers for a plot, 65 bytes each\n"
    "                                 (so --rate 65000 is 1000 lines a second):\n"
    "                                 ' 123.00,  58.78, ...\\r\\n'\n"
    "                        pairs    lines of 4 named readings for a plot:\n"
    "                                 'temp=21.37 hum=45.1 volts=3.301 duty=20\\r\\n'\n"
    "                        ansi     log lines coloured by level as an RTOS logger\n"
    "                                 prints them: '\\x1b[0;32mI (1000) wifi: ...\\x1b[0m',\n"
    "                                 W yellow, E red, some with bold, 256-colour and\n"
    "                                 true-colour parts or an erase-line or window\n"
    "                                 title escape; a quarter plain; CR LF\n"
    "  --rate BYTES/S      average output rate (default 2000); 0 = as fast as the\n"
    "                      reader takes it\n"
    "  --duration SECONDS  end after this long (fractions allowed)\n"
    "  --bytes N           end after exactly N bytes were sent (then wait up to 2 s\n"
    "                      for a reader to take the last of them)\n"
    "  --chunk N           with a rate, write N bytes at a time (1..65536; default:\n"
    "                      what 10 ms at the rate brings)\n"
    "  --echo              send received bytes back instead of logging them\n"
    "  --quiet             do not log received bytes ('rx: 48 65 ...' on stderr)\n"
    "  --help              show this text\n"
    "\n"
    "It also ends on SIGINT, SIGTERM or SIGHUP, and prints what it sent and\n"
    "received on stderr.\n";

namespace {

Result<std::string> ParsePort(std::string_view text) {
    // ComNumber gives 0 for a name outside the range. The name is passed on as typed, not
    // rewritten.
    if (ComNumber(text) == 0) {
        return UsageError("--port must be COM1 .. COM" + std::to_string(kComNameCount) + ", not '" +
                          std::string(text) + "'");
    }
    return std::string(text);
}

// The match is exact, so 'Text' is refused. A new mode also needs its name in the message below
// and in kUsage, and a branch in Generator::AppendRecord, where a mode without one comes out as
// binary frames.
Result<Mode> ParseMode(std::string_view text) {
    if (text == "mixed") {
        return Mode::kMixed;
    }
    if (text == "text") {
        return Mode::kText;
    }
    if (text == "text-lf") {
        return Mode::kTextLf;
    }
    if (text == "binary") {
        return Mode::kBinary;
    }
    if (text == "pattern") {
        return Mode::kPattern;
    }
    if (text == "csv") {
        return Mode::kCsv;
    }
    if (text == "pairs") {
        return Mode::kPairs;
    }
    if (text == "ansi") {
        return Mode::kAnsi;
    }
    return UsageError(
        "--mode must be mixed, text, text-lf, binary, pattern, csv, pairs or ansi, not '" +
        std::string(text) + "'");
}

Result<std::uint64_t> ParseCount(std::string_view option, std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [next, ec] = std::from_chars(text.data(), end, value);
    // from_chars skips no blanks and takes no sign for an unsigned type, so ' 5', '+5' and '-5'
    // fail. '12k' stops at the k, which the test of next catches, and a number beyond 64 bits sets
    // ec.
    if (text.empty() || ec != std::errc{} || next != end) {
        return UsageError(std::string(option) + " needs a whole number, not '" + std::string(text) +
                          "'");
    }
    return value;
}

Result<Clock::duration> ParseSeconds(std::string_view option, std::string_view text) {
    // A month is far more than any session needs and keeps the nanosecond
    // count well inside its type.
    constexpr double kMaxSeconds = 31.0 * 24 * 3600;
    double seconds = 0;
    const char* end = text.data() + text.size();
    const auto [next, ec] = std::from_chars(text.data(), end, seconds);
    // Written as !(seconds > 0) so that NaN, which from_chars can read, is refused as well;
    // infinity fails the upper limit.
    if (text.empty() || ec != std::errc{} || next != end || !(seconds > 0) ||
        seconds > kMaxSeconds) {
        return UsageError(std::string(option) + " needs a number of seconds above 0, not '" +
                          std::string(text) + "'");
    }
    // '0.25' becomes 250 ms; anything finer than the clock's tick is cut off.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool IsFlag(std::string_view name) {
    return name == "--echo" || name == "--quiet" || name == "--help" || name == "-h";
}

void ApplyFlag(Options& options, std::string_view name) {
    if (name == "--echo") {
        options.echo = true;
    } else if (name == "--quiet") {
        options.quiet = true;
    } else {
        // Takes whatever is left as --help or -h, so the name must have passed IsFlag first, and a
        // new flag needs a branch of its own above.
        options.help = true;
    }
}

template <typename T>
Status Store(T& field, Result<T> parsed) {
    // On an error the field keeps the value it had.
    if (!parsed.ok()) {
        return parsed.error();
    }
    field = std::move(parsed.value());
    return kOk;
}

Status ApplyValue(Options& options, std::string_view name, std::string_view value) {
    if (name == "--port") {
        return Store(options.port, ParsePort(value));
    }
    if (name == "--mode") {
        return Store(options.mode, ParseMode(value));
    }
    if (name == "--rate") {
        return Store(options.rate, ParseCount(name, value));
    }
    if (name == "--duration") {
        // Store can't be used here: the field is an optional duration and the parser returns a
        // plain one, so T would have no single type.
        auto parsed = ParseSeconds(name, value);
        if (!parsed.ok()) {
            return parsed.error();
        }
        options.duration = parsed.value();
        return kOk;
    }
    if (name == "--bytes") {
        const Status stored = Store(options.byteLimit, ParseCount(name, value));
        // The refused number is already in options by now, but ParseOptions returns the error and
        // drops the whole object.
        if (stored.ok() && options.byteLimit == 0) {
            return UsageError("--bytes needs at least 1");
        }
        return stored;
    }
    if (name == "--chunk") {
        const Status stored = Store(options.chunk, ParseCount(name, value));
        // Zero already means a tick's worth at the rate in Options, so it can't be asked for as a
        // size. The upper limit equals the clamp in Pacer::tickBytes, so an accepted size is used
        // unchanged.
        if (stored.ok() && (options.chunk == 0 || options.chunk > 65536)) {
            return UsageError("--chunk needs 1 .. 65536");
        }
        return stored;
    }
    // Reached if TakesValue lists a name that has no branch above.
    return UsageError("unknown option '" + std::string(name) + "'");
}

bool TakesValue(std::string_view name) {
    return name == "--port" || name == "--mode" || name == "--rate" || name == "--duration" ||
           name == "--bytes" || name == "--chunk";
}

}  // namespace

Result<Options> ParseOptions(const std::vector<std::string_view>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inlineValue;
        // Splits at the first '=': '--rate=500' gives '--rate' and '500'. '--rate=' has an empty
        // value, not a missing one, and ParseCount refuses it. A single dash is not split, so
        // '-h=1' is unknown as a whole.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != name.npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (IsFlag(name)) {
            if (inlineValue) {
                return UsageError(std::string(name) + " takes no value");
            }
            ApplyFlag(options, name);
            continue;
        }
        if (!TakesValue(name)) {
            // Quotes the argument as typed, since name may have lost its '=' part.
            return UsageError("unknown option '" + std::string(args[i]) + "'");
        }
        // Must come before the ++i below, which would otherwise read past the end of args.
        if (!inlineValue && i + 1 >= args.size()) {
            return UsageError(std::string(name) + " needs a value");
        }
        // Takes the next argument even if it looks like an option: '--rate --echo' fails on
        // '--echo' as a number and does not turn echo on.
        const std::string_view value = inlineValue ? *inlineValue : args[++i];
        if (Status applied = ApplyValue(options, name, value); !applied.ok()) {
            return applied.error();
        }
    }
    return options;
}

}  // namespace zarnel::sim
