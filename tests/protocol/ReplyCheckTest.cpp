// Telling an answer by its address, function code and CRC, byte by byte.

#include <gtest/gtest.h>

#include <vector>

#include "protocol/ReplyCheck.h"
#include "support/MeterReplies.h"

namespace orven::protocol {
namespace {

using test::appendCrc;

// Takes the frame by value, so the checksum is appended to a copy and a braced list can be passed
// directly.
std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> frame) {
  appendCrc(frame);
  return frame;
}

TEST(ReplyCheckTest, EachPrefixOfAReplyIsIncompleteUntilItIsWhole) {
  const std::vector<std::uint8_t> reply = test::readAllReply(test::sampleRegisters(), 7);
  // Starts with no bytes at all and stops one short of the whole reply, which is checked
  // separately below.
  for (std::size_t n = 0; n < reply.size(); ++n) {
    EXPECT_EQ(checkReply(std::span(reply).first(n), 7, 0x03, reply.size()), ReplyStatus::Incomplete)
        << n;
  }
  EXPECT_EQ(checkReply(reply, 7, 0x03, reply.size()), ReplyStatus::Complete);
}

TEST(ReplyCheckTest, WhatCanNeverBeTheReply) {
  const std::vector<std::uint8_t> reply = test::readAllReply(test::sampleRegisters(), 7);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ReplyStatus status;
  };
  std::vector<std::uint8_t> badCrc = reply;
  // One flipped bit in the last byte spoils the CRC but keeps the length, so the frame counts as
  // whole and wrong.
  badCrc.back() ^= 1;
  std::vector<std::uint8_t> stray{0xFF};
  stray.insert(stray.end(), reply.begin(), reply.end());
  // An exception answers with the function code plus 0x80, here 0x83, and is whole at five bytes:
  // four are still incomplete, and only the fifth can show a wrong CRC. 0x86 belongs to function
  // 0x06, so it is damaged despite its correct CRC.
  const Case cases[] = {
      {"another address", {8}, ReplyStatus::Damaged},
      {"another function", {7, 0x04}, ReplyStatus::Damaged},
      {"a stray byte first", stray, ReplyStatus::Damaged},
      {"a wrong CRC", badCrc, ReplyStatus::Damaged},
      {"an exception", withCrc({7, 0x83, 0x02}), ReplyStatus::Exception},
      {"an exception, not yet whole", {7, 0x83, 0x02, 0x00}, ReplyStatus::Incomplete},
      {"an exception with a wrong CRC", {7, 0x83, 0x02, 0x00, 0x00}, ReplyStatus::Damaged},
      {"an exception of another function", withCrc({7, 0x86, 0x02}), ReplyStatus::Damaged},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkReply(c.bytes, 7, 0x03, reply.size()), c.status) << c.what;
  }
  EXPECT_EQ(exceptionCode(withCrc({7, 0x83, 0x02})), 0x02);
}

}  // namespace
}  // namespace orven::protocol
