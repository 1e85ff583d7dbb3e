#include "session/TrafficText.h"

#include "session/ReadingCsv.h"
#include "text/Conversions.h"

namespace orven::session {

platform::LocalTime frameWallTime(const LoggedFrame& frame, const ClockAnchor& anchor) {
  using namespace std::chrono;
  platform::LocalTime at = anchor.wall;
  at.utc -= ceil<milliseconds>(anchor.monotonic - frame.time);
  return at;
}

std::string frameTimeText(const LoggedFrame& frame, const ClockAnchor& anchor) {
  // "2026-12-22T14:03:07.250+01:00": the time of day with its milliseconds.
  return isoTime(frameWallTime(frame, anchor)).substr(11, 12);
}

std::string directionText(FrameDirection direction) {
  return direction == FrameDirection::Sent ? "TX" : "RX";
}

std::string frameBytesText(const LoggedFrame& frame) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(frame.bytes.size() * 3 + 5);
  for (const std::uint8_t b : frame.bytes) {
    if (!text.empty()) {
      text += ' ';
    }
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  if (frame.masked) {
    text += " ****";
  }
  return text;
}

std::string durationText(std::chrono::microseconds duration) {
  return text::fixedDecimals(static_cast<double>(duration.count()) / 1000.0, 1) + " ms";
}

std::string frameMeaningText(const LoggedFrame& frame) {
  std::string text = meter::isBadFrame(frame.meaning.kind) ? "! " : "";
  text += meter::meaningText(frame.meaning);
  return text;
}

std::string frameLine(const LoggedFrame& frame, const ClockAnchor& anchor) {
  std::string line = frameTimeText(frame, anchor);
  line += "  ";
  line += directionText(frame.direction);
  line += "  ";
  line += frameBytesText(frame);
  line += "  ";
  line += frameMeaningText(frame);
  if (frame.latency) {
    line += "  latency ";
    line += durationText(*frame.latency);
  }
  if (frame.gap) {
    line += "  gap ";
    line += durationText(*frame.gap);
  }
  line += '\n';
  return line;
}

std::string countsText(const TrafficCounts& c) {
  using text::integerToText;
  std::string text = "sent " + integerToText(c.sent);
  text += "  good " + integerToText(c.good);
  text += "  bad CRC " + integerToText(c.badCrc);
  text += "  exceptions " + integerToText(c.exceptions);
  text += "  lost " + integerToText(c.lost);
  text += "  stray bytes " + integerToText(c.strayBytes);
  return text;
}

}  // namespace orven::session
