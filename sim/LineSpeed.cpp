#include "LineSpeed.h"

// Not <termios.h>: glibc's struct termios clashes with the kernel's, and only the kernel's
// header has termios2.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace orven::sim {

std::optional<LineSpeed> lineSpeed(int fd) {
  termios2 mode{};
  if (ioctl(fd, TCGETS2, &mode) != 0) {
    return std::nullopt;
  }
  // The kernel fills in both numbers on every set, also for a rate given as a B constant; an
  // input speed left at B0 ("as the output") is reported as the output speed.
  return LineSpeed{static_cast<long>(mode.c_ispeed), static_cast<long>(mode.c_ospeed)};
}

bool setLineSpeed(int fd, long baud) {
  termios2 mode{};
  if (baud <= 0 || ioctl(fd, TCGETS2, &mode) != 0) {
    return false;
  }
  // BOTHER: the rate is the number in c_ospeed, and in c_ispeed for the input side.
  mode.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  mode.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  mode.c_ispeed = static_cast<speed_t>(baud);
  mode.c_ospeed = static_cast<speed_t>(baud);
  return ioctl(fd, TCSETS2, &mode) == 0;
}

}  // namespace orven::sim
