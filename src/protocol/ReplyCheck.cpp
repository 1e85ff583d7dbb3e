/*
 * Judges a growing reply from its first bytes on, so a wrong address or function is reported
 * without waiting for the full length.
 */
#include "protocol/ReplyCheck.h"

#include "protocol/Crc.h"

namespace orven::protocol {

namespace {

// `frame` must hold at least two bytes, or n - 2 wraps around.
bool crcHolds(std::span<const std::uint8_t> frame) {
  const std::size_t n = frame.size();
  return crc16Modbus(frame.first(n - 2)) == frame[n - 2] + 256 * frame[n - 1];
}

}  // namespace

ReplyStatus checkReply(std::span<const std::uint8_t> bytes, std::uint8_t address,
                       std::uint8_t function, std::size_t length) {
  if (!bytes.empty() && bytes[0] != address) {
    return ReplyStatus::Damaged;
  }
  if (bytes.size() < 2) {
    return ReplyStatus::Incomplete;
  }
  // Function 0x06 is refused as 0x86, and the expected length then drops to 5.
  const bool exception = bytes[1] == (function | 0x80);
  if (!exception && bytes[1] != function) {
    return ReplyStatus::Damaged;
  }
  const std::size_t expected = exception ? kExceptionReplyLength : length;
  if (bytes.size() < expected) {
    return ReplyStatus::Incomplete;
  }
  if (!crcHolds(bytes.first(expected))) {
    return ReplyStatus::Damaged;
  }
  return exception ? ReplyStatus::Exception : ReplyStatus::Complete;
}

}  // namespace orven::protocol
