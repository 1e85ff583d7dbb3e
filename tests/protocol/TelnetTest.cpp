#include "protocol/Telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orven::protocol::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

Decoder::Output feedAll(Decoder& decoder, const Bytes& bytes) {
  Decoder::Output out;
  decoder.feed(bytes, out);
  return out;
}

TEST(TelnetRequestTest, EscapesFfAndFramesComPortCommands) {
  EXPECT_EQ(escapeData(Bytes{0x01, 0xFF, 0x02, 0xFF, 0xFF}),
            (Bytes{0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(setBaudRate(9600), (Bytes{kIac, kSb, kComPortOption, 1, 0, 0, 0x25, 0x80, kIac, kSe}));
  // A value byte 0xFF is doubled inside the subnegotiation.
  EXPECT_EQ(setBaudRate(0x0001C2FF),
            (Bytes{kIac, kSb, kComPortOption, 1, 0, 1, 0xC2, 0xFF, 0xFF, kIac, kSe}));
  EXPECT_EQ(purgeData(Purge::Receive), (Bytes{kIac, kSb, kComPortOption, 12, 1, kIac, kSe}));
  EXPECT_EQ(openingRequests(),
            (Bytes{kIac, kWill, kComPortOption, kIac, kWill, kBinary, kIac, kDo, kBinary}));
}

// Each negotiation a server may open with, and what the client answers: agreed options only
// once, refused ones refused, the answers to the client's own requests not answered again.
struct NegotiationCase {
  std::string name;
  Bytes server;
  Bytes answers;
  ComPortState comPort;
};

class TelnetNegotiationTest : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiationTest, AnswersAsRfc855Says) {
  Decoder decoder;
  const Decoder::Output out = feedAll(decoder, GetParam().server);
  EXPECT_EQ(out.answers, GetParam().answers);
  EXPECT_TRUE(out.data.empty());
  EXPECT_EQ(decoder.comPortState(), GetParam().comPort);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetNegotiationTest,
    ::testing::Values(
        NegotiationCase{"AcceptedOption", {kIac, kDo, kComPortOption}, {}, ComPortState::Accepted},
        NegotiationCase{"RefusedOption", {kIac, kDont, kComPortOption}, {}, ComPortState::Refused},
        NegotiationCase{"NoAnswerYet", {}, {}, ComPortState::Asked},
        NegotiationCase{
            "EchoRefused", {kIac, kWill, kEcho}, {kIac, kDont, kEcho}, ComPortState::Asked},
        NegotiationCase{
            "TerminalTypeRefused", {kIac, kDo, 24}, {kIac, kWont, 24}, ComPortState::Asked},
        NegotiationCase{"GoAheadAgreedOnce",
                        {kIac, kWill, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead, kIac, kDo,
                         kSuppressGoAhead},
                        {kIac, kDo, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead},
                        ComPortState::Asked},
        NegotiationCase{"BinaryAskedNotAnsweredAgain",
                        {kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kComPortOption},
                        {},
                        ComPortState::Accepted},
        NegotiationCase{"BinaryWithdrawnAcknowledged",
                        {kIac, kWill, kBinary, kIac, kWont, kBinary, kIac, kWont, kBinary},
                        {kIac, kDont, kBinary},
                        ComPortState::Asked},
        NegotiationCase{"AcceptedThenWithdrawn",
                        {kIac, kDo, kComPortOption, kIac, kDont, kComPortOption},
                        {kIac, kWont, kComPortOption},
                        ComPortState::Refused}),
    [](const auto& negotiation) { return negotiation.param.name; });

TEST(TelnetDecoderTest, DataAcknowledgementsAndGarbageInAnySplit) {
  Bytes stream{0x01, kIac, kIac, 0x02};  // an escaped 0xFF in data
  const Bytes ack = {kIac, kSb, kComPortOption, 101, 0, 0, 0x4B, 0x00, kIac, kSe};
  stream.insert(stream.end(), ack.begin(), ack.end());
  // Commands that are no negotiation, an unknown one, another option's subnegotiation, a
  // notification of the COM port and one of its values escaped.
  stream.insert(stream.end(),
                {kIac, 241, 0x03,           kIac, 0x99,           0x04, kIac, kSb,  24,   0,   'x',
                 kIac, kSe, kIac,           kSb,  kComPortOption, 107,  0xFF, 0xFF, kIac, kSe, 0x05,
                 kIac, kSb, kComPortOption, 102,  0xFF,           0xFF, kIac, kSe});
  const Bytes data{0x01, 0xFF, 0x02, 0x03, 0x04, 0x05};
  // Whole, byte by byte, and cut at every place in two.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    Decoder decoder;
    Decoder::Output out;
    decoder.feed(std::span(stream).first(cut), out);
    decoder.feed(std::span(stream).subspan(cut), out);
    EXPECT_EQ(out.data, data);
    ASSERT_EQ(out.replies.size(), 2u);
    EXPECT_EQ(out.replies[0].command, ComPortCommand::SetBaudRate);
    EXPECT_EQ(out.replies[0].value, (Bytes{0, 0, 0x4B, 0x00}));
    EXPECT_EQ(out.replies[1].command, ComPortCommand::SetDataSize);
    EXPECT_EQ(out.replies[1].value, Bytes{0xFF});
  }
  Decoder oneByOne;
  Decoder::Output out;
  for (const std::uint8_t b : stream) {
    oneByOne.feed(std::span(&b, 1), out);
  }
  EXPECT_EQ(out.data, data);
}

TEST(TelnetDecoderTest, AnEndlessSubnegotiationGivesWayToData) {
  Decoder decoder;
  Bytes stream{kIac, kSb, kComPortOption};
  stream.insert(stream.end(), Decoder::kLongestSubnegotiation + 10, 0x20);
  stream.push_back(kIac);
  stream.push_back(kSe);
  const Decoder::Output out = feedAll(decoder, stream);
  EXPECT_TRUE(out.replies.empty());
  // The option and 63 bytes fill the limit, the byte past it ends the subnegotiation; what
  // follows comes as data rather than being swallowed for ever.
  EXPECT_EQ(out.data, Bytes(10, 0x20));
  EXPECT_EQ(feedAll(decoder, {0x42}).data, Bytes{0x42});
}

}  // namespace
}  // namespace orven::protocol::telnet
