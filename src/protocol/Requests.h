#pragma once
// The requests the tool puts on the line, as pure functions of their inputs: the Modbus RTU
// read-all and write-single-register requests and the two plain-text commands.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orven::protocol {

inline constexpr std::uint8_t kFunctionReadHolding = 0x03;
inline constexpr std::uint8_t kFunctionWriteSingle = 0x06;
// Holding registers 0x0000..0x0029, all read by one request.
inline constexpr int kRegisterCount = 42;

using Request = std::array<std::uint8_t, 8>;

// address 03 00 00 00 2A CRC(lo) CRC(hi): all 42 registers of the meter at `address`.
Request readAllRequest(std::uint8_t address);

// address 06 00 reg value(hi) value(lo) CRC(lo) CRC(hi).
Request writeSingleRequest(std::uint8_t address, std::uint8_t reg, std::uint16_t value);

// "pwd=" followed by the password as the meter reads it (code page 936 bytes); no terminator,
// no line end, no checksum.
std::vector<std::uint8_t> passwordCommand(std::span<const std::uint8_t> password);

// "XTXL": 58 54 58 4C, switches the meter's TTL output mode.
std::span<const std::uint8_t> modeSwitchCommand();

// 3.5 character times of 11 bits at `baud`, rounded up to whole milliseconds: the silence
// that ends a frame on the line, and the least a device may wait before it answers.
constexpr std::chrono::milliseconds frameSilence(int baud) {
  return std::chrono::milliseconds((35 * 11 * 100 + baud - 1) / baud);
}
// The same silence in microseconds, rounded up; a baud rate below 1 is taken as 1.
constexpr std::chrono::microseconds frameSilenceMicroseconds(int baud) {
  return std::chrono::microseconds((35LL * 11 * 100'000 + (baud < 1 ? 1 : baud) - 1) /
                                   (baud < 1 ? 1 : baud));
}
// One character of 11 bits on the line at `baud`, in microseconds, rounded up.
constexpr std::chrono::microseconds characterTime(int baud) {
  return std::chrono::microseconds((11LL * 1'000'000 + (baud < 1 ? 1 : baud) - 1) /
                                   (baud < 1 ? 1 : baud));
}

// Whether `bytes` are a password command ("pwd=" and the password): what a log keeps of one
// is its first kPasswordPrefixLength bytes, never the password.
inline constexpr std::size_t kPasswordPrefixLength = 4;
bool isPasswordCommand(std::span<const std::uint8_t> bytes);
// Whether `bytes` are the mode-switch command.
bool isModeSwitchCommand(std::span<const std::uint8_t> bytes);

}  // namespace orven::protocol
