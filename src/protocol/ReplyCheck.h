#pragma once
// How far the bytes received since a request answer it, for a client that waits for each
// answer: the normal reply of its function and length, the meter's exception reply, or
// something else. Modbus RTU frames carry no length of their own; these rules tell an answer
// by its address, function code and CRC.

#include <cstddef>
#include <cstdint>
#include <span>

namespace orven::protocol {

// An exception reply: address, function | 0x80, exception code, CRC.
inline constexpr std::size_t kExceptionReplyLength = 5;

enum class ReplyStatus {
  Incomplete,  // what has come so far can still become the reply
  Complete,    // the first `length` bytes are the reply, its CRC right
  Exception,   // the meter's exception reply, its CRC right
  Damaged,     // another address or function, or a wrong CRC: never the reply
};

// The status of `bytes` (all received since the request to `address` with `function` left)
// when the normal reply is `length` bytes long. Bytes beyond the reply are not looked at.
ReplyStatus checkReply(std::span<const std::uint8_t> bytes, std::uint8_t address,
                       std::uint8_t function, std::size_t length);

// The exception code of an Exception reply.
inline std::uint8_t exceptionCode(std::span<const std::uint8_t> reply) {
  return reply[2];
}

}  // namespace orven::protocol
