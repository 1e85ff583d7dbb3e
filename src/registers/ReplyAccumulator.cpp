/*
 * Appends each received byte as decimal text to the shared reply state and passes the buffer to
 * the decoder at the 89th. Bytes 1, 3, 84 are stored as "1,3,84,".
 */
#include "registers/ReplyAccumulator.h"

#include <utility>

#include "text/Conversions.h"

namespace orven::registers {

ReplyAccumulator::ReplyAccumulator(ReplyState& state, link::LinkIndicator& indicator,
                                   Decoder decoder, std::function<void()> collected)
    : m_state(state),
      m_indicator(indicator),
      m_decoder(std::move(decoder)),
      m_collected(std::move(collected)) {}

void ReplyAccumulator::acceptByte(std::uint8_t value) {
  const std::string text = text::integerToText(value);
  m_indicator.set(link::kGreen);
  // While a row is edited the indicator still turns green, but the byte is neither stored nor
  // counted.
  if (m_state.editingFlag != 1) {
    ++m_state.byteCounter;
    m_state.receiveBuffer += text;
    if (m_state.byteCounter >= kReplyLength) {
      m_state.frameComplete = 1;
      m_state.byteCounter = 0;
    } else {
      m_state.receiveBuffer += ',';
    }
    if (m_collected) {
      m_collected();
    }
  }
  if (m_state.frameComplete == 1) {
    if (m_decoder) {
      m_decoder(m_state.receiveBuffer);
    }
    // Cleared only after decoding, because the decoder is given a view into this buffer.
    m_state.frameComplete = 0;
    m_state.receiveBuffer.clear();
  }
}

}  // namespace orven::registers
