// Reads settings back with termios2, whose header cannot share a file with
// <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace zarnel::testing {

std::uint32_t OutputRate(int fd) {
    struct termios2 t {};
    ioctl(fd, TCGETS2, &t);
    return t.c_ospeed;
}

unsigned ControlFlags(int fd) {
    struct termios2 t {};
    ioctl(fd, TCGETS2, &t);
    return t.c_cflag;
}

}  // namespace zarnel::testing
