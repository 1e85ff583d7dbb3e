#pragma once
// Builds the bytes a meter sends, for tests: read-all replies from register values, with a
// correct CRC unless a test spoils it on purpose.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/Crc.h"
#include "protocol/Requests.h"

namespace orven::test {

using Registers = std::array<std::uint16_t, protocol::kRegisterCount>;

inline void appendCrc(std::vector<std::uint8_t>& frame) {
  const auto crc = static_cast<std::uint32_t>(protocol::crc16Modbus(frame));
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// address, 03, 84, the registers high byte first, CRC low byte first: 89 bytes.
inline std::vector<std::uint8_t> readAllReply(const Registers& regs, std::uint8_t address = 1) {
  std::vector<std::uint8_t> frame{address, 0x03, 2 * protocol::kRegisterCount};
  for (std::uint16_t r : regs) {
    frame.push_back(static_cast<std::uint8_t>(r >> 8));
    frame.push_back(static_cast<std::uint8_t>(r & 0xFF));
  }
  appendCrc(frame);
  return frame;
}

// A plausible register set: register 0x0002 = 0x32 0x13 as in the decoder's worked examples.
inline Registers sampleRegisters() {
  Registers regs{};
  for (std::size_t i = 0; i < regs.size(); ++i) {
    regs[i] = static_cast<std::uint16_t>(i * 257 + 1);
  }
  regs[0x0002] = 0x3213;
  return regs;
}

// The receive-buffer text of `bytes`: decimal texts joined by ",".
inline std::string bufferText(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      text += ',';
    }
    text += std::to_string(bytes[i]);
  }
  return text;
}

}  // namespace orven::test
