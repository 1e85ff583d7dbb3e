// The gateway's rules that need no line, on a fake TCP server in virtual time: a full queue
// answers exception 06 at once and in order, --max-age answers a read from the last reading,
// each answer is counted before it is sent, an idle connection is closed after 60 s and one
// that talks is not, the seventeenth connection is closed at once, and a client gone takes its
// queued requests with it.

#include "session/Gateway.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "fake/FakeEventLoop.h"
#include "fake/FakeServers.h"
#include "protocol/Mbap.h"

namespace orven::session {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using fake::FakeTcpServer;

Bytes read(std::uint16_t transaction, std::uint8_t unit, std::uint16_t start, std::uint16_t count) {
  const Bytes pdu{3, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start),
                  static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
  return protocol::mbapFrame(transaction, unit, pdu);
}

class GatewayTest : public testing::Test {
 protected:
  explicit GatewayTest(std::optional<std::chrono::milliseconds> maxAge = std::nullopt)
      : gateway(server, clock, {{1, 2}, maxAge}) {}

  FakeTcpServer server;
  fake::FakeEventLoop clock;
  Gateway gateway;
};

TEST_F(GatewayTest, AFullShareOfTheQueueIsAnsweredBusyAtOnceAndInOrder) {
  server.accept(1);
  Bytes requests;
  for (std::uint16_t i = 0; i <= LineQueue::kPerConnection; ++i) {
    const Bytes one = read(i, 1, 0, 1);
    requests.insert(requests.end(), one.begin(), one.end());
  }
  server.receive(1, requests);
  // Nothing has run on the line: the request beyond the share waits for those before it.
  EXPECT_TRUE(server.sent[1].empty());
  EXPECT_EQ(gateway.queue().size(), LineQueue::kPerConnection);
  // The others still get their turn in the queue.
  server.accept(2);
  server.receive(2, read(7, 2, 0, 1));
  EXPECT_EQ(gateway.queue().size(), LineQueue::kPerConnection + 1);
  gateway.failQueued();
  const Bytes& answers = server.sent[1];
  ASSERT_EQ(answers.size(), (LineQueue::kPerConnection + 1) * 9);
  for (std::size_t i = 0; i <= LineQueue::kPerConnection; ++i) {
    EXPECT_EQ(answers[i * 9 + 1], i) << i;
    EXPECT_EQ(answers[i * 9 + 8], i < LineQueue::kPerConnection ? 0x0B : 0x06) << i;
  }
  EXPECT_EQ((gateway.counts().requests.at({3, 6})), 1);
}

TEST_F(GatewayTest, EachAnswerIsCountedBeforeItIsSent) {
  // What the metrics show is brought up to date in the hook: a client that has its answer
  // must find it counted.
  std::vector<std::pair<long, std::size_t>> seen;  // (answers counted, bytes sent) at each call
  gateway.onCounted([&] {
    long counted = 0;
    for (const auto& [key, count] : gateway.counts().requests) {
      counted += count;
    }
    seen.emplace_back(counted, server.sent[1].size());
  });
  server.accept(1);
  server.receive(1, read(1, 1, 0, 1));
  server.receive(1, read(2, 2, 0, 1));
  gateway.failQueued();
  EXPECT_EQ(seen, (std::vector<std::pair<long, std::size_t>>{{1, 0}, {2, 9}}));
  EXPECT_EQ(server.sent[1].size(), 2u * 9);
}

TEST_F(GatewayTest, AnIdleConnectionIsClosedAfterSixtySecondsAndATalkingOneIsNot) {
  server.accept(1);
  server.accept(2);
  clock.advance(59s);
  server.receive(2, read(1, 9, 0, 1));  // answered at once: unit 9 is no meter
  EXPECT_EQ(gateway.closeIdle(clock.now()), 60s);
  clock.advance(1s);
  gateway.closeIdle(clock.now());
  EXPECT_EQ(server.closed, std::set<int>{1});
  clock.advance(59s);
  gateway.closeIdle(clock.now());
  EXPECT_EQ(server.closed, (std::set<int>{1, 2}));
  EXPECT_EQ(gateway.connections(), 0u);
}

TEST_F(GatewayTest, TheSeventeenthConnectionIsClosedAsItComes) {
  for (int c = 1; c <= 17; ++c) {
    server.accept(c);
  }
  EXPECT_EQ(server.closed, std::set<int>{17});
  EXPECT_EQ(gateway.counts().refusedConnections, 1);
  server.vanish(3);
  server.accept(18);
  EXPECT_EQ(server.closed, std::set<int>{17});
}

TEST_F(GatewayTest, AClientGoneTakesItsQueuedRequestsWithIt) {
  server.accept(1);
  server.accept(2);
  server.receive(1, read(1, 1, 0, 1));
  server.receive(2, read(1, 1, 0, 1));
  server.vanish(1);
  EXPECT_EQ(gateway.queue().size(), 1u);
  gateway.failQueued();
  EXPECT_TRUE(server.sent[1].empty());
  EXPECT_EQ(server.sent[2].size(), 9u);
}

class MaxAgeTest : public GatewayTest {
 protected:
  MaxAgeTest() : GatewayTest(2000ms) {}
};

TEST_F(MaxAgeTest, AReadIsAnsweredFromAReadingYoungerThanTheMaxAge) {
  protocol::ReadAllReply reply;
  reply.address = 1;
  reply.registers[5] = 0x1234;
  gateway.polled(1, reply, clock.now());
  server.accept(1);
  clock.advance(1999ms);
  server.receive(1, read(4, 1, 5, 1));
  EXPECT_EQ(server.sent[1], (Bytes{0, 4, 0, 0, 0, 5, 1, 3, 2, 0x12, 0x34}));
  EXPECT_TRUE(gateway.queue().empty());
  // Older: the meter is asked.
  clock.advance(1ms);
  server.receive(1, read(5, 1, 5, 1));
  EXPECT_EQ(gateway.queue().size(), 1u);
  // Another meter's reading answers nothing for this one.
  server.receive(1, read(6, 2, 5, 1));
  EXPECT_EQ(gateway.queue().size(), 2u);
}

}  // namespace
}  // namespace orven::session
