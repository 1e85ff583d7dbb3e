// What a frame is: the tool's requests, the answers to them, and frames heard on a line the
// tool only listens to, told by their shape.

#include "meter/FrameMeaning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/Requests.h"
#include "support/MeterReplies.h"

namespace orven::meter {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const protocol::Request& r) {
  return Bytes(r.begin(), r.end());
}

// The frame is taken by value, so the CRC goes onto a copy. Cases built this way spell out only
// the bytes that come before the CRC.
Bytes withCrc(Bytes frame) {
  test::appendCrc(frame);
  return frame;
}

// Flipping the bits of the last byte makes it differ from the right one whatever it was, while the
// length and the other bytes stay as they were. The frame must not be empty, since back() needs a
// last byte.
Bytes spoiled(Bytes frame) {
  frame.back() ^= 0xFF;
  return frame;
}

// 89 bytes are address, function and byte count (3), 42 registers of two bytes (84) and the CRC
// (2).
const ReplyShape kReadOf1{1, 0x03, 89};
// A write is answered by an echo as long as its request: address, function, two bytes each of
// register, value and CRC make 8.
const ReplyShape kWriteOf1{1, 0x06, 8};

struct HeardCase {
  const char* name;
  Bytes bytes;
  // Empty when no request is outstanding, so that the frame has to be told from its bytes alone.
  std::optional<ReplyShape> awaited;
  std::string text;
};

class HeardMeaningTest : public ::testing::TestWithParam<HeardCase> {};

TEST_P(HeardMeaningTest, ByItsShape) {
  const HeardCase& c = GetParam();
  EXPECT_EQ(meaningText(heardMeaning(c.bytes, c.awaited)), c.text);
}

const Bytes kReply = test::readAllReply(test::sampleRegisters());

// Several cases give like bytes with a different awaited shape. The 8 bytes of the write to
// register 0x000A are a request when nothing is awaited, but the reply once kWriteOf1 is, as the
// echo repeats the request. A read request stays a request even while 89 bytes are awaited, and is
// not reported as a short reply.
INSTANTIATE_TEST_SUITE_P(
    Frames, HeardMeaningTest,
    ::testing::Values(
        HeardCase{"ReadRequest", bytesOf(protocol::readAllRequest(7)), std::nullopt,
                  "read request: address 7, start 0x0000, count 42"},
        HeardCase{"ReadRequestWhileAReplyIsAwaited", bytesOf(protocol::readAllRequest(1)), kReadOf1,
                  "read request: address 1, start 0x0000, count 42"},
        HeardCase{
            "WriteRequest", bytesOf(protocol::writeSingleRequest(1, 0x0A, 120)), std::nullopt,
            "write request: address 1, register 0x000A (" + registerName(0x0A) + "), value 120"},
        HeardCase{"WriteEchoWhileItsRequestAwaitsOne",
                  bytesOf(protocol::writeSingleRequest(1, 0x0A, 120)), kWriteOf1,
                  "reply OK: address 1, register 0x000A = 120"},
        HeardCase{"ReadReplyAwaited", kReply, kReadOf1, "reply OK: address 1, 42 registers"},
        HeardCase{"ReadReplyByItsByteCount", kReply, std::nullopt,
                  "reply OK: address 1, 42 registers"},
        HeardCase{"BadCrc", spoiled(kReply), kReadOf1, "bad CRC"},
        HeardCase{"ShortReply", Bytes(kReply.begin(), kReply.begin() + 40), kReadOf1,
                  "short (40 of 89 bytes)"},
        HeardCase{"WrongFunction", withCrc({0x01, 0x04, 0x02, 0x00, 0x00}), kReadOf1,
                  "wrong function 4"},
        HeardCase{"Exception", withCrc({0x01, 0x83, 0x02}), kReadOf1,
                  "exception 2 (illegal data address)"},
        HeardCase{"ExceptionByItsShape", withCrc({0x05, 0x86, 0x03}), std::nullopt,
                  "exception 3 (illegal data value)"},
        HeardCase{"Password", Bytes{'p', 'w', 'd', '=', '9', '9'}, std::nullopt,
                  "text command: pwd=****"},
        HeardCase{"ModeSwitch", Bytes{'X', 'T', 'X', 'L'}, std::nullopt,
                  "text command: XTXL (mode switch)"},
        HeardCase{"NoiseTooShortForAnAnswer", Bytes{0x00, 0xFF}, kReadOf1, "stray bytes"},
        HeardCase{"AnotherAddressesReplyByItsShape", test::readAllReply(test::sampleRegisters(), 2),
                  kReadOf1, "reply OK: address 2, 42 registers"},
        HeardCase{"GarbageWithNothingAwaited", Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
                  std::nullopt, "stray bytes"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FrameMeaningTest, TheToolsRequestsAndWhatTheyAwait) {
  const Bytes read = bytesOf(protocol::readAllRequest(3));
  EXPECT_EQ(requestMeaning(read).kind, FrameKind::ReadRequest);
  // Stops the test here if nothing is awaited, before the next line dereferences the optional.
  ASSERT_TRUE(awaitedReply(read));
  EXPECT_EQ(awaitedReply(read)->length, 89u);
  const Bytes write = bytesOf(protocol::writeSingleRequest(3, 1, 2));
  EXPECT_EQ(awaitedReply(write)->length, 8u);
  EXPECT_EQ(awaitedReply(write)->function, 0x06);
  // The mode switch is plain text without a reply frame to wait for, so there is no shape.
  EXPECT_FALSE(awaitedReply(Bytes{'X', 'T', 'X', 'L'}));
  // With a CRC that does not match, even the tool's own read request is no longer taken for one.
  EXPECT_EQ(requestMeaning(spoiled(read)).kind, FrameKind::Stray);
  EXPECT_TRUE(isBadFrame(FrameKind::Short));
  EXPECT_FALSE(isBadFrame(FrameKind::Reply));
  EXPECT_FALSE(isBadFrame(FrameKind::TextCommand));
}

// The name is the description without its leading address, and with a line break inside it folded
// into a single space.
TEST(FrameMeaningTest, ARegistersNameIsItsDescriptionOnOneLine) {
  EXPECT_EQ(registerName(0), "This Meter ID");
  // "0009H Set \r\r\nNominal battery capacity 0.0~6553.5Ah"
  EXPECT_EQ(registerName(9), "Set Nominal battery capacity 0.0~6553.5Ah");
  // Registers run from 0 to 41, so 42 is the first number past the map and gives an empty name
  // instead of a read beyond the table.
  EXPECT_EQ(registerName(42), "");
}

}  // namespace
}  // namespace orven::meter
