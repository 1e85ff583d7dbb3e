/*
 * Folds a byte sequence into one 16-bit checksum, returned widened so that -1 can mark empty
 * input.
 */
#include "protocol/Crc.h"

namespace orven::protocol {

std::int32_t crc16Modbus(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return -1;
  }
  std::uint32_t c = 0xFFFF;
  for (std::uint8_t b : bytes) {
    c ^= b;
    for (int bit = 0; bit < 8; ++bit) {
      // With a first byte of 0x01, c starts as 0xFFFE; the first step gives 0x7FFF, the second
      // 0x3FFF ^ 0xA001 = 0x9FFE.
      c = (c & 1U) != 0 ? (c >> 1) ^ 0xA001U : c >> 1;
    }
  }
  return static_cast<std::int32_t>(c);
}

}  // namespace orven::protocol
