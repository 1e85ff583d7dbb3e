#pragma once
// Every byte sequence the tool puts on the line: the read-all and write-register requests
// (Modbus RTU functions 03 and 06) and the two plain-text commands.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orven::protocol {

inline constexpr std::uint8_t kFunctionReadHolding = 0x03;
inline constexpr std::uint8_t kFunctionWriteSingle = 0x06;

// Device address of a device-ID text: the text-to-integer value, low eight bits.
std::uint8_t deviceAddressOf(std::string_view deviceIdText);

// The program-wide outgoing frame and checksum input. Each builder replaces both whole and
// reads the device-ID text afresh through `deviceIdText`.
class FrameBuilder {
 public:
  explicit FrameBuilder(std::function<std::string()> deviceIdText);
  // address 03 00 00 00 2A CRC(lo) CRC(hi)
  void buildReadAllRequest();
  // address 06 00 row value(hi) value(lo) CRC(lo) CRC(hi); `value` already limited to 0..65535.
  void buildWriteRegisterRequest(int row, int value);
  std::span<const std::uint8_t> outgoingFrame() const { return m_frame; }
  std::span<const std::uint8_t> checksumInput() const { return m_checksumInput; }
  // Empties both sequences (at shut-down).
  void release();

 private:
  std::function<std::string()> m_deviceIdText;
  std::vector<std::uint8_t> m_frame;
  std::vector<std::uint8_t> m_checksumInput;
};

// "pwd=" followed by the password text as code page 936 bytes; no terminator or checksum.
std::vector<std::uint8_t> passwordCommand(std::string_view passwordText);

// "XTXL": 58 54 58 4C.
std::span<const std::uint8_t> modeSwitchCommand();

}  // namespace orven::protocol
