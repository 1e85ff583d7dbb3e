/*
 * Reads the terminal's mode, changes only its speeds, and reads it back to learn the rate actually
 * set.
 */
#include "platform/posix/CustomSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace orven::platform::posix {

unsigned setCustomSpeed(int fd, unsigned baud) {
  termios2 mode{};
  if (::ioctl(fd, TCGETS2, &mode) != 0) {
    return 0;
  }
  // Cleared first, since OR-ing BOTHER onto an old rate code would mix the two.
  mode.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  mode.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  mode.c_ispeed = baud;
  mode.c_ospeed = baud;
  if (::ioctl(fd, TCSETS2, &mode) != 0 || ::ioctl(fd, TCGETS2, &mode) != 0) {
    return 0;
  }
  return mode.c_ospeed;
}

}  // namespace orven::platform::posix
