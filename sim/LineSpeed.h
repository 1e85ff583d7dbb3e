#pragma once
// A terminal line's speed in baud, any rate the kernel takes (Linux). The classic termios calls
// know only the rates that have a B constant, and there is none for 14400, so the speeds are read
// and set as termios2 holds them. On a pseudo-terminal the master side reports what a client
// set on the slave side.

#include <optional>

namespace orven::sim {

struct LineSpeed {
  long input = 0;   // baud
  long output = 0;  // baud
  bool operator==(const LineSpeed&) const = default;
};

std::optional<LineSpeed> lineSpeed(int fd);

// Sets both directions to `baud`, as a client does; the line's other settings stay.
bool setLineSpeed(int fd, long baud);

}  // namespace orven::sim
