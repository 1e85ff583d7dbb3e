// The decoded reply on the list: rows in register order, and the check that keeps damaged
// frames off the list. The rows' texts are the meter decoder's (tests/meter).

#include "registers/RegisterDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MainWindowLayout.h"
#include "fake/FakeControls.h"
#include "text/Conversions.h"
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

std::vector<std::uint8_t> goodFrame() {
  return test::readAllReply(test::sampleRegisters());
}

// A frame that fails the reply check (every kind: tests/protocol) leaves the list as it was.
TEST_F(DecoderTest, ARejectedFrameChangesNoRow) {
  decode(test::sampleRegisters());
  const auto before = rows();
  auto frame = goodFrame();
  frame[88] ^= 0x01;
  decodeBytes(frame);
  EXPECT_EQ(rows(), before);
}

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
