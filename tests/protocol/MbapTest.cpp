// Modbus TCP framing: requests out of a connection's bytes however they are cut, headers that
// can never start a request, and the PDUs of the gateway's answers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Mbap.h"

namespace orven::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps mbapFrame, so the framer tests read what the answer builder writes; the last test of this
// file checks that builder against bytes written out by hand.
Bytes request(std::uint16_t id, std::uint8_t unit, Bytes pdu) {
  return mbapFrame(id, unit, pdu);
}

// The three requests take 12, 12 and 8 bytes, 32 in all, since each PDU has seven bytes before it.
// A cut of 1 hands over single bytes, a cut of 32 the whole stream at once, and those between
// split headers and PDUs at changing places.
TEST(MbapTest, RequestsComeOutWholeAndInOrderHoweverTheBytesAreCut) {
  Bytes stream;
  for (const Bytes& one : {request(1, 7, {3, 0, 0, 0, 42}), request(0xFFFE, 2, {6, 0, 12, 1, 2}),
                           request(3, 9, {4})}) {
    stream.insert(stream.end(), one.begin(), one.end());
  }
  for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
    MbapFramer framer;
    std::vector<MbapFrame> frames;
    for (std::size_t at = 0; at < stream.size(); at += cut) {
      // The last piece is mostly shorter than the cut: with a cut of 5 the piece at 30 has only 2
      // bytes, and an unbounded subspan would run past the stream.
      framer.add(std::span(stream).subspan(at, std::min(cut, stream.size() - at)));
      // One piece can complete several requests, so next() is called until it gives nothing.
      while (auto frame = framer.next()) {
        frames.push_back(*frame);
      }
    }
    ASSERT_EQ(frames.size(), 3u) << cut;
    EXPECT_EQ(frames[0].transaction, 1);
    EXPECT_EQ(frames[0].unit, 7);
    EXPECT_EQ(frames[0].pdu, (Bytes{3, 0, 0, 0, 42}));
    EXPECT_EQ(frames[1].transaction, 0xFFFE);
    EXPECT_EQ(frames[1].pdu, (Bytes{6, 0, 12, 1, 2}));
    EXPECT_EQ(frames[2].pdu, Bytes{4});
    EXPECT_FALSE(framer.malformed());
    EXPECT_EQ(framer.pending(), 0u);
  }
}

// The name becomes part of the test's name, so it must be unique and hold only characters
// GoogleTest accepts there.
struct MalformedCase {
  const char* name;
  Bytes bytes;
};

class MbapMalformedTest : public testing::TestWithParam<MalformedCase> {};

// The malformed state lasts: once a header is refused, later bytes can't bring the framer back
// into step.
TEST_P(MbapMalformedTest, IsRefusedAsSoonAsTheHeaderShowsIt) {
  MbapFramer framer;
  framer.add(GetParam().bytes);
  EXPECT_FALSE(framer.next());
  EXPECT_TRUE(framer.malformed());
  // Nothing more is taken, a valid request neither.
  framer.add(request(1, 1, {3, 0, 0, 0, 1}));
  EXPECT_FALSE(framer.next());
}

// The length field counts the unit byte and the PDU, so it runs from 2 (unit and function code) to
// 254. Length 260 is 0x0104: a check of the low byte alone would see 4 and let it pass.
INSTANTIATE_TEST_SUITE_P(Headers, MbapMalformedTest,
                         testing::Values(MalformedCase{"ZeroLength", {0, 1, 0, 0, 0, 0}},
                                         MalformedCase{"UnitOnly", {0, 1, 0, 0, 0, 1}},
                                         MalformedCase{"Length255", {0, 1, 0, 0, 0, 255}},
                                         MalformedCase{"Length260", {0, 1, 0, 0, 1, 4}},
                                         // Refused after four bytes, before the length has come.
                                         MalformedCase{"OtherProtocol", {0, 1, 0, 1}}),
                         [](const testing::TestParamInfo<MalformedCase>& c) {
                           return std::string(c.param.name);
                         });

// 253 PDU bytes and the unit byte give length 254, the greatest one taken; the malformed cases
// refuse 255.
TEST(MbapTest, TheLongestRequestIsTaken) {
  Bytes pdu(253, 0);
  // decodeRegisterRequest refuses function 16, but the framer still hands the request on: judging
  // the function is left to the decoder.
  pdu[0] = 16;
  MbapFramer framer;
  framer.add(request(5, 1, pdu));
  const auto frame = framer.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pdu.size(), 253u);
}

struct DecodeCase {
  const char* name;
  Bytes pdu;
  std::uint8_t exception;  // 0: decoded
};

class MbapDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(MbapDecodeTest, TellsTheRequestOrItsException) {
  const DecodedRequest decoded = decodeRegisterRequest(GetParam().pdu);
  EXPECT_EQ(decoded.exception, GetParam().exception);
  EXPECT_EQ(decoded.request.has_value(), GetParam().exception == 0);
  // Only a decoded PDU is sure to have five bytes. ReadShort has four, so reading its pdu[4] would
  // run past the end.
  if (decoded.request) {
    EXPECT_EQ(decoded.request->function, GetParam().pdu[0]);
    // The shift binds tighter than the OR, so the bytes join high byte first. In the Write case 0
    // and 12 give address 12, and 0xC3 and 0x50 give value 50000.
    EXPECT_EQ(decoded.request->address, GetParam().pdu[1] << 8 | GetParam().pdu[2]);
    EXPECT_EQ(decoded.request->value, GetParam().pdu[3] << 8 | GetParam().pdu[4]);
  }
}

// For a read the value is the register count, and both 0 and 126 are refused: 126 registers would
// need 2 + 252 = 254 PDU bytes in the answer, one over the limit. A known function with a wrong
// size is an illegal value; an unknown function is an illegal function whatever its size.
INSTANTIATE_TEST_SUITE_P(
    Pdus, MbapDecodeTest,
    testing::Values(DecodeCase{"ReadAll", {3, 0, 0, 0, 42}, 0},
                    DecodeCase{"ReadPart", {3, 0, 5, 0, 3}, 0},
                    DecodeCase{"Write", {6, 0, 12, 0xC3, 0x50}, 0},
                    DecodeCase{"ReadNone", {3, 0, 0, 0, 0}, kExceptionIllegalValue},
                    DecodeCase{"Read126", {3, 0, 0, 0, 126}, kExceptionIllegalValue},
                    DecodeCase{"ReadShort", {3, 0, 0, 0}, kExceptionIllegalValue},
                    DecodeCase{"WriteLong", {6, 0, 1, 0, 1, 0}, kExceptionIllegalValue},
                    DecodeCase{"ReadInput", {4, 0, 0, 0, 1}, kExceptionIllegalFunction},
                    DecodeCase{
                        "WriteMultiple", {16, 0, 0, 0, 1, 2, 0, 1}, kExceptionIllegalFunction}),
    [](const testing::TestParamInfo<DecodeCase>& c) { return std::string(c.param.name); });

// Two registers make a PDU of 6 bytes: function, byte count 4 and the data. With the unit byte the
// length field is 7. An exception answers with the function's top bit set, so 3 becomes 0x83.
TEST(MbapTest, AnswersCarryTheTransactionUnitAndLength) {
  const std::uint16_t values[] = {0x1234, 7};
  EXPECT_EQ(mbapFrame(0xABCD, 2, readRegistersPdu(values)),
            (Bytes{0xAB, 0xCD, 0, 0, 0, 7, 2, 3, 4, 0x12, 0x34, 0, 7}));
  EXPECT_EQ(exceptionPdu(3, kExceptionTargetFailed), (Bytes{0x83, 0x0B}));
  EXPECT_EQ(writeSinglePdu(0x000C, 50000), (Bytes{6, 0, 12, 0xC3, 0x50}));
}

}  // namespace
}  // namespace orven::protocol
