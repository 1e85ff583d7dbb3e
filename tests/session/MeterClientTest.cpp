// MeterClient in virtual time against the scripted meter: what each kind of answer makes of a
// read, a write and a probe, how often a request is asked, what is counted, and that the client
// needs nothing of its line but the MeterLine contract.

#include "session/MeterClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/ClientFixture.h"

namespace orven::session {
namespace {

using namespace std::chrono_literals;
using test::ScriptedMeter;

using MeterClientTest = ClientTest;

TEST_F(MeterClientTest, AReadIsTheMetersRegisters) {
  meter.registers[0x0009] = 1234;
  const MeterClient::ReadResult result = client.readAll(1);
  ASSERT_EQ(result.answer, Answer::Replied);
  EXPECT_EQ(result.reply.address, 1);
  EXPECT_EQ(result.reply.registers[0x0009], 1234);
  EXPECT_EQ(serial.writes(), std::vector<std::vector<std::uint8_t>>{test::readAllRequest(1)});
  EXPECT_EQ(client.counts().lost + client.counts().rejected, 0);
}

// What the meter does to a read, and what the client makes of it after `retries` = 2.
struct ReadCase {
  std::string name;
  void (*script)(ScriptedMeter&);
  Answer answer;
  Rejection rejection;
  int requests;
  int lost;
  int rejected;
};

class ReadAnswerTest : public MeterClientTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadAnswerTest, IsAskedAgainAndCounted) {
  const ReadCase& c = GetParam();
  c.script(meter);
  const MeterClient::ReadResult result = client.readAll(1);
  EXPECT_EQ(result.answer, c.answer);
  if (c.answer == Answer::Rejected) {
    EXPECT_EQ(client.lastRejection(), c.rejection);
  }
  EXPECT_EQ(requestsOf(0x03), c.requests);
  EXPECT_EQ(client.counts().lost, c.lost);
  EXPECT_EQ(client.counts().rejected, c.rejected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadAnswerTest,
    ::testing::Values(ReadCase{"OneDropped", [](ScriptedMeter& m) { m.dropNext = 1; },
                               Answer::Replied, Rejection::None, 2, 1, 0},
                      ReadCase{"OneDamaged", [](ScriptedMeter& m) { m.damageNext = 1; },
                               Answer::Replied, Rejection::None, 2, 0, 1},
                      ReadCase{"StrayByteBeforeTheReply",
                               [](ScriptedMeter& m) { m.stray = {0x00}; }, Answer::Replied,
                               Rejection::None, 1, 0, 0},
                      ReadCase{"Silent", [](ScriptedMeter& m) { m.silent = true; },
                               Answer::NoAnswer, Rejection::None, 3, 3, 0},
                      ReadCase{"EveryReplyDamaged", [](ScriptedMeter& m) { m.damageNext = 9; },
                               Answer::Rejected, Rejection::BadCrc, 3, 0, 3},
                      ReadCase{"Refused", [](ScriptedMeter& m) { m.refuseNext = 9; },
                               Answer::Rejected, Rejection::Exception, 3, 0, 3}),
    [](const auto& info) { return info.param.name; });

TEST_F(MeterClientTest, AnExceptionReplyGivesItsCode) {
  meter.refuseNext = 1;
  meter.exception = 0x02;
  EXPECT_EQ(client.readAll(1, 0).answer, Answer::Rejected);
  EXPECT_EQ(client.lastExceptionCode(), 0x02);
  EXPECT_EQ(requestsOf(0x03), 1);  // retries 0 instead of the options' 2
}

TEST_F(MeterClientTest, AReplyFromAnotherAddressIsRejected) {
  serial.onWrite([&](std::span<const std::uint8_t> bytes) {
    serial.injectAt(loop.now() + 20ms, test::readAllReply(meter.registers, bytes[0] + 1));
  });
  EXPECT_EQ(client.readAll(1, 0).answer, Answer::Rejected);
  EXPECT_EQ(client.lastRejection(), Rejection::OtherAddress);
}

// A write is asked again only when nothing answered it: the meter heard any other answer.
struct WriteCase {
  std::string name;
  void (*script)(ScriptedMeter&);
  Answer answer;
  Rejection rejection;
  int writes;
};

class WriteAnswerTest : public MeterClientTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteAnswerTest, IsSentAgainOnlyWhenNothingAnswered) {
  const WriteCase& c = GetParam();
  c.script(meter);
  EXPECT_EQ(client.writeRegister(1, 9, 1250), c.answer);
  if (c.answer == Answer::Rejected) {
    EXPECT_EQ(client.lastRejection(), c.rejection);
  }
  EXPECT_EQ(requestsOf(0x06), c.writes);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteAnswerTest,
    ::testing::Values(WriteCase{"Echoed", [](ScriptedMeter&) {}, Answer::Replied, Rejection::None,
                                1},
                      WriteCase{"FirstDropped", [](ScriptedMeter& m) { m.dropNext = 1; },
                                Answer::Replied, Rejection::None, 2},
                      WriteCase{"Silent", [](ScriptedMeter& m) { m.silent = true; },
                                Answer::NoAnswer, Rejection::None, 3},
                      WriteCase{"EchoDamaged", [](ScriptedMeter& m) { m.damageEchoes = 1; },
                                Answer::Rejected, Rejection::BadCrc, 1},
                      WriteCase{"Refused", [](ScriptedMeter& m) { m.refuseNext = 1; },
                                Answer::Rejected, Rejection::Exception, 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(MeterClientTest, AnEchoThatIsNotTheRequestIsRejected) {
  serial.onWrite([&](std::span<const std::uint8_t> bytes) {
    if (bytes[1] == 0x06) {
      serial.injectAt(loop.now() + 20ms, test::writeRequest(1, 9, 1251));
    }
  });
  EXPECT_EQ(client.writeRegister(1, 9, 1250), Answer::Rejected);
  EXPECT_EQ(client.lastRejection(), Rejection::EchoDiffers);
  EXPECT_EQ(requestsOf(0x06), 1);
}

TEST_F(MeterClientTest, AnEchoCutShortIsRejectedAndNotSentAgain) {
  serial.onWrite([&](std::span<const std::uint8_t> bytes) {
    serial.injectAt(loop.now() + 20ms, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3));
  });
  EXPECT_EQ(client.writeRegister(1, 9, 1250), Answer::Rejected);
  EXPECT_EQ(client.lastRejection(), Rejection::CutShort);
  EXPECT_EQ(requestsOf(0x06), 1);
}

TEST_F(MeterClientTest, AProbeOfAnAddressNobodyAnswersCostsOnlyTheFirstByteWait) {
  meter.address = 5;
  const std::chrono::milliseconds start = loop.now();
  EXPECT_EQ(client.probe(1, 50ms).answer, Answer::NoAnswer);
  EXPECT_LT(loop.now() - start, 1000ms);  // virtual time: the reply time-out was not waited
  EXPECT_EQ(requestsOf(0x03), 1);
  EXPECT_EQ(client.probe(5, 50ms).answer, Answer::Replied);
  EXPECT_EQ(client.counts().lost, 0);  // probes are not counted
}

TEST_F(MeterClientTest, ALineThatFailsIsDeviceFailedAndNotAskedAgain) {
  serial.onWrite([&](std::span<const std::uint8_t>) {
    loop.schedule(loop.now() + 10ms, [&] { serial.vanish(); });
  });
  EXPECT_EQ(client.readAll(1).answer, Answer::DeviceFailed);
  EXPECT_EQ(serial.writes().size(), 1u);
  EXPECT_EQ(client.writeRegister(1, 9, 1), Answer::DeviceFailed);
  EXPECT_EQ(serial.writes().size(), 1u);
}

TEST_F(MeterClientTest, InterruptedWhileWaitingIsInterrupted) {
  meter.silent = true;
  commandLoop.interruptAt(loop.now() + 500ms);
  EXPECT_EQ(client.readAll(1).answer, Answer::Interrupted);
  EXPECT_EQ(requestsOf(0x03), 1);
}

// A line that is no serial device: the reply is handed over in the send itself.
class EchoLine final : public MeterLine {
 public:
  bool isOpen() const override { return true; }
  bool send(std::span<const std::uint8_t> bytes) override {
    sent.emplace_back(bytes.begin(), bytes.end());
    for (std::uint8_t b : bytes) {
      m_byte(b);
    }
    return true;
  }
  void onByteReceived(std::function<void(std::uint8_t)> handler) override {
    m_byte = std::move(handler);
  }
  void onDeviceFailed(std::function<void()>) override {}
  std::vector<std::vector<std::uint8_t>> sent;

 private:
  std::function<void(std::uint8_t)> m_byte;
};

// 3.5 characters at 9600 baud after the last byte on the line, received or sent: a request
// right after a reply, and after a stray byte between exchanges, waits exactly that long; one
// after a quiet line goes out at once.
TEST_F(MeterClientTest, EachRequestWaitsTheFrameSilenceAfterTheLastByteOnTheLine) {
  using std::chrono::microseconds;
  const microseconds silence(4011);
  const microseconds turnaround = 20ms;  // the scripted meter's: its reply ends this late
  client.setFrameSilence(silence);
  std::vector<microseconds> sent;
  meter.onRequest = [&](std::span<const std::uint8_t>) { sent.push_back(loop.nowMicroseconds()); };
  loop.advance(1s);
  ASSERT_EQ(client.readAll(1).answer, Answer::Replied);
  ASSERT_EQ(client.writeRegister(1, 0x09, 1250), Answer::Replied);
  serial.injectAt(loop.nowMicroseconds() + 1ms, {0x00});
  ASSERT_EQ(client.readAll(1).answer, Answer::Replied);
  const microseconds first = 1s;
  const microseconds second = first + turnaround + silence;
  EXPECT_EQ(sent, (std::vector<microseconds>{first, second, second + turnaround + 1ms + silence}));
}

TEST_F(MeterClientTest, RunsOnAnyLineThatKeepsTheContract) {
  EchoLine line;
  MeterClient overLine(line, commandLoop, loop, {1000ms, 0});
  EXPECT_EQ(overLine.writeRegister(3, 9, 1250), Answer::Replied);
  ASSERT_EQ(line.sent.size(), 1u);
  EXPECT_EQ(line.sent[0], test::writeRequest(3, 9, 1250));
}

}  // namespace
}  // namespace orven::session
