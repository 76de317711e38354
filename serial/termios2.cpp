// The kernel's termios2 interface, which takes any baud rate (BOTHER). Its
// header clashes with the C library's <termios.h>, so it has this file to
// itself.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>
#include <cstring>

#include "serial/rawline.h"
#include "serial/ttysettings.h"

// Applies, saves and restores a terminal's settings with ioctl calls on one termios2 structure.
// Applying reads the current settings, changes them, writes them and reads them again, and that
// second read decides the result.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace zarnel {

using rawline::IsPseudoTerminal;
using rawline::kCheckedFlags;

int ApplyTtySettings(int fd, const TtySettings& tty, std::uint32_t& reachedRate) {
    reachedRate = 0;
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        return errno;
    }
    rawline::MakeRaw(t, tty);
    // Both rate fields are cleared first because BOTHER is OR-ed in: bits left from an earlier
    // rate code would turn it into another code.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = tty.baudRate;
    t.c_ospeed = tty.baudRate;
    if (::ioctl(fd, TCSETS2, &t) != 0) {
        return errno;
    }

    if (IsPseudoTerminal(fd)) {
        reachedRate = tty.baudRate;
        return 0;
    }
    struct termios2 actual {};
    if (::ioctl(fd, TCGETS2, &actual) != 0) {
        return errno;
    }
    if ((actual.c_cflag & kCheckedFlags) != (t.c_cflag & kCheckedFlags)) {
        return EINVAL;
    }
    // Set before the check, so the caller learns the actual rate even when kRateNotReached is
    // returned.
    reachedRate = actual.c_ospeed;
    return CheckReachedRate(tty.baudRate, reachedRate);
}

static_assert(sizeof(struct termios2) <= sizeof(SavedTty::bytes));

int SaveTtySettings(int fd, SavedTty& saved) {
    // Cleared first, so a failed save cannot leave an older copy marked as restorable.
    saved.valid = false;
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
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
    struct termios2 t {};
    std::memcpy(&t, saved.bytes.data(), sizeof t);
    return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

}  // namespace zarnel
