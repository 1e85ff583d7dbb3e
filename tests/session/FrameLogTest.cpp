// The traffic log on a serial channel over the fake serial device, in virtual time: each
// exchange as the log frames and names it, and the counters.

#include "session/FrameLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fake/FakeControls.h"
#include "fake/FakeEventLoop.h"
#include "fake/FakeStores.h"
#include "protocol/Requests.h"
#include "session/SerialChannel.h"
#include "session/TrafficText.h"
#include "support/MeterReplies.h"

namespace orven::session {
namespace {

using meter::FrameKind;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes reply() {
  // The reply holds 42 registers, so it is 3 header bytes, 84 data bytes and 2 CRC bytes: the 89
  // that the cases below count on.
  return test::readAllReply(test::sampleRegisters());
}

// Inverting the last byte breaks the CRC but keeps header and length, so the frame is still
// recognised as a whole 89-byte reply and only its check fails.
Bytes withBadCrc() {
  Bytes r = reply();
  r.back() ^= 0xFF;
  return r;
}

// An exception reply carries the request's function with the high bit set, 0x03 becoming 0x83,
// then the code. With the two CRC bytes it is 5 bytes long.
Bytes exceptionReply(std::uint8_t code) {
  Bytes r{0x01, 0x83, code};
  test::appendCrc(r);
  return r;
}

Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Copies the half-open range from `from` to `to`, so parts that share a bound join without
// overlap: 0 to 30, 30 to 60 and 60 to 89 make up a whole reply. The bounds are not checked and
// must lie within the bytes.
Bytes part(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

struct Delivery {
  milliseconds at;  // after the request left
  Bytes bytes;
};

// A logged frame reduced to what the exchange cases compare. Times and byte values are left out,
// so a case fails only on how the bytes were split and named.
struct Seen {
  FrameDirection direction;
  FrameKind kind;
  std::size_t bytes;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen;
// a failed comparison then prints frames in words instead of raw bytes.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << directionText(s.direction) << ' ' << meter::meaningText({.kind = s.kind}) << " ("
      << s.bytes << " bytes)";
}

struct ExchangeCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  // Empty when the meter stays silent. The times decide the framing: of the 35 ms between
  // deliveries at 20 and 55 ms, 30 characters fill 34.4 ms and leave 0.6 ms, below the silence of
  // 4.01 ms. The 45 ms from 55 to 100 ms leave over 10 ms, so the frame is cut at 60 bytes.
  std::vector<Delivery> deliveries;
  // The frames after the request, before the next request.
  std::vector<Seen> received;
  TrafficCounts counts;  // after the next request has gone
};

// Eight bytes: address, function, two each for start and count, and two of CRC.
constexpr Seen kRequest{FrameDirection::Sent, FrameKind::ReadRequest, 8};

Seen rx(FrameKind kind, std::size_t bytes) {
  return {FrameDirection::Received, kind, bytes};
}

// At 9600 baud a character takes 1.146 ms and the silence that ends a frame 4.01 ms; 30 bytes
// take 34.4 ms on the line.
const std::vector<ExchangeCase> kExchanges{
    {"GoodReply", {{20ms, reply()}}, {rx(FrameKind::Reply, 89)}, {.sent = 2, .good = 1}},
    {"BadCrc", {{20ms, withBadCrc()}}, {rx(FrameKind::BadCrc, 89)}, {.sent = 2, .badCrc = 1}},
    {"ExceptionReply",
     {{20ms, exceptionReply(2)}},
     {rx(FrameKind::Exception, 5)},
     {.sent = 2, .exceptions = 1}},
    {"LostReply", {}, {}, {.sent = 2, .lost = 1}},
    {"StrayBytesJustBeforeTheReply",
     {{20ms, join({0x00, 0xFF}, reply())}},
     {rx(FrameKind::Stray, 2), rx(FrameKind::Reply, 89)},
     {.sent = 2, .good = 1, .strayBytes = 2}},
    {"StrayByteASilenceBeforeTheReply",
     {{5ms, {0x00}}, {20ms, reply()}},
     {rx(FrameKind::Stray, 1), rx(FrameKind::Reply, 89)},
     {.sent = 2, .good = 1, .strayBytes = 1}},
    {"ReplyInThreeDeliveriesWithShortGaps",
     {{20ms, part(reply(), 0, 30)}, {55ms, part(reply(), 30, 60)}, {90ms, part(reply(), 60, 89)}},
     {rx(FrameKind::Reply, 89)},
     {.sent = 2, .good = 1}},
    {"ReplyInThreeDeliveriesOneGapLongerThanTheSilence",
     {{20ms, part(reply(), 0, 30)}, {55ms, part(reply(), 30, 60)}, {100ms, part(reply(), 60, 89)}},
     {rx(FrameKind::Short, 60), rx(FrameKind::Stray, 29)},
     {.sent = 2, .lost = 1, .strayBytes = 29}},
    {"ReplyWithTrailingBytes",
     {{20ms, join(reply(), {0x55})}},
     {rx(FrameKind::Reply, 89), rx(FrameKind::Stray, 1)},
     {.sent = 2, .good = 1, .strayBytes = 1}},
};

class FrameLogTest : public ::testing::Test {
 protected:
  FrameLogTest() {
    ports.setDevicePath(1, "/dev/ttyUSB0");
    channel.setPortNumber(1);
    // ASSERT_TRUE returns from its function and does not compile in a constructor, so a failed
    // open is only recorded here and the test goes on.
    EXPECT_TRUE(channel.open());
    log.setBaudRate(9600);
  }

  // Sends through the tap, since a request given straight to the channel would bypass the log.
  void send(std::span<const std::uint8_t> bytes) { EXPECT_TRUE(tap.send(bytes)); }

  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    for (const LoggedFrame& f : log.frames()) {
      out.push_back({f.direction, f.meaning.kind, f.bytes.size()});
    }
    return out;
  }

  fake::FakeEventLoop loop;
  fake::FakeSerialDevice serial{
      loop, platform::ControlLayout{.name = "serial", .kind = platform::ControlKind::SerialPort}};
  fake::FakePortNames ports;
  SerialChannel channel{serial, ports};
  FrameLog log;
  // Holds references to the channel, the loop and the log, so it is declared after them and
  // destroyed before them.
  LineTap tap{channel, loop, log};
};

class FrameLogExchangeTest : public FrameLogTest,
                             public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(FrameLogExchangeTest, FramesAndCounts) {
  const ExchangeCase& c = GetParam();
  send(protocol::readAllRequest(1));
  for (const Delivery& d : c.deliveries) {
    // Injection takes a time on the loop's clock. Nothing has advanced the loop yet, so that
    // equals the time after the request.
    serial.injectAt(d.at, d.bytes);
  }
  loop.advance(1000ms);
  // Bytes that do not complete a reply stay in an open frame until the silence is noticed; this
  // closes it before the next request leaves.
  log.settle(loop.nowMicroseconds());
  send(protocol::readAllRequest(1));

  std::vector<Seen> expected{kRequest};
  expected.insert(expected.end(), c.received.begin(), c.received.end());
  expected.push_back(kRequest);
  EXPECT_EQ(seen(), expected);
  EXPECT_EQ(log.counts(), c.counts);
  // Numbers start at 1 and count both directions, so the last number equals the number of frames.
  EXPECT_EQ(log.lastNumber(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Exchanges, FrameLogExchangeTest, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return info.param.name; });

// Latency runs from the request to the reply's last byte, 150 - 100 = 50 ms; the gap runs to its
// first byte, 120 - 100 = 20 ms. The request has no gap because no frame precedes it.
TEST_F(FrameLogTest, AReplyHasItsLatencyAndEveryFrameItsGapAndTimes) {
  loop.advance(100ms);
  send(protocol::readAllRequest(1));
  serial.injectAt(120ms, part(reply(), 0, 40));
  serial.injectAt(150ms, part(reply(), 40, 89));
  loop.advance(100ms);
  ASSERT_EQ(log.frames().size(), 2u);
  const LoggedFrame& request = log.frames()[0];
  const LoggedFrame& answer = log.frames()[1];
  EXPECT_EQ(request.time, 100ms);
  EXPECT_FALSE(request.gap);
  EXPECT_FALSE(request.latency);
  EXPECT_EQ(answer.time, 120ms);
  EXPECT_EQ(answer.end, 150ms);
  EXPECT_EQ(answer.latency, microseconds(50ms));
  EXPECT_EQ(answer.gap, microseconds(20ms));
  EXPECT_EQ(answer.bytes, reply());
}

TEST_F(FrameLogTest, AReplyWholeEndsItsFrameAtOnceOtherBytesOnlyAfterTheSilence) {
  send(protocol::readAllRequest(1));
  serial.injectAt(20ms, reply());
  loop.advance(20ms);
  EXPECT_EQ(log.frames().size(), 2u);  // without a settle

  serial.injectAt(40ms, {0x01, 0x03});
  loop.advance(20ms);
  log.settle(loop.nowMicroseconds());
  EXPECT_EQ(log.frames().size(), 2u);  // the silence has not passed yet
  ASSERT_TRUE(log.frameEndsAt());
  // Settling at exactly the announced time is enough to close the frame. The bytes are stray
  // although they begin like a reply, because the request has already had its answer.
  log.settle(*log.frameEndsAt());
  ASSERT_EQ(log.frames().size(), 3u);
  EXPECT_EQ(log.frames()[2].meaning.kind, FrameKind::Stray);
}

TEST_F(FrameLogTest, TheSilenceFollowsTheBaudRate) {
  // 115200 baud: a character 96 us, the silence 335 us; 1 ms apart is two frames there, one
  // frame at 1200 baud (a character 9.2 ms).
  log.setBaudRate(115200);
  log.received(0x00, 0us);
  log.received(0x00, 1000us);
  // The byte of 1000 us is still in an open frame when the rate changes. The new silence applies
  // to it at once, so the byte of 2000 us joins it and the second frame has two bytes.
  log.setBaudRate(1200);
  log.received(0x00, 2000us);
  log.settle(1s);
  ASSERT_EQ(log.frames().size(), 2u);
  EXPECT_EQ(log.frames()[1].bytes.size(), 2u);
}

TEST_F(FrameLogTest, AWriteAndItsEchoAndATextCommand) {
  send(protocol::writeSingleRequest(1, 0x1A, 3));
  const protocol::Request echo = protocol::writeSingleRequest(1, 0x1A, 3);
  serial.injectAt(20ms, Bytes(echo.begin(), echo.end()));
  loop.advance(50ms);
  send(protocol::modeSwitchCommand());
  ASSERT_EQ(log.frames().size(), 3u);
  EXPECT_EQ(log.frames()[0].meaning.kind, FrameKind::WriteRequest);
  EXPECT_EQ(log.frames()[0].meaning.reg, 0x1A);
  EXPECT_EQ(log.frames()[0].meaning.value, 3);
  EXPECT_EQ(log.frames()[1].meaning.kind, FrameKind::Reply);
  EXPECT_EQ(log.frames()[2].meaning.kind, FrameKind::TextCommand);
  // The text command counts as sent, but nothing is counted as lost for it here.
  EXPECT_EQ(log.counts(), (TrafficCounts{.sent = 2, .good = 1}));
}

TEST_F(FrameLogTest, APasswordIsNeverKept) {
  const Bytes secret{'s', '3', 'c', 'r', 'e', 't'};
  send(protocol::passwordCommand(secret));
  ASSERT_EQ(log.frames().size(), 1u);
  const LoggedFrame& f = log.frames()[0];
  // Only the prefix is stored, so the secret is absent from the frame itself and not merely hidden
  // when the line is formatted.
  EXPECT_EQ(f.bytes, (Bytes{'p', 'w', 'd', '='}));
  EXPECT_TRUE(f.masked);
  const std::string line = frameLine(f, {});
  EXPECT_NE(line.find("70 77 64 3D ****"), std::string::npos) << line;
  EXPECT_NE(line.find("pwd=****"), std::string::npos) << line;
  EXPECT_EQ(line.find("73 33"), std::string::npos) << line;  // "s3"
  EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(FrameLogTest, TheLogKeepsTheLastFramesAndCountsThemAll) {
  const Bytes refused = exceptionReply(4);
  microseconds t{0};
  // Each exchange logs two frames, so this overfills the log by about 60 frames and the oldest
  // must give way.
  const int exchanges = static_cast<int>(FrameLog::kCapacity) / 2 + 30;
  for (int i = 0; i < exchanges; ++i) {
    log.sent(protocol::readAllRequest(1), t, t + 1ms);
    t += 10ms;
    // All bytes of the refusal carry the same time. It is complete at its fifth byte, which ends
    // the frame without a settle.
    for (const std::uint8_t b : refused) {
      log.received(b, t);
    }
    t += 10ms;
  }
  EXPECT_EQ(log.frames().size(), FrameLog::kCapacity);
  EXPECT_EQ(log.lastNumber(), static_cast<std::uint64_t>(2 * exchanges));
  EXPECT_EQ(log.frames().front().number, log.lastNumber() - FrameLog::kCapacity + 1);
  EXPECT_EQ(log.counts(), (TrafficCounts{.sent = exchanges, .exceptions = exchanges}));

  // Clearing empties the frames and the counts but not the numbering, so the next frame continues
  // at 2 * exchanges + 1.
  log.clear();
  EXPECT_TRUE(log.frames().empty());
  EXPECT_EQ(log.counts(), TrafficCounts{});
  log.sent(protocol::readAllRequest(1), t, t);
  EXPECT_EQ(log.frames().front().number, static_cast<std::uint64_t>(2 * exchanges + 1));
}

TEST_F(FrameLogTest, AFramesLineShowsEveryField) {
  send(protocol::readAllRequest(1));
  serial.injectAt(20ms, exceptionReply(2));
  loop.advance(30ms);
  // The anchor ties one monotonic time to one wall time: 20 ms is 14:03:07 UTC, shown as 15:03:07
  // with the 60 min offset. The request left at 0 ms, 20 ms earlier, hence 15:03:06.980.
  ClockAnchor anchor;
  anchor.wall.utc = std::chrono::sys_days{std::chrono::year{2026} / 12 / 22} + 14h + 3min + 7s;
  anchor.wall.utcOffset = 60min;
  anchor.monotonic = 20ms;  // the reply's time
  EXPECT_EQ(frameLine(log.frames()[0], anchor),
            "15:03:06.980  TX  01 03 00 00 00 2A C4 15  read request: address 1, start 0x0000, "
            "count 42\n");
  EXPECT_EQ(frameLine(log.frames()[1], anchor),
            "15:03:07.000  RX  01 83 02 C0 F1  ! exception 2 (illegal data address)  latency "
            "20.0 ms  gap 20.0 ms\n");
}

}  // namespace
}  // namespace orven::session
