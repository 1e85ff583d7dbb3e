// The compiled-in register map. The per-register rows below are transcribed from the meter's
// register map (columns Unit, Default decimals, Write limit) independently of the map's source
// table, and so cross-check it.

#include "meter/RegisterMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include "support/CaseName.h"

namespace orven::meter {
namespace {

struct Transcribed {
  int address;
  std::string_view unit;
  int decimals;
  int writeLimit;
};

// A row's position must equal its address, because the test looks rows up by index. Too many rows
// would not compile; a missing one would leave a zeroed row at the end, whose address 0 then fails
// the check against the index.
constexpr Transcribed kRows[kRegisterCount] = {
    {0x0000, "", 0, 50},       {0x0001, "", 0, 255},     {0x0002, "", 0, 65535},
    {0x0003, "V", 2, 65535},   {0x0004, "A", 2, 65535},  {0x0005, "℃", 1, 1250},
    {0x0006, "W", 1, 1250},    {0x0007, "Ah", 1, 65535}, {0x0008, "Wh", 0, 65535},
    {0x0009, "Ah", 1, 10000},  {0x000A, "V", 1, 1000},   {0x000B, "%", 2, 10000},
    {0x000C, "V", 2, 10000},   {0x000D, "V", 2, 10000},  {0x000E, "A", 2, 10000},
    {0x000F, "A", 2, 10000},   {0x0010, "℃", 1, 1250},   {0x0011, "℃", 1, 1250},
    {0x0012, "", 0, 1250},     {0x0013, "", 0, 1250},    {0x0014, "sec", 0, 65535},
    {0x0015, "sec", 0, 65535}, {0x0016, "A", 2, 255},    {0x0017, "", 0, 65535},
    {0x0018, "A", 1, 10000},   {0x0019, "A", 2, 200},    {0x001A, "mV", 2, 10000},
    {0x001B, "", 0, 5},        {0x001C, "", 0, 65535},   {0x001D, "", 0, 65535},
    {0x001E, "", 0, 65535},    {0x001F, "", 0, 10000},   {0x0020, "", 0, 10000},
    {0x0021, "", 0, 65535},    {0x0022, "", 0, 65535},   {0x0023, "", 0, 65535},
    {0x0024, "", 0, 65535},    {0x0025, "", 0, 65535},   {0x0026, "", 0, 65535},
    {0x0027, "", 0, 65535},    {0x0028, "", 0, 65535},   {0x0029, "", 0, 65535},
};

TEST(RegisterMapTest, EveryRegisterMatchesTheTranscribedMap) {
  for (int i = 0; i < kRegisterCount; ++i) {
    const Transcribed& row = kRows[i];
    const Register& reg = kRegisters[static_cast<std::size_t>(i)];
    SCOPED_TRACE("register " + std::to_string(i));
    // An assertion that ends the test, since comparing the fields of a misplaced row would only
    // report differences that mean nothing.
    ASSERT_EQ(row.address, i);
    EXPECT_EQ(reg.unit, row.unit);
    EXPECT_EQ(reg.decimals, row.decimals);
    EXPECT_EQ(reg.writeLimit, row.writeLimit);
    // Every description starts with its own address, e.g. "001AH".
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Two hex digits are enough for the map's addresses. For register 26, 26 / 16 is 1 and 26 % 16
    // is 10, the digit A, which gives "001AH".
    const std::string address = {'0', '0', kHex[i / 16], kHex[i % 16], 'H'};
    EXPECT_EQ(reg.description.substr(0, 5), address);
  }
}

TEST(RegisterMapTest, DescriptionsKeepTheirLineBreaks) {
  EXPECT_EQ(kRegisters[0x0009].description,
            "0009H Set \r\r\nNominal battery capacity 0.0~6553.5Ah");
  EXPECT_EQ(kRegisters[0x001C].description,
            "001CH \r\r\nH:Voltage Highest or Lowest States L:Temperature  \r\r\n"
            "Highest or Lowest States");
  EXPECT_EQ(kRegisters[0x0029].description, "0029H");
}

TEST(RegisterMapTest, ElevenLineBreaksInTenDescriptions) {
  int breaks = 0;
  int withBreaks = 0;
  for (const Register& reg : kRegisters) {
    std::string text(reg.description);
    int here = 0;
    // Each pass cuts one CR CR LF out of the copy and counts it, searching again from the start,
    // until none is left. What remains is then free of line breaks unless a stray CR or LF stood
    // outside such a group.
    for (std::size_t pos; (pos = text.find("\r\r\n")) != std::string::npos; ++here) {
      text.erase(pos, 3);
    }
    breaks += here;
    withBreaks += here > 0 ? 1 : 0;
    // No other control character: every CR belongs to a CR CR LF, every LF ends one.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << reg.description;
  }
  // The two totals differ by one because the description of 0x001C holds two breaks; the other
  // nine descriptions hold one each.
  EXPECT_EQ(breaks, 11);
  EXPECT_EQ(withBreaks, 10);
}

TEST(RegisterMapTest, AddressTextIsTheRegisterInFourUpperCaseHexDigits) {
  // The values sit where the text changes form: 0x09 to 0x0A goes from digit to letter, 0x0F to
  // 0x10 carries into the next place, and 0x29 is the last register.
  constexpr struct {
    int reg;
    std::string_view text;
  } kCases[] = {{0x00, "0x0000"}, {0x09, "0x0009"}, {0x0A, "0x000A"}, {0x0F, "0x000F"},
                {0x10, "0x0010"}, {0x1A, "0x001A"}, {0x29, "0x0029"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(addressText(c.reg), c.text) << "register " << c.reg;
  }
}

struct WriteCase {
  int reg;
  // Wider than a register, so that a value out of range reaches the limit check intact. Cut to 16
  // bits first, 70000 would turn into 4464 and -20 into 65516, and both would look like ordinary
  // values.
  std::int64_t typed;
  std::uint16_t written;
};

class WriteLimitTest : public ::testing::TestWithParam<WriteCase> {};

// The value is clamped to the range from 0 to the register's own write limit: 2000 for register
// 0x0005 becomes 1250, and -20 for 0x001B becomes 0. A value equal to the limit, such as 5 for
// 0x001B, passes unchanged.
TEST_P(WriteLimitTest, AValueAboveTheLimitIsTheLimitANegativeOneZero) {
  EXPECT_EQ(limitedWriteValue(GetParam().reg, GetParam().typed), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteLimitTest,
                         ::testing::Values(WriteCase{0x0003, 100, 100},
                                           WriteCase{0x0005, 2000, 1250},
                                           WriteCase{0x0003, 65535, 65535},
                                           WriteCase{0x0003, 70000, 65535},
                                           WriteCase{0x0000, 60, 50}, WriteCase{0x0000, 0, 0},
                                           WriteCase{0x001B, -20, 0}, WriteCase{0x001B, 5, 5}),
                         [](const auto& p) {
                           // GoogleTest takes only letters, digits and underscores in a test name,
                           // and the typed value may carry a minus sign, so it goes through
                           // caseName. Register and value are both needed to keep names distinct,
                           // as register 3 occurs three times.
                           return "Register" + std::to_string(p.param.reg) + "_" +
                                  test::caseName(std::to_string(p.param.typed));
                         });

}  // namespace
}  // namespace orven::meter
