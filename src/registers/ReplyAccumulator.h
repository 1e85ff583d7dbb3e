#pragma once
// Collects the meter's reply byte by byte. Replies are framed by count alone: any 89
// consecutive bytes taken since the last reset form a frame, which is handed to the decoder.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/LinkIndicator.h"

namespace orven::registers {

inline constexpr std::int32_t kReplyLength = 89;  // address, 03, 84, 42 registers, CRC

// The reply state, reset directly by the commands and the editing flow.
struct ReplyState {
  // Each byte taken as its decimal text followed by ",", except the byte that completes a frame.
  std::string receiveBuffer;
  std::int32_t byteCounter = 0;    // bytes taken since the last reset, 0..88 between events
  std::int32_t frameComplete = 0;  // 1 only inside the event of a frame's last byte
  std::int32_t editingFlag = 0;    // 1 while the user edits a row: bytes are dropped
};

class ReplyAccumulator {
 public:
  using Decoder = std::function<void(std::string_view receiveBuffer)>;

  // `collected` is told of every byte stored into the buffer.
  ReplyAccumulator(ReplyState& state, link::LinkIndicator& indicator, Decoder decoder,
                   std::function<void()> collected = {});

  // One received byte: lights the indicator, then stores and counts it unless an edit is open;
  // the 89th byte completes the frame, which is decoded and cleared at once.
  void acceptByte(std::uint8_t value);

 private:
  ReplyState& m_state;
  link::LinkIndicator& m_indicator;
  Decoder m_decoder;
  std::function<void()> m_collected;
};

}  // namespace orven::registers
