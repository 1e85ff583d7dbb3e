#pragma once
// The meter's answer to the read-all request, parsed from its 89 bytes:
//   address, 03, 84 (byte count), 42 registers high byte first, CRC low byte first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/Requests.h"

namespace orven::protocol {

inline constexpr std::size_t kReadAllReplyLength = 5 + 2 * kRegisterCount;  // 89

struct ReadAllReply {
  std::uint8_t address = 0;  // whatever address the meter holds; not checked
  std::array<std::uint16_t, kRegisterCount> registers{};

  friend bool operator==(const ReadAllReply&, const ReadAllReply&) = default;
};

// The reply in the first 89 bytes of `bytes`, or nullopt when there are fewer, or the function
// code is not 3, or the byte count not 84, or the CRC over the first 87 bytes differs from the
// last two. A corrupted, shifted or foreign frame must never be shown: a user editing a row
// would write its wrong value back into the meter.
std::optional<ReadAllReply> parseReadAllReply(std::span<const std::uint8_t> bytes);

}  // namespace orven::protocol
