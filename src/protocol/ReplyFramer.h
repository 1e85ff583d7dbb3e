#pragma once
// Frames the meter's reply to the read-all request out of the bytes the line delivers, by count
// alone: any 89 bytes counted since the last reset form a frame. The framer never looks at the
// bytes themselves; parseReadAllReply() checks the frame.
//
// Resets, made by the meter session:
//   restart()       a read-all request is about to go out: bytes so far dropped, count 0
//   restartCount()  the mode-switch command was handled, or an edit began: count 0, bytes
//                   so far kept
// Because restartCount() keeps what was collected, a frame can hold more than 89 bytes; its
// first 89 are the reply.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orven::protocol {

class ReplyFramer {
 public:
  // Counts and keeps `byte`; true when it is the 89th counted, and frame() then holds the
  // frame until the next call.
  bool accept(std::uint8_t byte);
  // The frame just completed; empty before the first one.
  std::span<const std::uint8_t> frame() const { return m_frame; }

  void restart();
  void restartCount() { m_counted = 0; }

  // Bytes counted since the last reset, 0..88.
  std::size_t counted() const { return m_counted; }
  // Every byte kept since the last restart() or completed frame.
  std::span<const std::uint8_t> collected() const { return m_collected; }

 private:
  std::vector<std::uint8_t> m_collected;
  std::vector<std::uint8_t> m_frame;
  std::size_t m_counted = 0;
};

}  // namespace orven::protocol
