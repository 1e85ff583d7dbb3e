#pragma once
// Frames the meter's reply to the read-all request out of the bytes the line delivers, by count
// alone: any 89 bytes counted since the last reset form a frame. The framer never looks at the
// bytes themselves; parseReadAllReply() checks the frame.
//
// Resets, made by the meter session:
//   restart()       a read-all request is about to go out: bytes so far dropped, count 0,
//                   collecting again
//   restartCount()  the mode-switch command was handled: count 0, bytes so far kept
//   drop()          the user began to edit a register: count 0, bytes dropped until restart()
// Because restartCount() keeps what was collected, a frame can hold more than 89 bytes; its
// first 89 are the reply.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orven::protocol {

class ReplyFramer {
 public:
  enum class Outcome {
    Dropped,    // an edit is open: the byte was neither counted nor kept
    Collected,  // counted and kept; the frame is not complete yet
    Complete,   // the 89th counted byte: frame() holds the frame until the next call
  };

  Outcome accept(std::uint8_t byte);
  // The frame just completed; empty before the first one.
  std::span<const std::uint8_t> frame() const { return m_frame; }

  void restart();
  void restartCount() { m_counted = 0; }
  void drop();

  // Bytes counted since the last reset, 0..88.
  std::size_t counted() const { return m_counted; }
  // Every byte kept since the last restart() or completed frame.
  std::span<const std::uint8_t> collected() const { return m_collected; }
  bool dropping() const { return m_dropping; }

 private:
  std::vector<std::uint8_t> m_collected;
  std::vector<std::uint8_t> m_frame;
  std::size_t m_counted = 0;
  bool m_dropping = false;
};

}  // namespace orven::protocol
