#include "protocol/Frames.h"

#include <array>
#include <utility>

#include "protocol/Crc.h"
#include "text/Conversions.h"

namespace orven::protocol {

namespace {

// The stored request templates. The read-all template is the complete request for address 1.
constexpr std::array<std::uint8_t, 8> kReadAllTemplate{0x01, 0x03, 0x00, 0x00,
                                                       0x00, 0x2A, 0xC4, 0x15};
constexpr std::array<std::uint8_t, 6> kReadAllChecksumTemplate{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A};
constexpr std::array<std::uint8_t, 8> kWriteRegisterTemplate{0x01, 0x06, 0x00, 0x04,
                                                             0x00, 0x00, 0x00, 0x00};

// Positions 7 and 8 (offsets 6 and 7). The low order byte of the CRC comes first in an RTU
// frame. The input is always six bytes, so the checksum is never -1.
void putChecksum(std::vector<std::uint8_t>& frame, std::span<const std::uint8_t> input) {
  const std::int32_t c = crc16Modbus(input);
  frame[6] = static_cast<std::uint8_t>(c & 0xFF);
  frame[7] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
}

}  // namespace

std::uint8_t deviceAddressOf(std::string_view deviceIdText) {
  return static_cast<std::uint8_t>(text::textToInteger(deviceIdText) & 0xFF);
}

FrameBuilder::FrameBuilder(std::function<std::string()> deviceIdText)
    : m_deviceIdText(std::move(deviceIdText)) {}

std::uint8_t FrameBuilder::currentAddress() const {
  return m_deviceIdText ? deviceAddressOf(m_deviceIdText()) : deviceAddressOf({});
}

void FrameBuilder::buildReadAllRequest() {
  m_frame.assign(kReadAllTemplate.begin(), kReadAllTemplate.end());
  m_frame[0] = currentAddress();
  // The checksum input comes from its own six-byte template with the box text read a second
  // time, rather than from positions 1 to 6 of the frame.
  m_checksumInput.assign(kReadAllChecksumTemplate.begin(), kReadAllChecksumTemplate.end());
  m_checksumInput[0] = currentAddress();
  putChecksum(m_frame, m_checksumInput);
}

void FrameBuilder::buildWriteRegisterRequest(int row, int value) {
  m_frame.assign(kWriteRegisterTemplate.begin(), kWriteRegisterTemplate.end());
  m_frame[0] = currentAddress();
  m_frame[3] = static_cast<std::uint8_t>(row & 0xFF);
  m_frame[4] = static_cast<std::uint8_t>((value >> 8) & 0xFF);  // floor(v / 256), low 8 bits
  m_frame[5] = static_cast<std::uint8_t>(value & 0xFF);         // v mod 256
  m_checksumInput.assign(m_frame.begin(), m_frame.begin() + 6);
  putChecksum(m_frame, m_checksumInput);
}

void FrameBuilder::release() {
  m_frame.clear();
  m_frame.shrink_to_fit();
  m_checksumInput.clear();
  m_checksumInput.shrink_to_fit();
}

}  // namespace orven::protocol
