// The decoder against the meter's worked examples, its scaling rules and the scaled value.

#include "meter/Decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/MeterReplies.h"

namespace orven::meter {
namespace {

// Wraps a plain set of registers as a reply, index for index, so that the tests can hand it to the
// decoder.
protocol::ReadAllReply replyOf(const test::Registers& registers) {
  protocol::ReadAllReply reply;
  std::copy(registers.begin(), registers.end(), reply.registers.begin());
  return reply;
}

// One register's two bytes and the row expected from them. `value` stays empty where the row has
// no single number to offer, such as a duration, part of an IP address or a date.
struct Example {
  int reg;
  std::uint8_t high;
  std::uint8_t low;
  const char* data;
  const char* info;
  const char* hex;
  const char* address;
  std::optional<double> value;
  // The default gives 0x0003 two places (0x32 & 15), 0x001E three (0x32 >> 4) and 0x0004 three
  // with a "-" (0x13 is 19, less 16). So 1234 reads 12.34V, 1024 reads 1.024 and 3000 reads
  // -3.000A.
  std::uint16_t scaling = 0x3213;  // register 0x0002
};

// The meter documentation's worked examples, plus the edges around each rule's threshold.
const Example kExamples[] = {
    {0x0000, 0x00, 0x01, "00001", "00001", "0x00 0x01", "0x0000", 1},
    {0x0002, 0x32, 0x13, "12819", "12819", "0x32 0x13", "0x0002", 12819},
    {0x0003, 0x04, 0xD2, "01234", "12.34V", "0x04 0xD2", "0x0003", 12.34},
    {0x0004, 0x0B, 0xB8, "03000", "-3.000A", "0x0B 0xB8", "0x0004", -3.0},
    {0x0005, 0x10, 0xFA, "04346", "-25.0℃", "0x10 0xFA", "0x0005", -25.0},
    {0x0005, 0x00, 0xFA, "00250", "+25.0℃", "0x00 0xFA", "0x0005", 25.0},
    {0x0005, 0x0F, 0xFF, "04095", "+409.5℃", "0x0F 0xFF", "0x0005", 409.5},
    {0x0005, 0x10, 0x00, "04096", "-0.0℃", "0x10 0x00", "0x0005", 0.0},
    {0x0006, 0x04, 0xD2, "01234", "123.4W", "0x04 0xD2", "0x0006", 123.4},
    {0x0007, 0x00, 0x05, "00005", "0.5Ah", "0x00 0x05", "0x0007", 0.5},
    {0x0008, 0x04, 0xD2, "01234", "01234Wh", "0x04 0xD2", "0x0008", 1234},
    {0x000B, 0x27, 0x10, "10000", "100.00%", "0x27 0x10", "0x000B", 100.0},
    {0x0014, 0x00, 0x5A, "00090", "1Min30sec", "0x00 0x5A", "0x0014", std::nullopt},
    {0x0014, 0x00, 0x3B, "00059", "0Min59sec", "0x00 0x3B", "0x0014", std::nullopt},
    {0x0014, 0x00, 0x3C, "00060", "1Min0sec", "0x00 0x3C", "0x0014", std::nullopt},
    {0x0014, 0x00, 0x00, "00000", "0Min0sec", "0x00 0x00", "0x0014", std::nullopt},
    {0x0015, 0x02, 0x58, "00600", "10Min0sec", "0x02 0x58", "0x0015", std::nullopt},
    {0x0018, 0x03, 0xE8, "01000", "75mV100.0A", "0x03 0xE8", "0x0018", 100.0},
    {0x0019, 0x00, 0x5F, "00095", "-0.95A", "0x00 0x5F", "0x0019", -0.95},
    {0x0019, 0x00, 0x82, "00130", "+0.30A", "0x00 0x82", "0x0019", 0.30},
    {0x0019, 0x00, 0x64, "00100", "-1.00A", "0x00 0x64", "0x0019", -1.0},
    {0x0019, 0x00, 0x65, "00101", "+0.01A", "0x00 0x65", "0x0019", 0.01},
    {0x0019, 0x00, 0x00, "00000", "-0.00A", "0x00 0x00", "0x0019", 0.0},
    {0x001A, 0x00, 0x32, "00050", "1A+0.50mV", "0x00 0x32", "0x001A", 0.5},
    {0x001E, 0x04, 0x00, "01024", "1.024", "0x04 0x00", "0x001E", 1.024},
    {0x0023, 0xC0, 0xA8, "49320", "192.168", "0xC0 0xA8", "0x0023", std::nullopt},
    {0x0024, 0x01, 0x64, "00356", ".1.100", "0x01 0x64", "0x0024", std::nullopt},
    {0x0025, 0x01, 0xF6, "00502", ":502", "0x01 0xF6", "0x0025", std::nullopt},
    {0x0025, 0x00, 0x00, "00000", ":0", "0x00 0x00", "0x0025", std::nullopt},
    {0x0026, 0x15, 0x09, "05385", "Y:2021 M:9", "0x15 0x09", "0x0026", std::nullopt},
    {0x0026, 0x05, 0x01, "01281", "Y:205 M:1", "0x05 0x01", "0x0026", std::nullopt},
    {0x0027, 0x1C, 0x05, "07173", "D:28 ID:5", "0x1C 0x05", "0x0027", std::nullopt},
    {0x0029, 0xFF, 0xFF, "65535", "65535", "0xFF 0xFF", "0x0029", 65535},
    // Register 0x0002 carries the decimals of 0x0003 (high & 15), 0x001E (high >> 4) and
    // 0x0004 (low, minus 16 with a "-" sign from 16 on); five or more places leave Info empty.
    {0x0003, 0x04, 0xD2, "01234", "01234V", "0x04 0xD2", "0x0003", 1234, 0x0005},
    {0x0004, 0x04, 0xD2, "01234", "", "0x04 0xD2", "0x0004", std::nullopt, 0x0005},
    {0x0003, 0x04, 0xD2, "01234", "0.1234V", "0x04 0xD2", "0x0003", 0.1234, 0x0410},
    {0x0004, 0x04, 0xD2, "01234", "-01234A", "0x04 0xD2", "0x0004", -1234, 0x0410},
    {0x001E, 0x04, 0xD2, "01234", "", "0x04 0xD2", "0x001E", std::nullopt, 0x5300},
    {0x0003, 0x04, 0xD2, "01234", "1.234V", "0x04 0xD2", "0x0003", 1.234, 0x5300},
};

class DecoderExampleTest : public ::testing::TestWithParam<Example> {};

TEST_P(DecoderExampleTest, RowShowsRawScaledHexAddressAndDescription) {
  const Example& e = GetParam();
  test::Registers regs = test::sampleRegisters();
  // The scaling goes in before the example's own register, so a row about 0x0002 itself is decoded
  // from its own bytes.
  regs[0x0002] = e.scaling;
  // High byte first: 0x04 and 0xD2 make 4 * 256 + 210 = 1234.
  regs[static_cast<std::size_t>(e.reg)] = static_cast<std::uint16_t>(e.high * 256 + e.low);

  // The whole reply is decoded, since a row may depend on the scaling register as well as its own.
  // Indexing by register number relies on the row order that
  // RowsFollowRegisterOrderWithAddressesAndDescriptions checks.
  const RegisterRow row = decodeReply(replyOf(regs))[static_cast<std::size_t>(e.reg)];

  EXPECT_EQ(row.address, e.reg);
  EXPECT_EQ(row.raw, e.high * 256 + e.low);
  EXPECT_EQ(row.data, e.data);
  EXPECT_EQ(row.info, e.info);
  EXPECT_EQ(row.hex, e.hex);
  EXPECT_EQ(row.addressText, e.address);
  EXPECT_EQ(row.description, kRegisters[static_cast<std::size_t>(e.reg)].description);
  EXPECT_EQ(row.unit, kRegisters[static_cast<std::size_t>(e.reg)].unit);
  // An ASSERT, not an EXPECT: it ends the test on a mismatch, before the comparison below could
  // dereference an empty value.
  ASSERT_EQ(row.value.has_value(), e.value.has_value());
  if (e.value) {
    // Allows for the rounding of a few last binary digits, as in 12.34. It also takes -0.0 and 0.0
    // as equal, so for raw 0x1000 in register 0x0005 the minus sign is checked through the Info
    // text alone.
    EXPECT_DOUBLE_EQ(*row.value, *e.value);
  }
}

// GoogleTest needs the names to be unique within the suite and free of spaces and punctuation,
// hence plain hex digits. Register 0x0003 with raw 0x04D2 becomes "Register03_Raw04D2".
std::string exampleName(const ::testing::TestParamInfo<Example>& p) {
  const Example& e = p.param;
  char name[48];
  std::snprintf(name, sizeof name, "Register%02X_Raw%02X%02X", static_cast<unsigned>(e.reg),
                static_cast<unsigned>(e.high), static_cast<unsigned>(e.low));
  std::string text = name;
  // The same register and bytes appear under several scalings, so a scaling other than the default
  // is added to keep the names apart, as in "Register03_Raw04D2_Scaling0005". Comparing with a
  // default Example follows the struct if its default changes.
  if (e.scaling != Example{}.scaling) {
    std::snprintf(name, sizeof name, "_Scaling%04X", static_cast<unsigned>(e.scaling));
    text += name;
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, DecoderExampleTest, ::testing::ValuesIn(kExamples),
                         &exampleName);

TEST(DecoderTest, RowsFollowRegisterOrderWithAddressesAndDescriptions) {
  const RegisterRows rows = decodeReply(replyOf(test::sampleRegisters()));
  for (int reg = 0; reg < kRegisterCount; ++reg) {
    EXPECT_EQ(rows[static_cast<std::size_t>(reg)].address, reg);
  }
  // 15 and 16 show that the address is written in upper-case hex, padded to four digits.
  EXPECT_EQ(rows[0x0F].addressText, "0x000F");
  EXPECT_EQ(rows[0x10].addressText, "0x0010");
  EXPECT_EQ(rows[0x25].description, "0025H IP Port");
  // The control characters inside the description must come through unchanged.
  EXPECT_EQ(rows[0x09].description, "0009H Set \r\r\nNominal battery capacity 0.0~6553.5Ah");
  EXPECT_EQ(rows[0x14].unit, "sec");  // a composite value keeps its register's unit
}

// The rows of a reply made from the last reply's rows equal the rows decoded whole: a changed
// register, the scaling that other rows take their decimals from, a composite text, all at once.
TEST(DecoderTest, RowsUpdatedFromTheLastReplyEqualRowsDecodedWhole) {
  const protocol::ReadAllReply before = replyOf(test::sampleRegisters());
  // `what` names the case in a failure message; `registers` holds pairs of register number and new
  // value, applied on top of `before`.
  struct Change {
    const char* what;
    std::vector<std::pair<std::size_t, std::uint16_t>> registers;
  };
  // Changing 0x0002 is the hard case: the rows of 0x0003, 0x0004 and 0x001E can change while their
  // own registers do not. With 0x0013 and a raw 77, the current has three places and a "-", thus
  // -0.077A. The composite case, 0x0102, is 258 seconds, or 4Min18sec.
  const std::vector<Change> changes{
      {"nothing", {}},
      {"the voltage", {{0x0003, 1251}}},
      {"the scaling alone", {{0x0002, 0x2312}}},
      {"the scaling and the current", {{0x0002, 0x0013}, {0x0004, 77}}},
      {"a composite register", {{0x0014, 0x0102}}},
  };
  for (const Change& change : changes) {
    protocol::ReadAllReply after = before;
    for (const auto& [reg, value] : change.registers) {
      after.registers[reg] = value;
    }
    // Decoded afresh for each case, because updateRows() changes the rows in place and they must
    // match the `before` passed with them.
    RegisterRows rows = decodeReply(before);
    updateRows(rows, before, after);
    EXPECT_EQ(rows, decodeReply(after)) << change.what;
  }
  protocol::ReadAllReply every = before;
  for (std::uint16_t& value : every.registers) {
    // Flipping the lowest bit of both bytes leaves no register with its old value, whatever it
    // was; 0x3213, for one, would become 0x3312. Thus the scaling and all the rows that depend on
    // it change in one update.
    value = static_cast<std::uint16_t>(value ^ 0x0101);
  }
  RegisterRows rows = decodeReply(before);
  updateRows(rows, before, every);
  EXPECT_EQ(rows, decodeReply(every)) << "every register";
}

}  // namespace
}  // namespace orven::meter
