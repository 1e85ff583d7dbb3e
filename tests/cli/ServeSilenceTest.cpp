// serve keeps the frame silence between frames on the line, in virtual time to the
// microsecond: counted from the last byte on the line, sent or received, and waited only for
// what remains of it, for the poller's requests and the gateway's alike.

#include "CliFixture.h"
#include "protocol/Mbap.h"
#include "support/CaseName.h"

namespace orven::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// The meter's turnaround (ScriptedMeter's default): a reply's last byte comes this long after
// its request.
constexpr microseconds kTurnaround = 20ms;

std::vector<std::uint8_t> gatewayRead(std::uint16_t transaction) {
  return protocol::mbapFrame(transaction, 1, std::vector<std::uint8_t>{3, 0, 0, 0, 42});
}

class ServeSilenceTest : public CliTest {
 protected:
  ServeSilenceTest() {
    meter.onRequest = [this](std::span<const std::uint8_t> request) {
      requests.push_back({request[0], cli.loop.nowMicroseconds()});
    };
  }

  // serve with the gateway, polling once an hour, until Ctrl+C at `until`; the exit code.
  int runServe(int baud, std::vector<std::string> extra, std::chrono::milliseconds until) {
    cli.commandLoop.interruptAt(until);
    std::vector<std::string> args{"serve", "--port", "1",          "--baud", std::to_string(baud),
                                  "--ids", "1,2",    "--interval", "3600",   "--modbus-tcp",
                                  "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return cli.run(args);
  }

  struct Request {
    int address;
    microseconds at;
  };
  std::vector<Request> requests;  // as the meter got them
};

struct SilenceCase {
  int baud;
  microseconds silence;  // 3.5 characters of 11 bits, rounded up to the microsecond
};

class SilenceAtBaudTest : public ServeSilenceTest,
                          public testing::WithParamInterface<SilenceCase> {};

// The poller's second meter right after the first one's reply, a gateway request after a
// quiet line, and the client's next request the moment its answer came (a client that
// reads back to back): each waits exactly the silence left since the last byte, no more.
TEST_P(SilenceAtBaudTest, EachRequestWaitsOnlyWhatRemainsOfTheSilence) {
  const SilenceCase c = GetParam();
  cli.loop.schedule(5s, [&] {
    cli.tcp.accept(1);
    cli.tcp.receive(1, gatewayRead(1));
  });
  cli.tcp.onSend = [&](int connection, const std::vector<std::uint8_t>&) {
    if (cli.tcp.sent[connection].size() < 2 * 93) {
      cli.loop.schedule(cli.loop.nowMicroseconds(),
                        [&, connection] { cli.tcp.receive(connection, gatewayRead(2)); });
    }
  };
  ASSERT_EQ(runServe(c.baud, {}, 6s), 0) << cli.err.str();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].address, 1);
  EXPECT_EQ(requests[1].address, 2);
  EXPECT_EQ(requests[1].at, requests[0].at + kTurnaround + c.silence);
  // The line has been quiet for seconds: the request goes out as it comes.
  EXPECT_EQ(requests[2].at, microseconds(5s));
  EXPECT_EQ(requests[3].at, requests[2].at + kTurnaround + c.silence);
  EXPECT_EQ(cli.tcp.sent[1].size(), 2u * 93);  // both answered, MBAP header and 84 bytes
}

INSTANTIATE_TEST_SUITE_P(Bauds, SilenceAtBaudTest,
                         testing::Values(SilenceCase{9600, 4011us}, SilenceCase{19200, 2006us},
                                         SilenceCase{115200, 335us}),
                         [](const testing::TestParamInfo<SilenceCase>& info) {
                           std::string name = "Baud";
                           name += std::to_string(info.param.baud);
                           return caseName(name);
                         });

// A meter that does not answer: its request was the last byte on the line, a time-out ago, so
// the next meter's request goes out the moment the poller gives up.
TEST_F(ServeSilenceTest, ARequestAfterATimeOutGoesOutAtOnce) {
  meter.silentAddresses = {1};
  ASSERT_EQ(runServe(115200, {"--timeout", "100", "--retries", "0"}, 1s), 0) << cli.err.str();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].address, 1);
  EXPECT_EQ(requests[1].address, 2);
  EXPECT_EQ(requests[1].at, requests[0].at + 100ms);
}

}  // namespace
}  // namespace orven::test
