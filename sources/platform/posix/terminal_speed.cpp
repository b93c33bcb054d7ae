// Line speeds as numbers: TCGETS2 / TCSETS2 with BOTHER where the system has them.
#include "terminal_speed.h"

#include <errno.h>
#include <sys/ioctl.h>

#if defined(__linux__)
#include <asm/termbits.h>
#endif

namespace plat {
namespace detail {

#if defined(__linux__) && defined(TCGETS2) && defined(BOTHER)

bool setTerminalSpeed(int fd, std::uint32_t baud) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~CBAUD;
  tio.c_cflag |= BOTHER;
  tio.c_cflag &= ~(CBAUD << IBSHIFT);  // the input speed follows the output speed
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &tio) != 0) return false;
  // A driver that cannot come within a UART's tolerance (3 %) of the speed refuses it too.
  termios2 back{};
  if (ioctl(fd, TCGETS2, &back) != 0) return false;
  const std::uint64_t off = back.c_ospeed > baud ? back.c_ospeed - baud : baud - back.c_ospeed;
  if (off * 100 > std::uint64_t{baud} * 3) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool terminalSpeed(int fd, std::uint32_t* baud) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  *baud = tio.c_ospeed;
  return true;
}

#else

bool setTerminalSpeed(int, std::uint32_t) {
  errno = EINVAL;
  return false;
}

bool terminalSpeed(int, std::uint32_t*) {
  errno = EINVAL;
  return false;
}

#endif

}  // namespace detail
}  // namespace plat
