// The C library's termios, for kernels whose headers lack termios2: only
// the standard rates can be set, and any other rate is refused.
#include <termios.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "serial/rawline.h"
#include "serial/ttysettings.h"

namespace zarnel {

namespace {

// Applies, saves and restores a terminal's settings through tcgetattr and tcsetattr. A table pairs
// each rate with its speed code: applying looks up the code on the way in and turns the code read
// back into a rate on the way out. Saved settings travel as raw bytes in SavedTty, and its valid
// flag guards the restore.
struct StandardRate {
    std::uint32_t rate;
    speed_t code;
};

constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Leaves code untouched when the rate is not in the table, so it may be used only after true.
bool RateCode(std::uint32_t rate, speed_t& code) {
    for (const StandardRate& r : kStandardRates) {
        if (r.rate == rate) {
            code = r.code;
            return true;
        }
    }
    return false;
}

}  // namespace

using rawline::IsPseudoTerminal;
using rawline::kCheckedFlags;

int ApplyTtySettings(int fd, const TtySettings& tty, std::uint32_t& reachedRate) {
    reachedRate = 0;
    speed_t code = 0;
    // Looked up before the terminal is touched: 250000, which is not in the table, returns
    // kRateNotReached with reachedRate 0 and changes nothing.
    if (!RateCode(tty.baudRate, code)) {
        return kRateNotReached;
    }
    struct termios t {};
    if (::tcgetattr(fd, &t) != 0) {
        return errno;
    }
    rawline::MakeRaw(t, tty);
    if (::cfsetispeed(&t, code) != 0 || ::cfsetospeed(&t, code) != 0) {
        return errno;
    }
    // tcsetattr reports success if it could make any of the changes, so only the read-back below
    // shows whether all of them took.
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        return errno;
    }

    if (IsPseudoTerminal(fd)) {
        reachedRate = tty.baudRate;
        return 0;
    }
    struct termios actual {};
    if (::tcgetattr(fd, &actual) != 0) {
        return errno;
    }
    if ((actual.c_cflag & kCheckedFlags) != (t.c_cflag & kCheckedFlags)) {
        return EINVAL;
    }
    // The codes must match exactly, with no 2% margin here. A code outside the table leaves
    // reachedRate at 0.
    const speed_t reached = ::cfgetospeed(&actual);
    for (const StandardRate& r : kStandardRates) {
        if (r.code == reached) {
            reachedRate = r.rate;
        }
    }
    return reached == code ? 0 : kRateNotReached;
}

static_assert(sizeof(struct termios) <= sizeof(SavedTty::bytes));

int SaveTtySettings(int fd, SavedTty& saved) {
    saved.valid = false;
    struct termios t {};
    if (::tcgetattr(fd, &t) != 0) {
        return errno;
    }
    std::memcpy(saved.bytes.data(), &t, sizeof t);
    saved.valid = true;
    return 0;
}

int RestoreTtySettings(int fd, const SavedTty& saved) {
    if (!saved.valid) {
        return EINVAL;
    }
    struct termios t {};
    std::memcpy(&t, saved.bytes.data(), sizeof t);
    // TCSANOW changes the settings at once, without waiting for queued output to leave.
    return ::tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : errno;
}

}  // namespace zarnel
