#pragma once
// Every byte sequence the tool puts on the line: the read-all and write-register requests
// (Modbus RTU functions 03 and 06) and the two plain-text commands.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Requests.h"

namespace orven::protocol {

// Device address of a device-ID text: the text-to-integer value, low eight bits.
std::uint8_t deviceAddressOf(std::string_view deviceIdText);

// The program-wide outgoing frame and checksum input. Each builder replaces both whole (8 and 6
// bytes) and reads the device-ID text afresh through `deviceIdText`, which returns the current
// text of the device-ID box (UTF-8); an empty std::function reads as the empty text (address 0).
// Both sequences are empty until the first build. The checksum input always equals positions 1
// to 6 of the frame just built; the CRC is computed over it, never over the whole frame.
class FrameBuilder {
 public:
  explicit FrameBuilder(std::function<std::string()> deviceIdText);
  // address 03 00 00 00 2A CRC(lo) CRC(hi). Calls `deviceIdText` twice: once
  // for the frame's address, once for the checksum input's.
  void buildReadAllRequest();
  // address 06 00 row value(hi) value(lo) CRC(lo) CRC(hi); `value` already limited to 0..65535.
  // Row and value bytes are taken modulo 256. Calls `deviceIdText` once.
  void buildWriteRegisterRequest(int row, int value);
  std::span<const std::uint8_t> outgoingFrame() const { return m_frame; }
  std::span<const std::uint8_t> checksumInput() const { return m_checksumInput; }
  // Empties both sequences (at shut-down).
  void release();

 private:
  std::uint8_t currentAddress() const;

  std::function<std::string()> m_deviceIdText;
  std::vector<std::uint8_t> m_frame;
  std::vector<std::uint8_t> m_checksumInput;
};

}  // namespace orven::protocol
