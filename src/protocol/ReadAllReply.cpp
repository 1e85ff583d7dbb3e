/*
 * Checks length, function, byte count and CRC in turn, and only then fills in the registers.
 */
#include "protocol/ReadAllReply.h"

#include "protocol/Crc.h"

namespace orven::protocol {

std::optional<ReadAllReply> parseReadAllReply(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kReadAllReplyLength) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> frame = bytes.first(kReadAllReplyLength);
  if (frame[1] != kFunctionReadHolding || frame[2] != 2 * kRegisterCount) {
    return std::nullopt;
  }
  const std::int32_t crc = crc16Modbus(frame.first(kReadAllReplyLength - 2));
  // Low byte first: trailing bytes 34 12 (hex) stand for CRC 0x1234.
  if (crc != frame[kReadAllReplyLength - 2] + 256 * frame[kReadAllReplyLength - 1]) {
    return std::nullopt;
  }
  ReadAllReply reply;
  reply.address = frame[0];
  for (std::size_t r = 0; r < reply.registers.size(); ++r) {
    // Register 0 sits at positions 3 and 4, register 41 at 85 and 86; bytes 01 2C give 300.
    reply.registers[r] = static_cast<std::uint16_t>(frame[3 + 2 * r] * 256 + frame[4 + 2 * r]);
  }
  return reply;
}

}  // namespace orven::protocol
