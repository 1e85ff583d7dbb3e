/*
 * Copies a terminal's line settings out of the kernel into plain fields, and puts a terminal into
 * a state far from the one a serial device asks for. A test calls the setter first, lets the
 * device open the line, then reads the result back. Both work directly on the given descriptor,
 * keep no state between calls and report a failed ioctl through their return value.
 */
#include "PeerLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace orven::platform::posix::test {

std::optional<PeerLine> readLine(int fd) {
  termios2 mode{};
  if (::ioctl(fd, TCGETS2, &mode) != 0) {
    return std::nullopt;
  }
  PeerLine line;
  line.baud = mode.c_ospeed;
  line.inputBaud = mode.c_ispeed;
  switch (mode.c_cflag & CSIZE) {
    case CS5:
      line.dataBits = 5;
      break;
    case CS6:
      line.dataBits = 6;
      break;
    case CS7:
      line.dataBits = 7;
      break;
    default:
      line.dataBits = 8;
      break;
  }
  line.parity = (mode.c_cflag & PARENB) != 0;
  line.stopBits = (mode.c_cflag & CSTOPB) != 0 ? 2 : 1;
  line.hardwareFlow = (mode.c_cflag & CRTSCTS) != 0;
  line.softwareFlow = (mode.c_iflag & (IXON | IXOFF)) != 0;
  line.receiverOn = (mode.c_cflag & CREAD) != 0;
  line.ignoresModemLines = (mode.c_cflag & CLOCAL) != 0;
  line.raw = (mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (mode.c_oflag & OPOST) == 0 &&
             (mode.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK)) == 0;
  line.minBytes = mode.c_cc[VMIN];
  line.timeTenths = mode.c_cc[VTIME];
  return line;
}

bool setCookedLine(int fd) {
  termios2 mode{};
  if (::ioctl(fd, TCGETS2, &mode) != 0) {
    return false;
  }
  mode.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  mode.c_oflag |= OPOST;
  mode.c_iflag |= ICRNL | IXON | IXOFF;
  // The old speed codes, output and input, must go before the new ones are OR-ed in: two codes
  // merged bit by bit would name some other speed.
  mode.c_cflag &= ~(CSIZE | CBAUD | (CBAUD << IBSHIFT) | CLOCAL | CREAD);
  mode.c_cflag |= CS7 | PARENB | CSTOPB | CRTSCTS | B1200 | (B1200 << IBSHIFT);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 5;
  return ::ioctl(fd, TCSETS2, &mode) == 0;
}

}  // namespace orven::platform::posix::test
