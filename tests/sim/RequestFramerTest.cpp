// Cutting the received byte stream into frames and text commands. Frames were computed with an
// independent CRC-16/MODBUS implementation.

#include "RequestFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orven::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = Piece::Kind;

// Address 1, function 3, first register 0, count 0x2A (42), then the CRC with its low byte first.
// The fixed length of 8 lets the framer decide as soon as the last byte is in.
const Bytes kReadAll{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x15};
const Bytes kWrite{0x01, 0x06, 0x00, 0x0C, 0x05, 0xDC, 0x4B, 0x00};
// The length follows from the byte count in the seventh byte: 7 bytes of head, 4 of data and 2 of
// CRC make 13.
const Bytes kWriteMultiple{0x01, 0x10, 0x00, 0x0C, 0x00, 0x02, 0x04,
                           0x00, 0x01, 0x00, 0x02, 0x23, 0xFB};
const Bytes kDeviceId{0x01, 0x2B, 0x0E, 0x01, 0x00, 0x70, 0x77};  // function 43: no fixed length

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) {
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

struct Expected {
  Kind kind;
  Bytes bytes;
  bool operator==(const Piece& p) const { return p.kind == kind && p.bytes == bytes; }
};

// The two lists separate pieces that the bytes alone settle from those that need a pause. The
// dropped count covers the bytes that ended up in no piece, so pieces and dropped bytes together
// add up to the input.
struct FramerCase {
  const char* name;
  std::vector<Bytes> chunks;  // fed one after the other
  std::vector<Expected> beforeSilence;
  std::vector<Expected> atSilence;  // what a silence after the last chunk decides
  std::size_t dropped;
};

class RequestFramerCases : public testing::TestWithParam<FramerCase> {};

TEST_P(RequestFramerCases, CutsTheStream) {
  const FramerCase& c = GetParam();
  RequestFramer framer;
  std::vector<Piece> pieces;
  for (const Bytes& chunk : c.chunks) {
    for (Piece& p : framer.feed(chunk)) {
      pieces.push_back(std::move(p));
    }
  }
  // Has to be fatal, because the loop below indexes the expected list by the number of pieces
  // found.
  ASSERT_EQ(pieces.size(), c.beforeSilence.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_TRUE(c.beforeSilence[i] == pieces[i]) << "piece " << i;
  }
  const std::vector<Piece> late = framer.silence();
  ASSERT_EQ(late.size(), c.atSilence.size());
  for (std::size_t i = 0; i < late.size(); ++i) {
    EXPECT_TRUE(c.atSilence[i] == late[i]) << "piece " << i << " at silence";
  }
  // A silence settles everything: what is no piece by then is dropped, and nothing may be carried
  // over to later input.
  EXPECT_FALSE(framer.pending());
  EXPECT_EQ(framer.takeDropped(), c.dropped);
}

// With 01 03 in front of a request, the first 8 bytes fail the CRC, the window moves on, and the
// request is found two bytes later without waiting. Behind 00 FF 01 03 the same request comes out
// only at the silence. A frame of unknown function and a password have no length of their own: the
// frame waits for the silence, the password ends there or where a valid frame begins. XTXL is
// complete at its fourth byte, even when split over two chunks.
INSTANTIATE_TEST_SUITE_P(
    Streams, RequestFramerCases,
    testing::Values(
        FramerCase{"OneRequest", {kReadAll}, {{Kind::Frame, kReadAll}}, {}, 0},
        FramerCase{"RequestInPieces",
                   {Bytes(kReadAll.begin(), kReadAll.begin() + 1),
                    Bytes(kReadAll.begin() + 1, kReadAll.begin() + 7),
                    Bytes(kReadAll.begin() + 7, kReadAll.end())},
                   {{Kind::Frame, kReadAll}},
                   {},
                   0},
        FramerCase{"BackToBack",
                   {cat({kReadAll, kWrite})},
                   {{Kind::Frame, kReadAll}, {Kind::Frame, kWrite}},
                   {},
                   0},
        FramerCase{"GarbageBefore",
                   {cat({{0x00, 0xFF, 0x01, 0x03}, kReadAll})},
                   {},
                   {{Kind::Frame, kReadAll}},
                   4},
        FramerCase{"GarbageOfKnownFunctionBefore",
                   {cat({{0x01, 0x03}, kReadAll})},
                   {{Kind::Frame, kReadAll}},
                   {},
                   2},
        FramerCase{"BadCrc", {{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x16}}, {}, {}, 8},
        FramerCase{
            "HalfFrameThenSilence", {Bytes(kReadAll.begin(), kReadAll.begin() + 4)}, {}, {}, 4},
        FramerCase{"WriteMultipleByItsByteCount",
                   {cat({kWriteMultiple, kReadAll})},
                   {{Kind::Frame, kWriteMultiple}, {Kind::Frame, kReadAll}},
                   {},
                   0},
        FramerCase{"UnknownFunctionEndsAtSilence", {kDeviceId}, {}, {{Kind::Frame, kDeviceId}}, 0},
        FramerCase{
            "ModeSwitchBetweenFrames",
            {cat({kReadAll, text("XTXL"), kWrite})},
            {{Kind::Frame, kReadAll}, {Kind::ModeSwitch, text("XTXL")}, {Kind::Frame, kWrite}},
            {},
            0},
        FramerCase{"ModeSwitchInPieces",
                   {text("XT"), text("XL")},
                   {{Kind::ModeSwitch, text("XTXL")}},
                   {},
                   0},
        FramerCase{"PasswordEndsAtTheNextFrame",
                   {cat({text("pwd=0815"), kReadAll})},
                   {{Kind::Password, text("pwd=0815")}, {Kind::Frame, kReadAll}},
                   {},
                   0},
        FramerCase{"PasswordEndsAtSilence",
                   {text("pwd=08"), text("15")},
                   {},
                   {{Kind::Password, text("pwd=0815")}},
                   0},
        FramerCase{"EmptyPassword", {text("pwd=")}, {}, {{Kind::Password, text("pwd=")}}, 0},
        FramerCase{"TextThatIsNoCommand", {text("XTXA")}, {}, {}, 4}),
    [](const testing::TestParamInfo<FramerCase>& p) { return std::string(p.param.name); });

TEST(RequestFramer, FrameAfterSilenceStartsAfresh) {
  RequestFramer framer;
  // Five of the eight bytes cannot settle a frame, so they stay pending until the silence discards
  // them. The full request fed next must then come out alone, with none of the old bytes in front
  // of it.
  EXPECT_TRUE(framer.feed(Bytes(kReadAll.begin(), kReadAll.begin() + 5)).empty());
  EXPECT_TRUE(framer.silence().empty());
  const std::vector<Piece> pieces = framer.feed(kReadAll);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].bytes, kReadAll);
}

}  // namespace
}  // namespace orven::sim
