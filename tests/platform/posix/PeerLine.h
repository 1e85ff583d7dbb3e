#pragma once
// The line settings of a terminal as the kernel holds them (termios2, so that rates without a
// termios constant such as 14400 read back as numbers). Apart from the tests that include
// <termios.h>, which defines the same names.

#include <optional>

namespace orven::platform::posix::test {

struct PeerLine {
  unsigned baud = 0;  // output speed
  unsigned inputBaud = 0;
  int dataBits = 0;
  bool parity = false;
  int stopBits = 0;
  bool hardwareFlow = false;       // CRTSCTS
  bool softwareFlow = false;       // IXON or IXOFF
  bool receiverOn = false;         // CREAD
  bool ignoresModemLines = false;  // CLOCAL
  bool raw = false;     // no line editing, echo, signals, output processing or input translation
  int minBytes = -1;    // VMIN
  int timeTenths = -1;  // VTIME
};

// The settings of the terminal `fd` (for a pseudo-terminal's master: those of its slave).
std::optional<PeerLine> readLine(int fd);
// Sets the opposite of what the device asks for: a cooked line at 1200 baud, 7E2, with
// hardware and software flow control and VMIN 1.
bool setCookedLine(int fd);

}  // namespace orven::platform::posix::test
