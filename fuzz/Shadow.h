#pragma once
// What both fuzz targets' shadows share: written apart from the core on purpose, so that a
// fault in the core cannot hide in the oracle.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/ReadAllReply.h"

namespace orven::fuzz {

inline constexpr std::size_t kReplyLength = protocol::kReadAllReplyLength;
inline constexpr int kRegisterCount = protocol::kRegisterCount;

[[noreturn]] inline void violated(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant violated: %s %s\n", what, detail.c_str());
  std::abort();
}

// CRC-16/MODBUS bit by bit (polynomial 0xA001 reflected, initial 0xFFFF), apart from the
// core's table-driven one, over the first `count` values of `values` (each a byte).
template <typename Values>
std::uint32_t crc16(const Values& values, std::size_t count) {
  std::uint32_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= static_cast<std::uint32_t>(values[i]);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1;
    }
  }
  return crc;
}

// Function 3, byte count 84, CRC over the first 87 values, low byte first.
template <typename Values>
bool validReply(const Values& values) {
  return values[1] == 3 && values[2] == 2 * kRegisterCount &&
         crc16(values, kReplyLength - 2) ==
             static_cast<std::uint32_t>(values[kReplyLength - 2] + 256 * values[kReplyLength - 1]);
}

// "0x0A".
inline std::string hexByte(int byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(byte >> 4) & 15] + kDigits[byte & 15];
}

// The fuzzer's input, byte by byte; past its end every byte reads as 0.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool done() const { return m_pos >= m_size; }
  std::uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

}  // namespace orven::fuzz
