#pragma once
// Cuts the bytes the meter receives into Modbus RTU frames and the two plain-text commands.
//
// Frames are found by length and CRC, for any address: functions 01 to 06 are 8 bytes, 15 and
// 16 say their length in byte 7, 07, 11, 12 and 17 are 4 bytes; a frame of another function
// ends at the next silence on the line. A byte that starts nothing valid is dropped and the
// search goes on at the next one, so the framer falls back into step after garbage. "XTXL" and
// "pwd=" followed by digits are recognised between frames; the digits end at the first other
// byte or at a silence.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orven::sim {

struct Piece {
  enum class Kind { Frame, ModeSwitch, Password };
  Kind kind;
  std::vector<std::uint8_t> bytes;  // the whole frame or command as received
};

class RequestFramer {
 public:
  // Received bytes; returns the pieces they complete, in order.
  std::vector<Piece> feed(std::span<const std::uint8_t> bytes);
  // The line has been quiet for the 3.5-character time: whatever waits is decided now, and
  // bytes that form nothing are dropped.
  std::vector<Piece> silence();
  // True while bytes wait for more or for a silence.
  bool pending() const { return !m_buffer.empty(); }
  // Bytes dropped as garbage since the last call.
  std::size_t takeDropped();

 private:
  std::vector<Piece> scan(bool atSilence);

  std::vector<std::uint8_t> m_buffer;
  std::size_t m_dropped = 0;
};

}  // namespace orven::sim
