// Framing the reply by count: 89 counted bytes make a frame, and the two resets.

#include "protocol/ReplyFramer.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/MeterReplies.h"

namespace orven::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ReplyFramerTest : public ::testing::Test {
 protected:
  // Feeds `bytes`, keeping the frames completed on the way; which bytes completed one.
  std::vector<std::size_t> feed(const Bytes& bytes) {
    std::vector<std::size_t> completing;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (framer.accept(bytes[i])) {
        completing.push_back(i);
        frames.emplace_back(framer.frame().begin(), framer.frame().end());
      }
    }
    return completing;
  }

  const Bytes reply = test::readAllReply(test::sampleRegisters());
  ReplyFramer framer;
  std::vector<Bytes> frames;
};

TEST_F(ReplyFramerTest, TheEightyNinthByteCompletesTheFrame) {
  EXPECT_EQ(feed(reply), std::vector<std::size_t>{88});
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0], reply);
  EXPECT_EQ(framer.counted(), 0U);
  EXPECT_TRUE(framer.collected().empty());
}

TEST_F(ReplyFramerTest, TwoRepliesBackToBackGiveTwoFrames) {
  feed(reply);
  feed(reply);
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[1], reply);
}

TEST_F(ReplyFramerTest, EightyEightBytesWait) {
  feed(Bytes(reply.begin(), reply.end() - 1));
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(framer.counted(), 88U);
  EXPECT_EQ(Bytes(framer.collected().begin(), framer.collected().end()),
            Bytes(reply.begin(), reply.end() - 1));
}

TEST_F(ReplyFramerTest, RestartDropsAPartialReply) {
  feed({0x01, 0x83, 0x02, 0xC0, 0xF1});  // an exception reply
  framer.restart();
  feed(reply);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0], reply);
}

TEST_F(ReplyFramerTest, ACountRestartKeepsTheBytesAndTheFrameHoldsThemAll) {
  feed({0x01, 0x83, 0x02});  // the start of an exception reply, then "TTL Mode" or an edit
  framer.restartCount();
  feed(reply);
  ASSERT_EQ(frames.size(), 1U);
  ASSERT_EQ(frames[0].size(), 92U);
  EXPECT_EQ(Bytes(frames[0].begin() + 3, frames[0].end()), reply);
}

}  // namespace
}  // namespace orven::protocol
