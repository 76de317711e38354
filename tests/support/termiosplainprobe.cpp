// Reads settings back with the C library's termios where the kernel headers
// have no termios2: the standard rates only.
#include <termios.h>

#include <cstdint>

namespace zarnel::testing {

namespace {

struct StandardRate {
    speed_t code;
    std::uint32_t rate;
};

// A speed_t code need not equal its rate in number, so each is paired with the bits per second it
// stands for.
constexpr StandardRate kRates[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
};

}  // namespace

// Looks the terminal's speed code up in kRates, so B115200 gives 115200; a code outside the table
// gives 0.
std::uint32_t OutputRate(int fd) {
    // Zeroed first, so a failed tcgetattr leaves no stray stack contents to be looked up.
    struct termios t {};
    ::tcgetattr(fd, &t);
    const speed_t code = ::cfgetospeed(&t);
    for (const StandardRate& r : kRates) {
        if (r.code == code) {
            return r.rate;
        }
    }
    return 0;
}

// Returns the whole control word; callers mask out the bits they want, such as CSIZE or PARENB. It
// is 0 when tcgetattr fails.
unsigned ControlFlags(int fd) {
    struct termios t {};
    ::tcgetattr(fd, &t);
    return t.c_cflag;
}

}  // namespace zarnel::testing
