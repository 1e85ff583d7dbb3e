// Parsing the read-all reply: every kind of frame that must be rejected, and what a good one
// carries.

#include "protocol/ReadAllReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MeterReplies.h"

namespace orven::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes goodFrame() {
  return test::readAllReply(test::sampleRegisters());
}

TEST(ReadAllReplyTest, CarriesTheAddressAndEveryRegisterHighByteFirst) {
  test::Registers regs = test::sampleRegisters();
  regs[0x0029] = 0xFF01;
  const std::optional<ReadAllReply> reply = parseReadAllReply(test::readAllReply(regs, 7));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->address, 7);  // any address: the meter answers at whatever it holds
  for (std::size_t r = 0; r < regs.size(); ++r) {
    EXPECT_EQ(reply->registers[r], regs[r]) << r;
  }
}

TEST(ReadAllReplyTest, BytesBeyondTheFrameAreIgnored) {
  Bytes bytes = goodFrame();
  const std::optional<ReadAllReply> expected = parseReadAllReply(bytes);
  bytes.push_back(7);
  bytes.push_back(9);
  EXPECT_EQ(parseReadAllReply(bytes), expected);
}

// `frame` with its CRC made right again, so that only the field changed before is wrong.
Bytes recrc(Bytes frame) {
  frame.resize(frame.size() - 2);
  test::appendCrc(frame);
  return frame;
}

struct BadFrame {
  const char* name;
  Bytes (*make)();
};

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
       return recrc(f);
     }},
    {"WrongByteCount",
     [] {
       auto f = goodFrame();
       f[2] = 0x50;
       return recrc(f);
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
    {"ExceptionReply",
     [] {
       return Bytes{0x01, 0x83, 0x02, 0xC0, 0xF1};
     }},
};

class RejectedFrameTest : public ::testing::TestWithParam<BadFrame> {};

TEST_P(RejectedFrameTest, GivesNoReply) {
  EXPECT_FALSE(parseReadAllReply(GetParam().make()));
}

INSTANTIATE_TEST_SUITE_P(Frames, RejectedFrameTest, ::testing::ValuesIn(kBadFrames),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace orven::protocol
