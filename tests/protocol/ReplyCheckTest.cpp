// Telling an answer by its address, function code and CRC, byte by byte.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "protocol/ReplyCheck.h"
#include "support/MeterReplies.h"

namespace orven::protocol {
namespace {

using test::appendCrc;

// Takes the frame by value, so the caller's bytes stay as they were, and returns it two CRC bytes
// longer.
std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> frame) {
  appendCrc(frame);
  return frame;
}

// Starts at n = 0: having no bytes yet counts as incomplete, not as damage. The last prefix lacks
// only the second CRC byte.
TEST(ReplyCheckTest, EachPrefixOfAReplyIsIncompleteUntilItIsWhole) {
  const std::vector<std::uint8_t> reply = test::readAllReply(test::sampleRegisters(), 7);
  for (std::size_t n = 0; n < reply.size(); ++n) {
    EXPECT_EQ(checkReply(std::span(reply).first(n), 7, 0x03, reply.size()), ReplyStatus::Incomplete)
        << n;
  }
  EXPECT_EQ(checkReply(reply, 7, 0x03, reply.size()), ReplyStatus::Complete);
}

// Damage is told at the first byte that rules the reply out, so a lone wrong address is enough. An
// exception is whole at 5 bytes (address, function with its top bit set, code, CRC), although the
// expected size passed in is that of the full reply. With 4 bytes it still waits, and 0x86 answers
// function 0x06, not the 0x03 asked for.
TEST(ReplyCheckTest, WhatCanNeverBeTheReply) {
  const std::vector<std::uint8_t> reply = test::readAllReply(test::sampleRegisters(), 7);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ReplyStatus status;
  };
  std::vector<std::uint8_t> badCrc = reply;
  badCrc.back() ^= 1;
  // The stray byte stands where the address belongs, so the whole reply behind it doesn't help:
  // checkReply looks only from the start.
  std::vector<std::uint8_t> stray{0xFF};
  stray.insert(stray.end(), reply.begin(), reply.end());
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

TEST(ReplyCheckTest, DamageNamesItsCause) {
  const std::vector<std::uint8_t> reply = test::readAllReply(test::sampleRegisters(), 7);
  std::vector<std::uint8_t> badCrc = reply;
  // Byte 10 is register data. Address, function and byte count still match, which leaves the CRC
  // as the only thing wrong.
  badCrc[10] ^= 1;
  std::vector<std::uint8_t> badCount = reply;
  // 0x52 is 82 instead of 84. The CRC isn't made right again, so it is wrong as well; the expected
  // ByteCount shows that the count is judged before the CRC.
  badCount[2] = 0x52;
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ReplyDamage damage;
  } cases[] = {
      {"another address", {8, 0x03}, ReplyDamage::OtherAddress},
      {"another function", {7, 0x04}, ReplyDamage::OtherFunction},
      {"a byte count other than 84, at once", {7, 0x03, 0x52}, ReplyDamage::ByteCount},
      {"a byte count other than 84, whole", badCount, ReplyDamage::ByteCount},
      {"a wrong CRC", badCrc, ReplyDamage::BadCrc},
      {"a wrong CRC of an exception", {7, 0x83, 0x02, 0x00, 0x00}, ReplyDamage::BadCrc},
      {"the reply", reply, ReplyDamage::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkReplyFrame(c.bytes, 7, 0x03, reply.size()).damage, c.damage) << c.what;
  }
  // A write's echo carries no byte count.
  EXPECT_EQ(checkReply(withCrc({7, 0x06, 0x00, 0x09, 0x04, 0xE2}), 7, 0x06, 8),
            ReplyStatus::Complete);
}

// findLaterReply looks for a whole reply or exception beyond the first byte. One at offset 0 is
// left to checkReply, and a short or damaged one gives nothing.
TEST(ReplyCheckTest, AReplyAfterStrayBytesIsFound) {
  const std::vector<std::uint8_t> reply = test::readAllReply(test::sampleRegisters(), 7);
  auto after = [](std::vector<std::uint8_t> before, const std::vector<std::uint8_t>& frame) {
    before.insert(before.end(), frame.begin(), frame.end());
    return before;
  };
  std::vector<std::uint8_t> badCrc = reply;
  badCrc.back() ^= 1;
  const std::vector<std::uint8_t> refusal = withCrc({7, 0x83, 0x02});
  // With FF 07 in front, offset 1 holds the right address, but the byte after it is the reply's
  // own 07 and not the function 03. The search must go on to offset 2 rather than stop at the
  // first matching address.
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<LaterReply> found;
  } cases[] = {
      {"a 00 before the reply", after({0x00}, reply), LaterReply{1, ReplyStatus::Complete}},
      {"FF 07 before the reply", after({0xFF, 0x07}, reply), LaterReply{2, ReplyStatus::Complete}},
      {"a stray byte before an exception", after({0x00}, refusal),
       LaterReply{1, ReplyStatus::Exception}},
      {"the reply, one byte short", after({0x00}, std::vector(reply.begin(), reply.end() - 1)),
       std::nullopt},
      {"a stray byte before a reply with a wrong CRC", after({0x00}, badCrc), std::nullopt},
      {"a reply at the start is not a later one", reply, std::nullopt},
      {"a reply of another address", after({0x00}, test::readAllReply(test::sampleRegisters(), 8)),
       std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<LaterReply> found = findLaterReply(c.bytes, 7, 0x03, reply.size());
    // Has to stop the test on a mismatch, since the lines below dereference both optionals after
    // testing only one.
    ASSERT_EQ(found.has_value(), c.found.has_value()) << c.what;
    if (found) {
      EXPECT_EQ(found->offset, c.found->offset) << c.what;
      EXPECT_EQ(found->status, c.found->status) << c.what;
    }
  }
}

}  // namespace
}  // namespace orven::protocol
