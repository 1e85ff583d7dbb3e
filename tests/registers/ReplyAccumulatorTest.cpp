// Collecting a reply byte by byte: framing by count, the comma-separated buffer, and the
// editing flag that makes bytes only light the indicator.

#include "registers/ReplyAccumulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MainWindowLayout.h"
#include "fake/FakeControls.h"
#include "support/MeterReplies.h"

namespace orven::registers {
namespace {

// The members are built in the order they are declared, so the shape comes before the indicator
// that draws on it, and the state, the indicator and the list of decoded texts before the
// accumulator that uses them.
class AccumulatorTest : public ::testing::Test {
 protected:
  void feed(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
      accumulator.acceptByte(b);
    }
  }

  fake::FakeEventLoop loop;
  fake::FakeShape shape{loop, app::layout::外形框1};
  link::LinkIndicator indicator{shape};
  ReplyState state;
  std::vector<std::string> decoded;
  // The callback gets a view, which owns no characters, and the buffer is emptied once the frame
  // is done; the text is therefore copied into a string here.
  ReplyAccumulator accumulator{state, indicator, [this](std::string_view buffer) {
                                 decoded.emplace_back(buffer);
                                 // The flag is set while the decoder runs.
                                 EXPECT_EQ(state.frameComplete, 1);
                               }};
};

// The decoder sees the text without a trailing comma, and the buffer, the counter and the flag are
// reset after it returns.
TEST_F(AccumulatorTest, EightyNineBytesGiveOneDecodeAndAnEmptyBuffer) {
  const auto reply = test::readAllReply(test::sampleRegisters());
  feed(reply);
  ASSERT_EQ(decoded.size(), 1U);
  EXPECT_EQ(decoded[0], test::bufferText(reply));
  EXPECT_EQ(state.receiveBuffer, "");
  EXPECT_EQ(state.byteCounter, 0);
  EXPECT_EQ(state.frameComplete, 0);
  EXPECT_EQ(indicator.colour(), link::kGreen);
}

TEST_F(AccumulatorTest, TwoFramesBackToBackGiveTwoDecodes) {
  const auto reply = test::readAllReply(test::sampleRegisters());
  feed(reply);
  feed(reply);
  ASSERT_EQ(decoded.size(), 2U);
  EXPECT_EQ(decoded[1], test::bufferText(reply));
}

// Each stored byte is followed by a comma, the 88th too. Only the completion of a frame removes
// the last one, hence the added ",".
TEST_F(AccumulatorTest, EightyEightBytesWaitWithTrailingCommas) {
  auto reply = test::readAllReply(test::sampleRegisters());
  reply.pop_back();
  feed(reply);
  EXPECT_TRUE(decoded.empty());
  EXPECT_EQ(state.byteCounter, 88);
  EXPECT_EQ(state.receiveBuffer, test::bufferText(reply) + ",");
}

TEST_F(AccumulatorTest, BytesAreStoredAsDecimalTexts) {
  feed({0x01, 0x03, 0x54, 0x00, 0xFF});
  EXPECT_EQ(state.receiveBuffer, "1,3,84,0,255,");
}

// Two bytes are collected first to show that editing freezes the partial reply instead of clearing
// it: 89 more bytes leave the counter at 2. The shape is turned red so that green can only come
// from the new bytes.
TEST_F(AccumulatorTest, WhileEditingBytesOnlyLightTheIndicator) {
  feed({0x01, 0x03});
  state.editingFlag = 1;
  shape.setFillColour(link::kRed);
  feed(test::readAllReply(test::sampleRegisters()));
  EXPECT_EQ(indicator.colour(), link::kGreen);
  EXPECT_EQ(state.receiveBuffer, "1,3,");
  EXPECT_EQ(state.byteCounter, 2);
  EXPECT_TRUE(decoded.empty());
}

// The frame completes after 89 newly counted bytes, but the buffer then holds 92 values. 0x83 is
// stored as 131, and rfind with position 0 tests only the start of the text.
TEST_F(AccumulatorTest, ACounterResetKeepsTheBufferAndTheNextFrameDecodesTheLot) {
  feed({0x01, 0x83, 0x02});  // the start of an exception reply
  state.byteCounter = 0;     // what "TTL Mode" leaves
  feed(test::readAllReply(test::sampleRegisters()));
  ASSERT_EQ(decoded.size(), 1U);
  EXPECT_EQ(decoded[0].rfind("1,131,2,", 0), 0U);
  EXPECT_EQ(state.receiveBuffer, "");
}

}  // namespace
}  // namespace orven::registers
