#pragma once
// Baud rates that termios has no constant for (14400): termios2 with BOTHER. Apart from the
// rest of the device because <asm/termbits.h> and <termios.h> define the same names.

namespace orven::platform::posix {

// Sets both line speeds of the terminal `fd` to `baud`; returns the output speed the driver
// then reports (the nearest it can do), 0 if it refuses.
unsigned setCustomSpeed(int fd, unsigned baud);

}  // namespace orven::platform::posix
