// The decoder against the meter's worked examples, its scaling rules, and the check that keeps
// damaged frames off the list.

#include "registers/RegisterDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MainWindowLayout.h"
#include "fake/FakeControls.h"
#include "registers/Conversions.h"
#include "support/MeterReplies.h"

namespace orven::registers {
namespace {

class DecoderTest : public ::testing::Test {
 protected:
  DecoderTest() { table.load(); }

  void decode(const test::Registers& regs) {
    decoder.decodeReply(test::bufferText(test::readAllReply(regs)));
  }
  void decodeBytes(const std::vector<std::uint8_t>& bytes) {
    decoder.decodeReply(test::bufferText(bytes));
  }
  std::vector<std::vector<std::string>> rows() const {
    std::vector<std::vector<std::string>> all;
    for (int r = 0; r < list.rowCount(); ++r) {
      std::vector<std::string> cells;
      for (int c = 0; c < 5; ++c) {
        cells.push_back(list.cellText(r, c));
      }
      all.push_back(cells);
    }
    return all;
  }

  fake::FakeEventLoop loop;
  fake::FakeReportList list{loop, app::layout::超级列表框1};
  RegisterTable table;
  RegisterDecoder decoder{list, table};
};

struct Example {
  int reg;
  std::uint8_t high;
  std::uint8_t low;
  const char* data;
  const char* info;
  const char* hex;
  const char* address;
  std::uint16_t scaling = 0x3213;  // register 0x0002
};

// The meter documentation's worked examples, plus the edges around each rule's threshold.
const Example kExamples[] = {
    {0x0000, 0x00, 0x01, "00001", "00001", "0x00 0x01", "0x0000"},
    {0x0002, 0x32, 0x13, "12819", "12819", "0x32 0x13", "0x0002"},
    {0x0003, 0x04, 0xD2, "01234", "12.34V", "0x04 0xD2", "0x0003"},
    {0x0004, 0x0B, 0xB8, "03000", "-3.000A", "0x0B 0xB8", "0x0004"},
    {0x0005, 0x10, 0xFA, "04346", "-25.0℃", "0x10 0xFA", "0x0005"},
    {0x0005, 0x00, 0xFA, "00250", "+25.0℃", "0x00 0xFA", "0x0005"},
    {0x0005, 0x0F, 0xFF, "04095", "+409.5℃", "0x0F 0xFF", "0x0005"},
    {0x0005, 0x10, 0x00, "04096", "-0.0℃", "0x10 0x00", "0x0005"},
    {0x0006, 0x04, 0xD2, "01234", "123.4W", "0x04 0xD2", "0x0006"},
    {0x0007, 0x00, 0x05, "00005", "0.5Ah", "0x00 0x05", "0x0007"},
    {0x0008, 0x04, 0xD2, "01234", "01234Wh", "0x04 0xD2", "0x0008"},
    {0x000B, 0x27, 0x10, "10000", "100.00%", "0x27 0x10", "0x000B"},
    {0x0014, 0x00, 0x5A, "00090", "1Min30sec", "0x00 0x5A", "0x0014"},
    {0x0014, 0x00, 0x3B, "00059", "0Min59sec", "0x00 0x3B", "0x0014"},
    {0x0014, 0x00, 0x3C, "00060", "1Min0sec", "0x00 0x3C", "0x0014"},
    {0x0014, 0x00, 0x00, "00000", "0Min0sec", "0x00 0x00", "0x0014"},
    {0x0015, 0x02, 0x58, "00600", "10Min0sec", "0x02 0x58", "0x0015"},
    {0x0018, 0x03, 0xE8, "01000", "75mV100.0A", "0x03 0xE8", "0x0018"},
    {0x0019, 0x00, 0x5F, "00095", "-0.95A", "0x00 0x5F", "0x0019"},
    {0x0019, 0x00, 0x82, "00130", "+0.30A", "0x00 0x82", "0x0019"},
    {0x0019, 0x00, 0x64, "00100", "-1.00A", "0x00 0x64", "0x0019"},
    {0x0019, 0x00, 0x65, "00101", "+0.01A", "0x00 0x65", "0x0019"},
    {0x0019, 0x00, 0x00, "00000", "-0.00A", "0x00 0x00", "0x0019"},
    {0x001A, 0x00, 0x32, "00050", "1A+0.50mV", "0x00 0x32", "0x001A"},
    {0x001E, 0x04, 0x00, "01024", "1.024", "0x04 0x00", "0x001E"},
    {0x0023, 0xC0, 0xA8, "49320", "192.168", "0xC0 0xA8", "0x0023"},
    {0x0024, 0x01, 0x64, "00356", ".1.100", "0x01 0x64", "0x0024"},
    {0x0025, 0x01, 0xF6, "00502", ":502", "0x01 0xF6", "0x0025"},
    {0x0025, 0x00, 0x00, "00000", ":0", "0x00 0x00", "0x0025"},
    {0x0026, 0x15, 0x09, "05385", "Y:2021 M:9", "0x15 0x09", "0x0026"},
    {0x0026, 0x05, 0x01, "01281", "Y:205 M:1", "0x05 0x01", "0x0026"},
    {0x0027, 0x1C, 0x05, "07173", "D:28 ID:5", "0x1C 0x05", "0x0027"},
    {0x0029, 0xFF, 0xFF, "65535", "65535", "0xFF 0xFF", "0x0029"},
    // Register 0x0002 carries the decimals of 0x0003 (high & 15), 0x001E (high >> 4) and
    // 0x0004 (low, minus 16 with a "-" sign from 16 on); five or more places leave Info empty.
    {0x0003, 0x04, 0xD2, "01234", "01234V", "0x04 0xD2", "0x0003", 0x0005},
    {0x0004, 0x04, 0xD2, "01234", "", "0x04 0xD2", "0x0004", 0x0005},
    {0x0003, 0x04, 0xD2, "01234", "0.1234V", "0x04 0xD2", "0x0003", 0x0410},
    {0x0004, 0x04, 0xD2, "01234", "-01234A", "0x04 0xD2", "0x0004", 0x0410},
    {0x001E, 0x04, 0xD2, "01234", "", "0x04 0xD2", "0x001E", 0x5300},
    {0x0003, 0x04, 0xD2, "01234", "1.234V", "0x04 0xD2", "0x0003", 0x5300},
};

class DecoderExampleTest : public DecoderTest, public ::testing::WithParamInterface<Example> {};

TEST_P(DecoderExampleTest, RowShowsRawScaledHexAddressAndDescription) {
  const Example& e = GetParam();
  test::Registers regs = test::sampleRegisters();
  regs[0x0002] = e.scaling;
  regs[static_cast<std::size_t>(e.reg)] = static_cast<std::uint16_t>(e.high * 256 + e.low);
  decode(regs);

  ASSERT_EQ(list.rowCount(), kRegisterCount);
  EXPECT_EQ(list.cellText(e.reg, kColumnData), e.data);
  EXPECT_EQ(list.cellText(e.reg, kColumnInfo), e.info);
  EXPECT_EQ(list.cellText(e.reg, kColumnHex), e.hex);
  EXPECT_EQ(list.cellText(e.reg, kColumnAddress), e.address);
  EXPECT_EQ(list.cellText(e.reg, kColumnNotes), table.entry(Table::Descriptions, e.reg + 1));
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, DecoderExampleTest, ::testing::ValuesIn(kExamples));

TEST_F(DecoderTest, RowsFollowRegisterOrderWithAddressesAndDescriptions) {
  decode(test::sampleRegisters());
  ASSERT_EQ(list.rowCount(), kRegisterCount);
  EXPECT_EQ(list.cellText(0x0F, kColumnAddress), "0x000F");
  EXPECT_EQ(list.cellText(0x10, kColumnAddress), "0x0010");
  EXPECT_EQ(list.cellText(0x25, kColumnNotes), "0025H IP Port");
  EXPECT_EQ(list.cellText(0x09, kColumnNotes),
            "0009H Set \r\r\nNominal battery capacity 0.0~6553.5Ah");
}

TEST_F(DecoderTest, SameReplyTwiceGivesIdenticalRows) {
  decode(test::sampleRegisters());
  const auto first = rows();
  decode(test::sampleRegisters());
  EXPECT_EQ(rows(), first);
}

TEST_F(DecoderTest, ScalingEntriesStayAfterTheReply) {
  test::Registers regs = test::sampleRegisters();
  regs[0x0002] = 0x0410;
  decode(regs);
  EXPECT_EQ(table.entry(Table::Decimals, 4), "4");
  EXPECT_EQ(table.entry(Table::Decimals, 5), "0");
  EXPECT_EQ(table.entry(Table::Decimals, 31), "0");
}

TEST_F(DecoderTest, ExtraValuesBeyondTheFrameAreIgnored) {
  std::vector<std::uint8_t> bytes = test::readAllReply(test::sampleRegisters());
  const auto good = bytes;
  decodeBytes(good);
  const auto expected = rows();
  list.deleteRow(0);
  bytes.push_back(7);
  bytes.push_back(9);
  decodeBytes(bytes);
  EXPECT_EQ(rows(), expected);
}

// Frames that must never reach the list: each leaves the rows of the last good reply.
struct BadFrame {
  const char* name;
  std::vector<std::uint8_t> (*make)();
};

std::vector<std::uint8_t> goodFrame() {
  return test::readAllReply(test::sampleRegisters());
}

const BadFrame kBadFrames[] = {
    {"BadCrc",
     [] {
       auto f = goodFrame();
       f[88] ^= 0x01;
       return f;
     }},
    {"CorruptedRegister",
     [] {
       auto f = goodFrame();
       f[10] ^= 0x40;
       return f;
     }},
    {"WrongFunction",
     [] {
       auto f = goodFrame();
       f[1] = 0x04;
       return f;
     }},
    {"WrongByteCount",
     [] {
       auto f = goodFrame();
       f[2] = 0x50;
       return f;
     }},
    {"ShiftedByOne",
     [] {
       auto f = goodFrame();
       f.insert(f.begin(), 0x00);
       return f;
     }},
    {"TooShort",
     [] {
       auto f = goodFrame();
       f.pop_back();
       return f;
     }},
};

class DecoderRejectTest : public DecoderTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(DecoderRejectTest, ChangesNoRowAndNoDecimals) {
  test::Registers regs = test::sampleRegisters();
  regs[0x0002] = 0x0000;
  decode(regs);
  const auto before = rows();
  const std::string decimals4 = table.entry(Table::Decimals, 4);

  decodeBytes(GetParam().make());

  EXPECT_EQ(rows(), before);
  EXPECT_EQ(table.entry(Table::Decimals, 4), decimals4);
}

INSTANTIATE_TEST_SUITE_P(Frames, DecoderRejectTest, ::testing::ValuesIn(kBadFrames),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DecoderTest, AnyDeviceAddressIsShown) {
  decodeBytes(test::readAllReply(test::sampleRegisters(), 0));
  EXPECT_EQ(list.rowCount(), kRegisterCount);
}

TEST(ReplyCheckTest, ValuesOutsideAByteFail) {
  std::vector<std::int32_t> values;
  for (std::uint8_t b : goodFrame()) {
    values.push_back(b);
  }
  EXPECT_TRUE(isValidReadAllReply(values));
  values[20] += 256;  // the same low byte, so only the range check can catch it
  EXPECT_FALSE(isValidReadAllReply(values));
}

}  // namespace
}  // namespace orven::registers
