#include "protocol/Requests.h"

#include <algorithm>

#include "protocol/Crc.h"

namespace orven::protocol {

namespace {

constexpr std::array<std::uint8_t, kPasswordPrefixLength> kPasswordPrefix{'p', 'w', 'd', '='};
constexpr std::array<std::uint8_t, 4> kModeSwitch{'X', 'T', 'X', 'L'};

// The CRC covers the six bytes before it; its low order byte comes first in an RTU frame.
Request withCrc(std::array<std::uint8_t, 6> body) {
  const std::int32_t crc = crc16Modbus(body);
  return {body[0],
          body[1],
          body[2],
          body[3],
          body[4],
          body[5],
          static_cast<std::uint8_t>(crc & 0xFF),
          static_cast<std::uint8_t>((crc >> 8) & 0xFF)};
}

}  // namespace

Request readAllRequest(std::uint8_t address) {
  return withCrc({address, kFunctionReadHolding, 0x00, 0x00, 0x00, kRegisterCount});
}

Request writeSingleRequest(std::uint8_t address, std::uint8_t reg, std::uint16_t value) {
  return withCrc({address, kFunctionWriteSingle, 0x00, reg, static_cast<std::uint8_t>(value >> 8),
                  static_cast<std::uint8_t>(value & 0xFF)});
}

std::vector<std::uint8_t> passwordCommand(std::span<const std::uint8_t> password) {
  // Sized first and filled: GCC 12 warns falsely about inserting into a fresh vector.
  std::vector<std::uint8_t> command(kPasswordPrefix.size() + password.size());
  const auto rest = std::copy(kPasswordPrefix.begin(), kPasswordPrefix.end(), command.begin());
  std::copy(password.begin(), password.end(), rest);
  return command;
}

std::span<const std::uint8_t> modeSwitchCommand() {
  return kModeSwitch;
}

bool isPasswordCommand(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPasswordPrefix.size() &&
         std::equal(kPasswordPrefix.begin(), kPasswordPrefix.end(), bytes.begin());
}

bool isModeSwitchCommand(std::span<const std::uint8_t> bytes) {
  return std::equal(bytes.begin(), bytes.end(), kModeSwitch.begin(), kModeSwitch.end());
}

}  // namespace orven::protocol
