// CRC-16/MODBUS. Vectors: the published check value of the algorithm (the
// "Catalogue of parametrised CRC algorithms": CRC-16/MODBUS check = 0x4B37 over "123456789")
// and the checksums of the request frames of the meter's documentation, recomputed with an
// independent bit-wise Python implementation.

#include "protocol/Crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orven::protocol {
namespace {

struct CrcCase {
  std::vector<std::uint8_t> bytes;
  std::int32_t expected;
};

TEST(Crc16Modbus, Table) {
  const CrcCase cases[] = {
      {{0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39}, 0x4B37},  // "123456789"
      {{}, -1},                                                          // empty sequence
      {{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A}, 0x15C4},
      {{0x02, 0x03, 0x00, 0x00, 0x00, 0x2A}, 0x26C4},
      {{0x32, 0x03, 0x00, 0x00, 0x00, 0x2A}, 0xD6C1},
      {{0x01, 0x06, 0x00, 0x00, 0x00, 0x02}, 0x0B08},
      {{0x01, 0x06, 0x00, 0x03, 0x04, 0xD2}, 0x57FB},
      {{0x01, 0x06, 0x00, 0x29, 0xFF, 0xFF}, 0xB259},
      {{0x00}, 0x40BF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(crc16Modbus(c.bytes), c.expected);
  }
}

TEST(Crc16Modbus, AppendingTheChecksumLowByteFirstGivesZero) {
  // A property of the reflected CRC: over a whole frame including its CRC the result is 0.
  const std::vector<std::uint8_t> frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x15};
  EXPECT_EQ(crc16Modbus(frame), 0);
}

}  // namespace
}  // namespace orven::protocol
