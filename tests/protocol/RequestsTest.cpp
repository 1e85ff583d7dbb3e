// The requests as pure functions. Frame vectors: those the meter's documentation lists; for
// address 0 and 0x2C (the low byte of 300) recomputed with an independent bit-wise Python
// CRC-16/MODBUS.

#include "protocol/Requests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orven::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies into a vector because std::span has no operator==. The copy is made within the calling
// expression, so a temporary may be passed.
Bytes bytesOf(std::span<const std::uint8_t> span) {
  return Bytes(span.begin(), span.end());
}

struct ReadAllCase {
  std::uint8_t address;
  Bytes expected;
};

class ReadAllRequestTest : public ::testing::TestWithParam<ReadAllCase> {};

// The count field 0x002A is 42, and the start register is 0.
TEST_P(ReadAllRequestTest, AsksForAllFortyTwoRegisters) {
  EXPECT_EQ(bytesOf(readAllRequest(GetParam().address)), GetParam().expected);
}

// Only the address byte and the CRC differ between the cases. The names print the address in
// decimal, so 0x2C runs as Address44.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ReadAllRequestTest,
    ::testing::Values(ReadAllCase{1, {0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x15}},
                      ReadAllCase{2, {0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x26}},
                      ReadAllCase{50, {0x32, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC1, 0xD6}},
                      ReadAllCase{0, {0x00, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC5, 0xC4}},
                      ReadAllCase{0x2C, {0x2C, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC2, 0x68}}),
    [](const auto& p) { return "Address" + std::to_string(p.param.address); });

struct WriteCase {
  std::uint8_t reg;
  std::uint16_t value;
  Bytes expected;
};

class WriteSingleRequestTest : public ::testing::TestWithParam<WriteCase> {};

// 1234 is 0x04D2 and goes out as 04 D2. The CRC goes the other way round, low byte first: 0x57FB
// ends the frame as FB 57.
TEST_P(WriteSingleRequestTest, CarriesRegisterAndValueHighByteFirst) {
  EXPECT_EQ(bytesOf(writeSingleRequest(1, GetParam().reg, GetParam().value)), GetParam().expected);
}

// Register 41 is the last of the 42, and 65535 the largest value the field holds.
INSTANTIATE_TEST_SUITE_P(
    Registers, WriteSingleRequestTest,
    ::testing::Values(WriteCase{0, 2, {0x01, 0x06, 0x00, 0x00, 0x00, 0x02, 0x08, 0x0B}},
                      WriteCase{3, 1234, {0x01, 0x06, 0x00, 0x03, 0x04, 0xD2, 0xFB, 0x57}},
                      WriteCase{41, 65535, {0x01, 0x06, 0x00, 0x29, 0xFF, 0xFF, 0x59, 0xB2}}),
    [](const auto& p) {
      // Register and value together keep the names unique, as in Register3_Value1234.
      return "Register" + std::to_string(p.param.reg) + "_Value" + std::to_string(p.param.value);
    });

// An empty password leaves the four prefix bytes alone. Password bytes follow unchanged, those
// above 0x7F too, and neither command gets a length, an end mark or a CRC.
TEST(TextCommandTest, PasswordIsPrefixedAndModeSwitchIsFourBytes) {
  EXPECT_EQ(passwordCommand({}), (Bytes{0x70, 0x77, 0x64, 0x3D}));
  const Bytes password{0xC3, 0xDC, 0x30};
  EXPECT_EQ(passwordCommand(password), (Bytes{0x70, 0x77, 0x64, 0x3D, 0xC3, 0xDC, 0x30}));
  EXPECT_EQ(bytesOf(modeSwitchCommand()), (Bytes{0x58, 0x54, 0x58, 0x4C}));
}

}  // namespace
}  // namespace orven::protocol
