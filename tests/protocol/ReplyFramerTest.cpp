// Framing the reply by count: 89 counted bytes make a frame, and the three resets.

#include "protocol/ReplyFramer.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/MeterReplies.h"

namespace orven::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Outcome = ReplyFramer::Outcome;

class ReplyFramerTest : public ::testing::Test {
 protected:
  // The outcomes of feeding `bytes`, and the frames completed on the way.
  std::vector<Outcome> feed(const Bytes& bytes) {
    std::vector<Outcome> outcomes;
    for (std::uint8_t b : bytes) {
      outcomes.push_back(framer.accept(b));
      if (outcomes.back() == Outcome::Complete) {
        frames.emplace_back(framer.frame().begin(), framer.frame().end());
      }
    }
    return outcomes;
  }

  const Bytes reply = test::readAllReply(test::sampleRegisters());
  ReplyFramer framer;
  std::vector<Bytes> frames;
};

TEST_F(ReplyFramerTest, TheEightyNinthByteCompletesTheFrame) {
  const std::vector<Outcome> outcomes = feed(reply);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), Outcome::Collected), 88);
  EXPECT_EQ(outcomes.back(), Outcome::Complete);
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
  feed({0x01, 0x83, 0x02});  // the start of an exception reply, then "TTL Mode"
  framer.restartCount();
  feed(reply);
  ASSERT_EQ(frames.size(), 1U);
  ASSERT_EQ(frames[0].size(), 92U);
  EXPECT_EQ(Bytes(frames[0].begin() + 3, frames[0].end()), reply);
}

TEST_F(ReplyFramerTest, WhileDroppingNothingIsCountedUntilARestart) {
  feed({0x01, 0x03});
  framer.drop();
  const std::vector<Outcome> outcomes = feed(reply);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), Outcome::Dropped), 89);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(framer.counted(), 0U);
  EXPECT_EQ(framer.collected().size(), 2U);
  framer.restart();
  feed(reply);
  EXPECT_EQ(frames.size(), 1U);
}

}  // namespace
}  // namespace orven::protocol
