// zarnel-sim: a pretend serial device. It talks through a pseudo-terminal and
// puts the terminal's name into the port map under a COM name, so the monitor
// and the benchmarks open it exactly as they would open real hardware.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::span<const std::uint8_t>;

// The exit status separates a mistake in the call (2) from a failure while running (1). One case
// crosses over: a non-link file under the COM name also gives 2, because the cure is another
// --port.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Doubles as the "no limit set" mark in Options::byteLimit and as the answer of Pacer::allowance()
// at rate 0, so std::min with a real limit picks the real one without a special case.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// ---------------------------------------------------------------------------
// Errors travel as values; main() turns them into a message and an exit code.

struct Error {
    std::string message;
    // Defaults to a plain failure, so SystemError only has to fill in the message; UsageError sets
    // the other two fields.
    int exitCode = kExitFailure;
    // Set when the mistake is on the command line. Report() then prints the whole usage text after
    // the message.
    bool showUsage = false;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    // Both constructors are implicit on purpose: a function can write "return value;" or "return
    // Error{...};" and have it wrapped. This works as long as T is not Error itself.
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    // Call ok() first. get_if gives a null pointer when the other alternative is held, and this
    // line dereferences it unchecked; the same goes for error().
    T& value() { return *std::get_if<T>(&state_); }
    const Error& error() const { return *std::get_if<Error>(&state_); }

  private:
    std::variant<T, Error> state_;
};

using Status = Result<std::monostate>;
// The success value of a Status. There is nothing to carry, so an empty monostate converts into a
// Result that is ok().
constexpr std::monostate kOk{};

// The default argument reads errno at the point of the call, so call this before any cleanup that
// may change errno. Functions that return their error number instead, such as ttyname_r, pass it
// explicitly.
Error SystemError(const std::string& what, int errorNumber = errno) {
    return Error{what + ": " + std::strerror(errorNumber)};
}

Error UsageError(const std::string& what) {
    return Error{what, kExitUsage, true};
}

// Closes the descriptor it owns, whatever way the program leaves a scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left at -1, which Close() skips, so one descriptor is closed by one owner.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test a self-move would close the descriptor and then keep its dead number.
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }

    int get() const { return fd_; }

  private:
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

    int fd_ = -1;
};

// ---------------------------------------------------------------------------
// Command line

enum class Mode { kMixed, kText, kTextLf, kBinary, kPattern };

// Filled by ParseOptions and read-only afterwards. The Simulator keeps a reference to it, so it
// has to outlive the run.
struct Options {
    std::string port = "COM1";
    Mode mode = Mode::kMixed;
    std::uint64_t rate = 2000;
    // Empty means run until a signal or the byte limit. A separate optional is used since a
    // duration has no natural "none" value here.
    std::optional<Clock::duration> duration;
    std::uint64_t byteLimit = kNoLimit;
    bool echo = false;
    bool quiet = false;
    bool help = false;
};

constexpr char kUsage[] =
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
    "  --rate BYTES/S      average output rate (default 2000); 0 = as fast as the\n"
    "                      reader takes it\n"
    "  --duration SECONDS  end after this long (fractions allowed)\n"
    "  --bytes N           end after exactly N bytes were sent (then wait up to 2 s\n"
    "                      for a reader to take the last of them)\n"
    "  --echo              send received bytes back instead of logging them\n"
    "  --quiet             do not log received bytes ('rx: 48 65 ...' on stderr)\n"
    "  --help              show this text\n"
    "\n"
    "It also ends on SIGINT, SIGTERM or SIGHUP, and prints what it sent and\n"
    "received on stderr.\n";

Result<std::string> ParsePort(std::string_view text) {
    // The length test comes first and guards text[3]. The match is exact, so "com1", "COM0" and
    // "COM10" are all refused; the name later becomes a file name, and this check also keeps
    // slashes out of it.
    const bool valid =
        text.size() == 4 && text.substr(0, 3) == "COM" && text[3] >= '1' && text[3] <= '8';
    if (!valid) {
        return UsageError("--port must be COM1 .. COM8, not '" + std::string(text) + "'");
    }
    return std::string(text);
}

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
    return UsageError("--mode must be mixed, text, text-lf, binary or pattern, not '" +
                      std::string(text) + "'");
}

Result<std::uint64_t> ParseCount(std::string_view option, std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading space or sign and reports overflow through ec. Comparing next
    // with end refuses trailing characters: "500x" parses as 500 but stops at the x, so it is an
    // error.
    const auto [next, ec] = std::from_chars(text.data(), end, value);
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
    // Written as !(seconds > 0) instead of seconds <= 0 so that NaN, which from_chars accepts as
    // text, fails too. Infinity is caught by the upper bound.
    if (text.empty() || ec != std::errc{} || next != end || !(seconds > 0) ||
        seconds > kMaxSeconds) {
        return UsageError(std::string(option) + " needs a number of seconds above 0, not '" +
                          std::string(text) + "'");
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool IsFlag(std::string_view name) {
    return name == "--echo" || name == "--quiet" || name == "--help" || name == "-h";
}

// Expects a name that IsFlag accepted; the last branch takes whatever is left, which is --help or
// -h. A new flag needs a line in both functions.
void ApplyFlag(Options& options, std::string_view name) {
    if (name == "--echo") {
        options.echo = true;
    } else if (name == "--quiet") {
        options.quiet = true;
    } else {
        options.help = true;
    }
}

// Joins a parser to an option field: the field is written only on success, so a refused value
// leaves the default or the earlier value standing.
template <typename T>
Status Store(T& field, Result<T> parsed) {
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
        // Store() does not fit here, because the field is an optional<duration> while the parser
        // yields a bare duration.
        auto parsed = ParseSeconds(name, value);
        if (!parsed.ok()) {
            return parsed.error();
        }
        options.duration = parsed.value();
        return kOk;
    }
    if (name == "--bytes") {
        const Status stored = Store(options.byteLimit, ParseCount(name, value));
        // Zero would make remaining() 0 from the start and end the run before anything is sent, so
        // it is refused rather than read as "no limit".
        if (stored.ok() && options.byteLimit == 0) {
            return UsageError("--bytes needs at least 1");
        }
        return stored;
    }
    // TakesValue() has already filtered the names, so this is reached only if an option is added
    // there but not here.
    return UsageError("unknown option '" + std::string(name) + "'");
}

bool TakesValue(std::string_view name) {
    return name == "--port" || name == "--mode" || name == "--rate" || name == "--duration" ||
           name == "--bytes";
}

// Accepts both "--rate 500" and "--rate=500".
Result<Options> ParseOptions(const std::vector<std::string_view>& args) {
    // Options are applied from left to right over the defaults, so the last of two equal options
    // wins. --help does not end the parsing: a bad option after it is still an error.
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inlineValue;
        // Only names that begin with two dashes are split, at the first '='. "--rate=500" becomes
        // name "--rate" and value "500"; "--port=" gives an empty value, which is present but then
        // refused by ParsePort.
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
            return UsageError("unknown option '" + std::string(args[i]) + "'");
        }
        // The bound is checked before the ++i below, which steps over the value so the loop does
        // not read it as an option of its own.
        if (!inlineValue && i + 1 >= args.size()) {
            return UsageError(std::string(name) + " needs a value");
        }
        const std::string_view value = inlineValue ? *inlineValue : args[++i];
        if (Status applied = ApplyValue(options, name, value); !applied.ok()) {
            return applied.error();
        }
    }
    return options;
}

// ---------------------------------------------------------------------------
// Port map

Result<std::string> PortMapFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored and HOME is tried instead; a relative one
    // would make the folder depend on the directory the program was started in.
    if (configHome != nullptr && configHome[0] == '/') {
        return std::string(configHome) + "/zarnel/ports";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // Guessing a folder here could plant the link somewhere nobody looks.
        return Error{
            "neither XDG_CONFIG_HOME nor HOME is an absolute path; "
            "cannot find the port map folder"};
    }
    return std::string(home) + "/.config/zarnel/ports";
}

Status MakeFolder(const std::string& path) {
    // EEXIST counts as success, but mkdir gives it for a plain file as well. MakeFolders therefore
    // checks the final path with stat.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        return kOk;
    }
    return SystemError("cannot create " + path);
}

// Like mkdir -p; folders it creates are private, as configuration should be.
Status MakeFolders(const std::string& path) {
    // The search starts at index 1 to skip the leading slash, which would give an empty path. For
    // "/a/b/c" this loop makes "/a" and "/a/b", and the call after it makes "/a/b/c".
    for (std::size_t slash = path.find('/', 1); slash != path.npos;
         slash = path.find('/', slash + 1)) {
        if (Status made = MakeFolder(path.substr(0, slash)); !made.ok()) {
            return made;
        }
    }
    if (Status made = MakeFolder(path); !made.ok()) {
        return made;
    }
    struct stat st {};
    // stat follows symbolic links, so a port map folder that is itself a link to a folder is
    // accepted.
    if (::stat(path.c_str(), &st) != 0) {
        return SystemError("cannot use " + path);
    }
    if (!S_ISDIR(st.st_mode)) {
        return Error{path + " is not a folder"};
    }
    return kOk;
}

Result<std::string> ReadLinkTarget(const std::string& path) {
    // readlink cuts a long target short without an error and adds no terminator. A result that
    // fills the buffer may be cut, so it is read again with twice the room (256, 512, ...); only a
    // result shorter than the buffer is known to be complete.
    std::vector<char> buffer(256);
    while (true) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            return SystemError("cannot read the link " + path);
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// What sat under the COM name before: nothing, or a link with this target.
// Anything else is the user's own file, and is not ours to overwrite.
Result<std::optional<std::string>> ReadPreviousEntry(const std::string& entry) {
    struct stat st {};
    // lstat looks at the link itself. With stat, a link to a pseudo-terminal that is gone would
    // look like a missing entry and its target would not be remembered.
    if (::lstat(entry.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            // An empty optional is a success that means "no entry before"; Restore() then removes
            // the link instead of putting one back.
            return std::optional<std::string>{};
        }
        return SystemError("cannot look at " + entry);
    }
    if (!S_ISLNK(st.st_mode)) {
        return Error{entry +
                         " exists and is not a symbolic link; refusing to replace it "
                         "(move it away or pick another --port)",
                     kExitUsage};
    }
    auto target = ReadLinkTarget(entry);
    if (!target.ok()) {
        return target.error();
    }
    return std::optional<std::string>(std::move(target.value()));
}

// Makes the link under a private name first, so that the monitor looking up
// the COM name sees either the old entry or the new one, never none.
Status PlaceLinkAtomically(const std::string& folder, const std::string& name,
                           const std::string& target) {
    // Used for both directions: Install places the pseudo-terminal's path, Restore places the
    // remembered target. The temporary link sits in the same folder because rename replaces
    // atomically only within one file system.
    const std::string entry = folder + "/" + name;
    const std::string temporary =
        folder + "/." + name + ".zarnel-sim." + std::to_string(::getpid()) + ".tmp";
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        // A leftover of a killed run with our pid; it is surely stale.
        if (errno != EEXIST || ::unlink(temporary.c_str()) != 0 ||
            ::symlink(target.c_str(), temporary.c_str()) != 0) {
            return SystemError("cannot create the link " + temporary);
        }
    }
    if (::rename(temporary.c_str(), entry.c_str()) != 0) {
        // The error is built before the unlink, which could overwrite errno.
        const Error error = SystemError("cannot put the link in place as " + entry);
        ::unlink(temporary.c_str());
        return error;
    }
    return kOk;
}

// Tells GiveBackPort what to report: the earlier link is back, there was none and ours is gone, or
// the entry no longer pointed to our target and was not touched.
enum class RestoreOutcome { kRestored, kRemoved, kLeftAlone };

// Holds the COM name for the program's life and gives it back afterwards.
class PortMapping {
  public:
    // The earlier entry is read before the link is placed, since placing it overwrites what has to
    // be remembered. On an error no PortMapping exists, so nothing is undone by a destructor.
    static Result<PortMapping> Install(std::string folder, std::string name, std::string target) {
        auto previous = ReadPreviousEntry(folder + "/" + name);
        if (!previous.ok()) {
            return previous.error();
        }
        if (Status placed = PlaceLinkAtomically(folder, name, target); !placed.ok()) {
            return placed.error();
        }
        return PortMapping(std::move(folder), std::move(name), std::move(target),
                           std::move(previous.value()));
    }

    // Needed to get the object out of Install and into a Result. Clearing active_ in the source
    // matters: its destructor would otherwise take the link away while the new owner still relies
    // on it.
    PortMapping(PortMapping&& other) noexcept
        : folder_(std::move(other.folder_)),
          name_(std::move(other.name_)),
          target_(std::move(other.target_)),
          previous_(std::move(other.previous_)),
          active_(std::exchange(other.active_, false)) {}
    // Assigning over a live mapping would have to restore its port first; forbidding it keeps the
    // rule that one object gives back one name.
    PortMapping& operator=(PortMapping&&) = delete;
    PortMapping(const PortMapping&) = delete;
    PortMapping& operator=(const PortMapping&) = delete;

    // Reached only when an error cut the normal path short.
    ~PortMapping() {
        if (active_) {
            if (auto restored = Restore(); !restored.ok()) {
                std::fprintf(stderr, "zarnel-sim: %s\n", restored.error().message.c_str());
            }
        }
    }

    Result<RestoreOutcome> Restore() {
        // Cleared before any work, so the destructor does not try a second time after a restore
        // that failed or found someone else's entry.
        active_ = false;
        const std::string entry = folder_ + "/" + name_;
        // Someone may have pointed the name elsewhere meanwhile (another
        // simulator, the user); their choice wins over our old copy.
        if (!StillOurs(entry)) {
            return RestoreOutcome::kLeftAlone;
        }
        if (previous_) {
            if (Status placed = PlaceLinkAtomically(folder_, name_, *previous_); !placed.ok()) {
                return placed.error();
            }
            return RestoreOutcome::kRestored;
        }
        // ENOENT means the entry vanished after the check above; the name is free either way, so
        // that counts as removed.
        if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
            return SystemError("cannot remove " + entry);
        }
        return RestoreOutcome::kRemoved;
    }

    // Still filled after Restore(), which copies the target and does not move it; GiveBackPort
    // prints it from here.
    const std::optional<std::string>& previous() const { return previous_; }

  private:
    PortMapping(std::string folder, std::string name, std::string target,
                std::optional<std::string> previous)
        : folder_(std::move(folder)),
          name_(std::move(name)),
          target_(std::move(target)),
          previous_(std::move(previous)),
          active_(true) {}

    // Compares the link's text with the path we placed. A link that cannot be read, because it was
    // deleted or replaced by a file, counts as not ours.
    bool StillOurs(const std::string& entry) const {
        auto current = ReadLinkTarget(entry);
        return current.ok() && current.value() == target_;
    }

    std::string folder_;
    std::string name_;
    std::string target_;
    // Empty when the name was free at installation. The target is kept as text, and whether it
    // still leads anywhere is not checked.
    std::optional<std::string> previous_;
    bool active_ = false;
};

// ---------------------------------------------------------------------------
// Pseudo-terminal and signals

struct Pty {
    Fd master;
    Fd slave;
    std::string slavePath;
};

Status SetNonBlocking(int fd) {
    // The flags are read first and O_NONBLOCK is added, since F_SETFL replaces the whole set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return SystemError("cannot make the pseudo-terminal non-blocking");
    }
    return kOk;
}

// Without raw mode the terminal would echo the device's own output back to the master as if the
// monitor had typed it, turn CR into LF, and treat some bytes of a binary frame as control
// characters.
Status MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return SystemError("cannot read the pseudo-terminal settings");
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return SystemError("cannot set the pseudo-terminal to raw mode");
    }
    return kOk;
}

Result<std::string> SlaveName(int slave) {
    std::array<char, 256> name{};
    // ttyname_r returns the error number instead of setting errno, hence the explicit second
    // argument.
    if (const int err = ::ttyname_r(slave, name.data(), name.size()); err != 0) {
        return SystemError("cannot name the pseudo-terminal", err);
    }
    return std::string(name.data());
}

// The slave stays open in this process for its whole life: otherwise the
// line hangs up each time the monitor closes the port, whatever was sent
// meanwhile is thrown away, and the master only reads EIO until it reopens.
Result<Pty> OpenPty() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return SystemError("cannot open a pseudo-terminal");
    }
    // Both numbers go into their owners right after openpty, so the early returns below close
    // them.
    Pty pty{Fd(master), Fd(slave), {}};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // The settings are made through the slave before its name is published, so whoever opens the
    // port finds it raw already.
    if (Status raw = MakeRaw(slave); !raw.ok()) {
        return raw.error();
    }
    // Receive() reads until EAGAIN and Write() treats it as "full"; on a blocking master either
    // could hang and leave signals unnoticed.
    if (Status nonBlocking = SetNonBlocking(master); !nonBlocking.ok()) {
        return nonBlocking.error();
    }
    auto name = SlaveName(slave);
    if (!name.ok()) {
        return name.error();
    }
    pty.slavePath = std::move(name.value());
    return pty;
}

// Blocked before anything is set up, so that a Ctrl-C at any moment still
// lets the program put the port map back.
Result<Fd> OpenSignalFd() {
    // A closed stdout or stderr must show up as a failed write, not kill us
    // with the port map still pointing at a pty that is about to vanish.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // A signal has to be blocked to be delivered through a signalfd; otherwise its default action
    // would end the process before the port map is restored.
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        return SystemError("cannot block signals");
    }
    const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        return SystemError("cannot open a signalfd");
    }
    return Fd(fd);
}

// The signal that arrived, or 0.
int ReadSignal(int signalFd) {
    // The descriptor is non-blocking, so with no signal waiting the read fails and the answer is
    // 0. A successful read also takes the signal off the queue.
    signalfd_siginfo info{};
    if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return 0;
    }
    return static_cast<int>(info.ssi_signo);
}

const char* SignalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// ---------------------------------------------------------------------------
// What the device says

class Generator {
  public:
    // The start time is only used for the t= field of text lines; it is the same instant the
    // Simulator measures its duration from.
    Generator(Mode mode, Clock::time_point start) : mode_(mode), start_(start) {}

    // Whole records, so a line or frame is never cut by chunking; only the
    // byte limit may cut the last one. Each record's end offset goes to ends,
    // except in pattern mode, where every byte stands alone.
    void Append(std::vector<std::uint8_t>& out, std::vector<std::size_t>& ends,
                std::size_t atLeast) {
        if (mode_ == Mode::kPattern) {
            AppendPattern(out, atLeast);
            return;
        }
        const std::size_t target = out.size() + atLeast;
        while (out.size() < target) {
            AppendRecord(out);
            ends.push_back(out.size());
        }
    }

  private:
    void AppendRecord(std::vector<std::uint8_t>& out) {
        // In mixed mode textNext_ starts true and flips with each record, so the output is line,
        // frame, line, frame. The fixed modes flip it too, but do not read it.
        const bool text =
            mode_ == Mode::kText || mode_ == Mode::kTextLf || (mode_ == Mode::kMixed && textNext_);
        textNext_ = !textNext_;
        if (text) {
            AppendTextLine(out);
        } else {
            AppendFrame(out);
        }
    }

    void AppendTextLine(std::vector<std::uint8_t>& out) {
        // The time is taken when the line is generated, not when it is written; with a slow reader
        // or large chunks a line can leave the device later than it says. 12345 ms is printed as
        // 12.345.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
        std::array<char, 96> line{};
        const int n = std::snprintf(line.data(), line.size(),
                                    "Zarnel sim line %06" PRIu64 " t=%lld.%03llds\r\n",
                                    lineCount_++, static_cast<long long>(elapsed / 1000),
                                    static_cast<long long>(elapsed % 1000));
        // snprintf returns a negative number on failure and the full wished length when it cuts
        // the text, so the result is held between 0 and the characters really present, without the
        // terminator.
        auto length = std::min(static_cast<std::size_t>(std::max(n, 0)), line.size() - 1);
        if (mode_ == Mode::kTextLf && length >= 2) {
            // Overwrites the CR with LF and drops the last byte: the 34-byte line ending in CR LF
            // becomes 33 bytes ending in LF.
            line[length - 2] = '\n';  // many devices end their lines so
            --length;
        }
        out.insert(out.end(), line.data(), line.data() + length);
    }

    // A frame is 12 bytes. For counter 258 (0x0102) the sequence byte is 02, the counter bytes are
    // six zeros, 01 and 02, and the checksum is 2 + 1 + 2 = 05. The AA 55 header is not in the
    // sum.
    void AppendFrame(std::vector<std::uint8_t>& out) {
        const std::uint64_t counter = frameCount_++;
        // The sequence byte is the low byte of the counter, so it wraps from FF to 00 after 256
        // frames while the 8-byte counter goes on; a receiver can spot lost frames with either.
        const auto sequence = static_cast<std::uint8_t>(counter & 0xFF);
        unsigned sum = sequence;
        out.push_back(0xAA);
        out.push_back(0x55);
        out.push_back(sequence);
        // Shifts go from 56 down to 0, which puts the highest byte first whatever the byte order
        // of the machine.
        for (int shift = 56; shift >= 0; shift -= 8) {
            const auto byte = static_cast<std::uint8_t>((counter >> shift) & 0xFF);
            sum += byte;
            out.push_back(byte);
        }
        out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    }

    void AppendPattern(std::vector<std::uint8_t>& out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // An unsigned 8-bit value wraps from FF to 00 by itself, and it is kept between calls,
            // so the pattern runs on across chunks.
            out.push_back(patternNext_++);
        }
    }

    Mode mode_;
    Clock::time_point start_;
    std::uint64_t lineCount_ = 0;
    std::uint64_t frameCount_ = 0;
    std::uint8_t patternNext_ = 0;
    bool textNext_ = true;
};

// Received bytes waiting to be echoed, consumed from the front.
class Outbox {
  public:
    bool empty() const { return pos_ == bytes_.size(); }
    std::size_t size() const { return bytes_.size() - pos_; }
    // The span points into the vector, so it holds only until the next Append or a Consume that
    // empties the box.
    Bytes pending() const { return Bytes(bytes_).subspan(pos_); }

    void Append(Bytes bytes) {
        // Consumed bytes are dropped here rather than in Consume, so many short writes do not each
        // shift the remaining data. It also keeps the vector from growing without end when the box
        // is never quite empty.
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_));
        pos_ = 0;
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

    void Consume(std::size_t n) {
        // n must not exceed size(). Beyond it pos_ would pass the end, and size() would wrap to a
        // huge number.
        pos_ += n;
        if (pos_ == bytes_.size()) {
            bytes_.clear();
            pos_ = 0;
        }
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Generated bytes waiting to be written, and where their records end, so
// that echoed bytes can be slipped in between two records instead of
// splitting a line or a frame.
class RecordQueue {
  public:
    explicit RecordQueue(Mode mode) : everyByteIsARecord_(mode == Mode::kPattern) {}

    bool empty() const { return pos_ == bytes_.size(); }
    Bytes pending() const { return Bytes(bytes_).subspan(pos_); }

    // Bytes left in the record under way; 0 between records.
    std::size_t untilRecordEnd() const {
        // nextEnd_ is the index of the first end beyond pos_, so the entry before it tells whether
        // pos_ sits exactly on a boundary.
        const bool justEnded = nextEnd_ > 0 && ends_[nextEnd_ - 1] == pos_;
        // The order matters for pattern mode, where ends_ stays empty and the last line could not
        // index it. In the other modes a queue that is not empty has an end past pos_, so
        // ends_[nextEnd_] exists.
        if (everyByteIsARecord_ || empty() || pos_ == 0 || justEnded) {
            return 0;
        }
        // With a 34-byte line and a 12-byte frame queued, ends_ is {34, 46}. At position 40
        // nextEnd_ is 1 and the answer is 46 - 40 = 6.
        return ends_[nextEnd_] - pos_;
    }

    // The generator stores end offsets measured from the front of bytes_. They fit pos_ because
    // Consume clears both vectors and both indexes together.
    void Refill(Generator& generator, std::size_t atLeast) {
        generator.Append(bytes_, ends_, atLeast);
    }

    void Consume(std::size_t n) {
        pos_ += n;
        // A loop, not a single step, since one write can pass several record ends. An end equal to
        // pos_ counts as passed, which is what untilRecordEnd() relies on.
        while (nextEnd_ < ends_.size() && ends_[nextEnd_] <= pos_) {
            ++nextEnd_;
        }
        if (pos_ == bytes_.size()) {
            bytes_.clear();
            ends_.clear();
            pos_ = 0;
            nextEnd_ = 0;
        }
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> ends_;
    std::size_t pos_ = 0;
    std::size_t nextEnd_ = 0;
    bool everyByteIsARecord_;
};

// A token bucket on the monotonic clock: credit grows at the rate and is
// spent by writes. The cap keeps a stalled reader from earning a huge burst.
class Pacer {
  public:
    // A compromise between smooth output and few wake-ups: up to a hundred chunks a second.
    // WaitForReader uses the same step for its polling.
    static constexpr auto kTick = std::chrono::milliseconds(10);

    Pacer(std::uint64_t rate, Clock::time_point now)
        : rate_(static_cast<double>(rate)), last_(now) {}

    bool unlimited() const { return rate_ == 0; }

    // Bytes per tick: the chunk size that makes the output look smooth.
    std::size_t tickBytes() const {
        // At 2000 bytes/s a tick is 20 bytes. At 50 it would be half a byte and is raised to 1, so
        // slow rates send single bytes further apart; the upper bound keeps a chunk at 64 KiB.
        const double perTick = rate_ * std::chrono::duration<double>(kTick).count();
        return static_cast<std::size_t>(std::clamp(perTick, 1.0, 65536.0));
    }

    void Refill(Clock::time_point now) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        // Moved on at each call, so no stretch of time is credited twice.
        last_ = now;
        // The cap is four ticks or a tenth of a second of output, whichever is more. At 2000
        // bytes/s that is max(80, 200) = 200 bytes, so after a long stall at most 200 bytes go out
        // in a burst.
        const double cap = std::max(4.0 * static_cast<double>(tickBytes()), rate_ / 10);
        credit_ = std::min(credit_ + rate_ * seconds, cap);
    }

    std::uint64_t allowance() const {
        // The cast drops the fraction, which stays in credit_ for later; the average rate is thus
        // kept even when each refill earns a fraction of a byte.
        return unlimited() ? kNoLimit : static_cast<std::uint64_t>(credit_);
    }

    void Spend(std::size_t n) {
        // The caller spends no more than allowance() gave, so credit_ does not go below zero.
        if (!unlimited()) {
            credit_ -= static_cast<double>(n);
        }
    }

    // How long until a whole tick's worth of credit has built up.
    Clock::duration WaitForTick() const {
        const double missing = static_cast<double>(tickBytes()) - credit_;
        // The unlimited case has to return before the division below, where rate_ would be 0.
        if (unlimited() || missing <= 0) {
            return Clock::duration::zero();
        }
        // With 5 bytes of credit at 2000 bytes/s, 15 of the 20 are missing, which takes 7.5 ms.
        // The extra microsecond makes up for rounding down; waking just short of a full tick would
        // cost an additional round.
        return std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(missing / rate_)) +
               std::chrono::microseconds(1);
    }

  private:
    double rate_;
    double credit_ = 0;
    Clock::time_point last_;
};

std::string HexLines(Bytes bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    constexpr std::size_t kPerLine = 16;
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Sixteen bytes go on a line, each line with its own prefix. 17 bytes give a full line and
        // a second with one byte; an empty input gives an empty text.
        text += i % kPerLine == 0 ? "rx:" : "";
        text += ' ';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
        if (i % kPerLine == kPerLine - 1 || i + 1 == bytes.size()) {
            text += '\n';
        }
    }
    return text;
}

// ---------------------------------------------------------------------------
// The device loop

struct Counters {
    // Generated bytes the pty accepted. Echoed bytes are counted apart, so they use up neither
    // --bytes nor the rate credit.
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t echoed = 0;
};

enum class StopReason { kNone, kSignal, kDuration, kByteLimit };

// One thread runs everything. Each Step() sends what the credit allows, then sleeps in ppoll until
// a signal, the master or a timer calls. writeBlocked_, pausedUntil_ and stop_ carry the state
// from one step to the next; the descriptors belong to the caller and must stay open during Run().
class Simulator {
  public:
    Simulator(const Options& options, int master, int slave, int signalFd)
        : options_(options),
          master_(master),
          slave_(slave),
          signalFd_(signalFd),
          start_(Clock::now()),
          generator_(options.mode, start_),
          pacer_(options.rate, start_),
          queue_(options.mode) {}

    Status Run() {
        // An error is kept, not returned at once, so end_ is set on each path and elapsed() is
        // meaningful for the summary.
        Status looped = Loop();
        // The wait for the reader below is not sending time; leaving it out
        // keeps the reported rate honest for short benchmark runs.
        end_ = Clock::now();
        if (looped.ok() && stop_ == StopReason::kByteLimit) {
            WaitForReader();
        }
        return looped;
    }

    const Counters& counters() const { return counters_; }
    Clock::duration elapsed() const { return end_ - start_; }
    StopReason stopReason() const { return stop_; }
    int stopSignal() const { return stopSignal_; }

  private:
    // The read and write bounds serve the same end: after 16 rounds control goes back to Step(),
    // which looks at the clock and polls the signals again.
    static constexpr int kMaxWritesPerWake = 16;
    static constexpr int kMaxReadsPerWake = 16;
    static constexpr std::size_t kUnlimitedChunk = 64 * 1024;
    // Above this much waiting echo the master is no longer read, so a peer that sends but does not
    // read is held back by the pty instead of growing our memory. The last read may overshoot it
    // by less than 4096 bytes.
    static constexpr std::size_t kEchoBacklogLimit = 64 * 1024;
    static constexpr auto kHangupBackoff = std::chrono::milliseconds(50);

    Status Loop() {
        while (stop_ == StopReason::kNone) {
            if (Status step = Step(); !step.ok()) {
                return step;
            }
        }
        return kOk;
    }

    Status Step() {
        // One clock reading serves the whole step: credit, deadline, pause and timeout all use
        // now_ and so agree with each other.
        now_ = Clock::now();
        if (options_.duration && now_ - start_ >= *options_.duration) {
            stop_ = StopReason::kDuration;
            return kOk;
        }
        pacer_.Refill(now_);
        // Sending comes before the check of remaining(), so the step that writes the last byte
        // also ends the run, without another sleep.
        if (Status sent = SendAll(); !sent.ok()) {
            return sent;
        }
        if (remaining() == 0) {
            stop_ = StopReason::kByteLimit;
            return kOk;
        }
        return WaitAndHandle();
    }

    Status WaitAndHandle() {
        std::array<pollfd, 2> fds{};
        fds[0] = pollfd{signalFd_, POLLIN, 0};
        // poll ignores a negative descriptor. While paused the master is left out entirely,
        // because a hang-up is reported even with no events asked for and would end the sleep at
        // once.
        fds[1] = pollfd{-1, 0, 0};
        if (!paused()) {
            fds[1].fd = master_;
            fds[1].events = MasterEvents();
        }
        const auto timeout = Timeout();
        timespec ts{};
        if (timeout) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*timeout).count();
            // ppoll takes nanoseconds, split here into seconds and the rest; 7,501,000 ns becomes
            // 0 s and 7,501,000 ns. Plain poll would round such waits to whole milliseconds and
            // spoil the pacing.
            ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        const int ready = ::ppoll(fds.data(), fds.size(), timeout ? &ts : nullptr, nullptr);
        if (ready < 0) {
            // An interrupted wait is not a failure; the next Step() works out a new timeout from a
            // new clock reading.
            return errno == EINTR ? Status(kOk) : Status(SystemError("poll failed"));
        }
        if (fds[0].revents & POLLIN) {
            HandleSignal();
        }
        return HandleMaster(fds[1].revents);
    }

    short MasterEvents() const {
        short events = 0;
        if (!options_.echo || echoBox_.size() < kEchoBacklogLimit) {
            events |= POLLIN;
        }
        // POLLOUT is asked for only after the pty was full. Asked for at other times it would be
        // ready at once, and the paced waits would turn into a busy loop.
        if (writeBlocked_) {
            events |= POLLOUT;
        }
        return events;
    }

    // Picks the nearest of the pending deadlines. An empty result means sleep without limit, which
    // happens when the pty is full and no duration is set; then the reader or a signal wakes us.
    std::optional<Clock::duration> Timeout() const {
        std::optional<Clock::duration> timeout;
        const auto consider = [&timeout](Clock::duration d) {
            // A moment already past gives a negative difference, which ppoll would refuse; zero
            // makes it return at once.
            d = std::max(d, Clock::duration::zero());
            timeout = timeout ? std::min(*timeout, d) : d;
        };
        if (options_.duration) {
            consider(start_ + *options_.duration - now_);
        }
        if (paused()) {
            consider(pausedUntil_ - now_);
        } else if (!writeBlocked_) {
            // While blocked, POLLOUT is what wakes us; a timer would spin.
            consider(pacer_.WaitForTick());
        }
        return timeout;
    }

    void HandleSignal() {
        if (const int number = ReadSignal(signalFd_); number != 0) {
            stopSignal_ = number;
            stop_ = StopReason::kSignal;
        }
    }

    Status HandleMaster(short revents) {
        // Handled before reading, so a pty that has room again is written to in the next
        // SendAll().
        if (revents & POLLOUT) {
            writeBlocked_ = false;
        }
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            const std::uint64_t before = counters_.received;
            if (Status received = Receive(); !received.ok()) {
                return received;
            }
            // A hang-up that yields no data would wake us again at once.
            if ((revents & (POLLHUP | POLLERR)) && counters_.received == before) {
                Pause();
            }
        }
        return kOk;
    }

    // The program holds the slave open, so EIO should not come; if it does,
    // the line is down and we look again a little later instead of spinning.
    void Pause() { pausedUntil_ = now_ + kHangupBackoff; }
    bool paused() const { return now_ < pausedUntil_; }

    std::uint64_t remaining() const {
        // Does not go below zero, because SendGenerated cuts each write to this amount.
        return options_.byteLimit == kNoLimit ? kNoLimit : options_.byteLimit - counters_.sent;
    }

    // Writes are bounded per wake-up so that a reader as fast as we are
    // cannot keep us from noticing signals and the deadline.
    Status SendAll() {
        for (int round = 0; round < kMaxWritesPerWake && CanWrite(); ++round) {
            // Echo goes first, but only at a record boundary. If a line is half sent,
            // SendGenerated finishes it up to its end and the next round sends the echo.
            const bool echoNow = !echoBox_.empty() && queue_.untilRecordEnd() == 0;
            auto progressed = echoNow ? SendEcho() : SendGenerated();
            if (!progressed.ok()) {
                return progressed.error();
            }
            // A false answer means no credit, a full pty or an interruption; another round now
            // could not do better.
            if (!progressed.value()) {
                break;
            }
        }
        return kOk;
    }

    bool CanWrite() const { return !writeBlocked_ && !paused(); }

    // Each returns whether it wrote everything it tried to.
    Result<bool> SendEcho() {
        const Bytes pending = echoBox_.pending();
        auto written = Write(pending);
        if (!written.ok()) {
            return written.error();
        }
        echoBox_.Consume(written.value());
        counters_.echoed += written.value();
        // The span kept its own length, so the comparison holds even though Consume may have
        // cleared the box.
        return written.value() == pending.size();
    }

    std::size_t ChunkSize() const {
        return pacer_.unlimited() ? kUnlimitedChunk : pacer_.tickBytes();
    }

    Result<bool> SendGenerated() {
        // The smaller of credit and byte limit. With 20 bytes of credit and 7 left to send, 7 are
        // written, even if that cuts the last record.
        std::uint64_t allowed = std::min(pacer_.allowance(), remaining());
        if (allowed == 0) {
            return false;
        }
        // Refilled only when empty, so what is generated ahead stays near one chunk and text
        // timestamps stay close to the time of sending.
        if (queue_.empty()) {
            queue_.Refill(generator_, ChunkSize());
        }
        if (!echoBox_.empty()) {
            // With echo waiting, SendAll comes here only inside a record, so the queue is not
            // empty and this is at least 1. The write stops at the record's end to let the echo
            // in.
            allowed = std::min<std::uint64_t>(allowed, queue_.untilRecordEnd());
        }
        const Bytes pending = queue_.pending();
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(pending.size(), allowed));
        auto written = Write(pending.first(n));
        if (!written.ok()) {
            return written.error();
        }
        // Only what the pty took is consumed, charged and counted. After a short write the rest
        // stays queued and goes out later, unchanged.
        queue_.Consume(written.value());
        pacer_.Spend(written.value());
        counters_.sent += written.value();
        return written.value() == n;
    }

    // How much the pty took. A full pty is not an error: it sets
    // writeBlocked_, and so does a short write, which means the pty has just
    // filled up; retrying at once would only trickle bytes in.
    Result<std::size_t> Write(Bytes bytes) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            writeBlocked_ = static_cast<std::size_t>(n) < bytes.size();
            return static_cast<std::size_t>(n);
        }
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            writeBlocked_ = true;
            return std::size_t{0};
        }
        if (errno == EINTR) {
            // Interrupted before anything was written: the caller sees no progress, but
            // writeBlocked_ stays clear, so the next step tries again without waiting for POLLOUT.
            return std::size_t{0};
        }
        if (errno == EIO) {
            Pause();
            return std::size_t{0};
        }
        return SystemError("cannot write to the pseudo-terminal");
    }

    Status Receive() {
        std::array<std::uint8_t, 4096> buffer{};
        for (int round = 0; round < kMaxReadsPerWake; ++round) {
            // Tested before each read, not just once per wake-up: sixteen reads of 4096 bytes
            // could add 64 KiB to a nearly full backlog.
            if (options_.echo && echoBox_.size() >= kEchoBacklogLimit) {
                break;
            }
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n > 0) {
                HandleReceived(Bytes(buffer.data(), static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Everything there was has been read; this is the usual way out of the loop.
                break;
            }
            if (n == 0 || errno == EIO) {
                Pause();
                break;
            }
            return SystemError("cannot read from the pseudo-terminal");
        }
        return kOk;
    }

    void HandleReceived(Bytes bytes) {
        counters_.received += bytes.size();
        // Echo mode stores the bytes for SendAll and does not log them, whether or not --quiet is
        // given.
        if (options_.echo) {
            echoBox_.Append(bytes);
        } else if (!options_.quiet) {
            const std::string text = HexLines(bytes);
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
    }

    // The last bytes may still sit in the pty when the limit is reached;
    // closing now would throw them away under a benchmark's reader. Waits
    // until the slave's input queue stays empty for a few ticks, at most
    // a couple of seconds (nobody may be reading at all), or a signal.
    void WaitForReader() {
        constexpr auto kPatience = std::chrono::seconds(2);
        constexpr int kQuietTicksNeeded = 3;
        const auto giveUp = Clock::now() + kPatience;
        int quietTicks = 0;
        while (quietTicks < kQuietTicksNeeded && Clock::now() < giveUp) {
            int queued = 0;
            // Asked of the slave, whose input queue holds what we wrote and nobody has read yet.
            // The master would report the opposite direction.
            if (::ioctl(slave_, FIONREAD, &queued) != 0) {
                return;
            }
            // Any byte still queued starts the count again. Three empty looks in a row, about 30
            // ms, are needed because data may still be on its way into the queue.
            quietTicks = queued == 0 ? quietTicks + 1 : 0;
            pollfd fd{signalFd_, POLLIN, 0};
            // Serves as the sleep between looks and watches for a signal as well. The signal is
            // not read, so the reported reason stays the byte limit.
            if (::poll(&fd, 1, static_cast<int>(Pacer::kTick.count())) > 0) {
                return;
            }
        }
    }

    const Options& options_;
    int master_;
    int slave_;
    int signalFd_;
    // Declared before generator_ and pacer_, which are built from it; members are initialised in
    // the order of declaration.
    Clock::time_point start_;
    Clock::time_point end_;
    Clock::time_point now_;
    // Starts at the clock's epoch, so paused() is false until the first Pause().
    Clock::time_point pausedUntil_;
    Generator generator_;
    Pacer pacer_;
    RecordQueue queue_;
    Outbox echoBox_;
    Counters counters_;
    bool writeBlocked_ = false;
    StopReason stop_ = StopReason::kNone;
    int stopSignal_ = 0;
};

// ---------------------------------------------------------------------------
// Program

void PrintSummary(const Simulator& simulator) {
    const Counters& c = simulator.counters();
    const double seconds = std::chrono::duration<double>(simulator.elapsed()).count();
    // The guard avoids a division by zero when the run ended within one reading of the clock.
    const double perSecond = seconds > 0 ? static_cast<double>(c.sent) / seconds : 0.0;
    std::fprintf(stderr,
                 "zarnel-sim: sent %" PRIu64 " bytes, received %" PRIu64 " bytes, echoed %" PRIu64
                 " bytes in %.3f s (%.0f bytes/s sent)\n",
                 c.sent, c.received, c.echoed, seconds, perSecond);
}

void PrintStopReason(const Simulator& simulator) {
    switch (simulator.stopReason()) {
        case StopReason::kSignal:
            std::fprintf(stderr, "zarnel-sim: stopping on %s\n",
                         SignalName(simulator.stopSignal()));
            break;
        case StopReason::kDuration:
            std::fprintf(stderr, "zarnel-sim: duration reached\n");
            break;
        case StopReason::kByteLimit:
            std::fprintf(stderr, "zarnel-sim: byte limit reached\n");
            break;
        case StopReason::kNone:
            break;
    }
}

Status GiveBackPort(PortMapping& mapping, const std::string& port) {
    // Called explicitly at the normal end so the outcome can be reported; afterwards the mapping's
    // destructor has nothing left to do.
    auto outcome = mapping.Restore();
    if (!outcome.ok()) {
        return outcome.error();
    }
    switch (outcome.value()) {
        case RestoreOutcome::kRestored:
            std::fprintf(stderr, "zarnel-sim: %s -> %s again\n", port.c_str(),
                         mapping.previous()->c_str());
            break;
        case RestoreOutcome::kRemoved:
            break;
        case RestoreOutcome::kLeftAlone:
            std::fprintf(stderr, "zarnel-sim: %s was changed by someone else; left as it is\n",
                         port.c_str());
            break;
    }
    return kOk;
}

// Prints and hands back the exit code in one call, so callers can write "return Report(error);".
int Report(const Error& error) {
    std::fprintf(stderr, "zarnel-sim: %s\n", error.message.c_str());
    if (error.showUsage) {
        std::fputs(kUsage, stderr);
    }
    return error.exitCode;
}

int RunDevice(const Options& options) {
    // The order of the set-up is the reverse of the teardown. Signals are blocked first, and the
    // mapping is created after the pty, so on every return the link is taken back before the
    // terminal it points to closes.
    auto signals = OpenSignalFd();
    if (!signals.ok()) {
        return Report(signals.error());
    }
    auto pty = OpenPty();
    if (!pty.ok()) {
        return Report(pty.error());
    }
    auto folder = PortMapFolder();
    if (!folder.ok()) {
        return Report(folder.error());
    }
    if (Status made = MakeFolders(folder.value()); !made.ok()) {
        return Report(made.error());
    }
    auto mapping = PortMapping::Install(folder.value(), options.port, pty.value().slavePath);
    if (!mapping.ok()) {
        return Report(mapping.error());
    }
    // Printed after the link is in place, so a script may wait for this line and then open the
    // port. The flush matters when stdout is a pipe or file, which would hold the line back in a
    // buffer.
    std::printf("zarnel-sim: %s -> %s\n", options.port.c_str(), pty.value().slavePath.c_str());
    std::fflush(stdout);

    Simulator simulator(options, pty.value().master.get(), pty.value().slave.get(),
                        signals.value().get());
    // A failed run is not returned here; the port is given back and the summary printed first, and
    // then the error sets the exit code.
    const Status ran = simulator.Run();
    PrintStopReason(simulator);
    const Status gaveBack = GiveBackPort(mapping.value(), options.port);
    PrintSummary(simulator);
    if (!ran.ok()) {
        return Report(ran.error());
    }
    return gaveBack.ok() ? kExitOk : Report(gaveBack.error());
}

int Main(int argc, char** argv) {
    // The views point into argv, which lives as long as the program, so passing them around needs
    // no copies.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = ParseOptions(args);
    if (!options.ok()) {
        return Report(options.error());
    }
    // Checked before RunDevice, so asking for help opens no terminal and touches no port map. It
    // goes to stdout, while the usage text after a mistake goes to stderr.
    if (options.value().help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    return RunDevice(options.value());
}

}  // namespace

int main(int argc, char** argv) {
    // Catching here also makes sure the stack is unwound: for an uncaught exception that is not
    // guaranteed, and the PortMapping destructor might not run and leave the COM name pointing at
    // a closed terminal.
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarnel-sim: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "zarnel-sim: unexpected failure\n");
    }
    return kExitFailure;
}
