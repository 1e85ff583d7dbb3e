#pragma once
// The traffic log's frames as text, the one form every front end shows: the window's list and
// its "Save as text…", the command-line tool's --trace and monitor.

#include <chrono>
#include <string>

#include "platform/WallClock.h"
#include "session/FrameLog.h"

namespace orven::session {

// Ties the log's monotonic clock to the time of day: `wall` was the time when the monotonic
// clock read `monotonic`.
struct ClockAnchor {
  platform::LocalTime wall;
  std::chrono::microseconds monotonic{0};
};

// A frame's time as the time of day.
platform::LocalTime frameWallTime(const LoggedFrame& frame, const ClockAnchor& anchor);
// A frame's time as local time with milliseconds: "14:03:07.250".
std::string frameTimeText(const LoggedFrame& frame, const ClockAnchor& anchor);
// "TX" for a frame sent, "RX" for one received.
std::string directionText(FrameDirection direction);
// The bytes in upper-case hexadecimal, a blank between bytes: "01 03 00 00 00 2A C4 15"; a
// password command "70 77 64 3D ****".
std::string frameBytesText(const LoggedFrame& frame);
// A duration in milliseconds with one decimal: "45.3 ms".
std::string durationText(std::chrono::microseconds duration);
// What the frame is (meter::meaningText), with a leading "! " for a frame the log marks bad.
std::string frameMeaningText(const LoggedFrame& frame);
// One frame as a line, fields apart by two blanks, ending with "\n":
// "14:03:07.250  RX  01 03 54 ...  reply OK: address 1, 42 registers  latency 45.3 ms  gap 1.0 ms".
std::string frameLine(const LoggedFrame& frame, const ClockAnchor& anchor);
// The counters as one line: "sent 12  good 11  bad CRC 0  exceptions 0  lost 1  stray bytes 0".
std::string countsText(const TrafficCounts& counts);

}  // namespace orven::session
