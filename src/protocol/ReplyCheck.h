#pragma once
// How far the bytes received since a request answer it, for a client that waits for each
// answer: the normal reply of its function and length, the meter's exception reply, or
// something else. Modbus RTU frames carry no length of their own; these rules tell an answer
// by its address, function code, byte count (of a read reply) and CRC.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orven::protocol {

// An exception reply: address, function | 0x80, exception code, CRC.
inline constexpr std::size_t kExceptionReplyLength = 5;

enum class ReplyStatus {
  Incomplete,  // what has come so far can still become the reply
  Complete,    // the first `length` bytes are the reply, its CRC right
  Exception,   // the meter's exception reply, its CRC right
  Damaged,     // another address or function, or a wrong byte count or CRC: never the reply
};

// Why bytes that are Damaged can never be the reply.
enum class ReplyDamage { None, OtherAddress, OtherFunction, ByteCount, BadCrc };

struct ReplyCheck {
  ReplyStatus status = ReplyStatus::Incomplete;
  ReplyDamage damage = ReplyDamage::None;  // with Damaged
};

// The status of `bytes` (all received since the request to `address` with `function` left)
// when the normal reply is `length` bytes long. A read reply (function 03) carries its byte
// count, `length` - 5, after the function code. Bytes beyond the reply are not looked at.
ReplyCheck checkReplyFrame(std::span<const std::uint8_t> bytes, std::uint8_t address,
                           std::uint8_t function, std::size_t length);

inline ReplyStatus checkReply(std::span<const std::uint8_t> bytes, std::uint8_t address,
                              std::uint8_t function, std::size_t length) {
  return checkReplyFrame(bytes, address, function, length).status;
}

// A reply that starts later than the first byte received: a stray byte before it on the line
// (noise at the turnaround, another device's echo) spoils the frame that starts at the first
// byte, not the one that follows.
struct LaterReply {
  std::size_t offset = 0;
  ReplyStatus status = ReplyStatus::Complete;  // Complete or Exception
};

// The first reply or exception reply, whole and checked, that starts after the first byte of
// `bytes`; none while there is none.
std::optional<LaterReply> findLaterReply(std::span<const std::uint8_t> bytes, std::uint8_t address,
                                         std::uint8_t function, std::size_t length);

// The exception code of an Exception reply.
inline std::uint8_t exceptionCode(std::span<const std::uint8_t> reply) {
  return reply[2];
}

// What Modbus names an exception code ("illegal data address"); empty for a code it does not
// define.
std::string_view exceptionName(std::uint8_t code);

}  // namespace orven::protocol
