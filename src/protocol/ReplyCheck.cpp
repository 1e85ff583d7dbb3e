#include "protocol/ReplyCheck.h"

#include "protocol/Crc.h"
#include "protocol/Requests.h"

namespace orven::protocol {

namespace {

// `frame` must hold at least two bytes, or n - 2 wraps around.
bool crcHolds(std::span<const std::uint8_t> frame) {
  const std::size_t n = frame.size();
  return crc16Modbus(frame.first(n - 2)) == frame[n - 2] + 256 * frame[n - 1];
}

ReplyCheck damaged(ReplyDamage damage) {
  return {ReplyStatus::Damaged, damage};
}

}  // namespace

ReplyCheck checkReplyFrame(std::span<const std::uint8_t> bytes, std::uint8_t address,
                           std::uint8_t function, std::size_t length) {
  if (!bytes.empty() && bytes[0] != address) {
    return damaged(ReplyDamage::OtherAddress);
  }
  if (bytes.size() < 2) {
    return {};
  }
  const bool exception = bytes[1] == (function | 0x80);
  if (!exception && bytes[1] != function) {
    return damaged(ReplyDamage::OtherFunction);
  }
  if (!exception && function == kFunctionReadHolding && bytes.size() > 2 && length >= 5 &&
      bytes[2] != length - 5) {
    return damaged(ReplyDamage::ByteCount);
  }
  const std::size_t expected = exception ? kExceptionReplyLength : length;
  if (bytes.size() < expected) {
    return {};
  }
  if (!crcHolds(bytes.first(expected))) {
    return damaged(ReplyDamage::BadCrc);
  }
  return {exception ? ReplyStatus::Exception : ReplyStatus::Complete, ReplyDamage::None};
}

std::optional<LaterReply> findLaterReply(std::span<const std::uint8_t> bytes, std::uint8_t address,
                                         std::uint8_t function, std::size_t length) {
  for (std::size_t offset = 1; offset + kExceptionReplyLength <= bytes.size(); ++offset) {
    const ReplyStatus status = checkReply(bytes.subspan(offset), address, function, length);
    if (status == ReplyStatus::Complete || status == ReplyStatus::Exception) {
      return LaterReply{offset, status};
    }
  }
  return std::nullopt;
}

std::string_view exceptionName(std::uint8_t code) {
  switch (code) {
    case 0x01:
      return "illegal function";
    case 0x02:
      return "illegal data address";
    case 0x03:
      return "illegal data value";
    case 0x04:
      return "server device failure";
    case 0x05:
      return "acknowledge";
    case 0x06:
      return "server device busy";
    case 0x08:
      return "memory parity error";
    case 0x0A:
      return "gateway path unavailable";
    case 0x0B:
      return "gateway target device failed to respond";
    default:
      return {};
  }
}

}  // namespace orven::protocol
