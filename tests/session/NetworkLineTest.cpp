// The network line over a scripted socket: what it sends at open, over the line and at a
// purge, what it makes of the server's bytes, and the time-outs of its connects.

#include "session/NetworkLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "protocol/Telnet.h"
#include "session/PortDevice.h"

namespace orven::session {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
namespace telnet = protocol::telnet;

// It does no real input or output: connects and written bytes are recorded, reads come from a
// queue prepared by the test, and the timeouts given to write() and readFor() are ignored.
class ScriptedSocket final : public platform::StreamSocket {
 public:
  struct Connect {
    std::string host;
    std::uint16_t port;
    milliseconds timeout;
  };

  // A connect succeeds unless `failure` is set, and a failure stays in force for later connects
  // until the test resets it. The timeout is recorded because the retry test judges the line by
  // it.
  bool connect(std::string_view host, std::uint16_t port, milliseconds timeout) override {
    connects.push_back({std::string(host), port, timeout});
    m_open = !failure;
    return m_open;
  }
  platform::ConnectFailure lastConnectFailure() const override {
    return failure.value_or(platform::ConnectFailure{});
  }
  void close() override { m_open = false; }
  bool isOpen() const override { return m_open; }
  // The bytes are recorded before `respond` runs, so the hook can inspect them and queue an answer
  // in `waiting`. The open state is read last, so a hook that closes the socket makes the write
  // fail.
  bool write(std::span<const std::uint8_t> bytes, milliseconds) override {
    sent.insert(sent.end(), bytes.begin(), bytes.end());
    if (respond) {
      respond();
    }
    return m_open;
  }
  // An empty queue returns an empty chunk at once, which stands for a read that timed out.
  std::vector<std::uint8_t> readFor(milliseconds) override {
    if (waiting.empty()) {
      return {};
    }
    Bytes chunk = waiting.front();
    waiting.pop_front();
    return chunk;
  }
  // The handler is kept where a test can call it, so a test delivers bytes by calling `received`
  // itself, with no thread involved.
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override {
    received = std::move(handler);
  }
  void onFailed(std::function<void()> handler) override { failed = std::move(handler); }

  std::optional<platform::ConnectFailure> failure;
  std::vector<Connect> connects;
  Bytes sent;
  std::deque<Bytes> waiting;  // what readFor() returns, a chunk a call
  std::function<void()> respond;
  std::function<void(std::span<const std::uint8_t>)> received;
  std::function<void()> failed;

 private:
  bool m_open = false;
};

// A server's acknowledgement has the layout of the client's request, with the command number
// raised by kServerOffset. The command is the fourth byte, after IAC, SB and the option, hence
// index 3.
Bytes ack(telnet::ComPortCommand command, Bytes value) {
  Bytes bytes = telnet::comPortRequest(command, value);
  bytes[3] = static_cast<std::uint8_t>(bytes[3] + telnet::kServerOffset);
  return bytes;
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

class NetworkLineTest : public ::testing::Test {
 protected:
  // A server that accepts the option and acknowledges the line settings.
  void acceptingServer() {
    // The agreement to the option comes first, then one acknowledgement per line setting. The baud
    // rate is four bytes, high byte first: 0x4B00 is 19200, the same as in `settings`. A different
    // rate here would make open() fail, as OpenFailuresSayWhy shows.
    socket.waiting = {{telnet::kIac, telnet::kDo, telnet::kComPortOption},
                      ack(telnet::ComPortCommand::SetBaudRate, {0, 0, 0x4B, 0}),
                      ack(telnet::ComPortCommand::SetDataSize, {8}),
                      ack(telnet::ComPortCommand::SetParity, {1}),
                      ack(telnet::ComPortCommand::SetStopSize, {1})};
  }

  // The socket is declared before the line that is built on it, so it is constructed first and
  // destroyed last.
  ScriptedSocket socket;
  NetworkLine line{socket};
  platform::LineSettings settings{.baudRate = 19200};
};

TEST_F(NetworkLineTest, Rfc2217SetsTheFarPortEscapesAndPurges) {
  acceptingServer();
  ASSERT_TRUE(line.open("rfc2217://[::1]:4001", settings)) << line.lastOpenFailure().reason;
  ASSERT_EQ(socket.connects.size(), 1u);
  // The brackets only mark off an IPv6 address within the URL, so the host handed to connect()
  // must come without them.
  EXPECT_EQ(socket.connects[0].host, "::1");
  EXPECT_EQ(socket.connects[0].port, 4001);
  EXPECT_TRUE(contains(socket.sent, telnet::openingRequests()));
  EXPECT_TRUE(contains(socket.sent, telnet::setBaudRate(19200)));
  EXPECT_TRUE(contains(socket.sent, telnet::comPortRequest(telnet::ComPortCommand::SetControl,
                                                           Bytes{telnet::kControlRtsOn})));
  // The record is cleared before each step so that the comparison covers the whole of what that
  // step sent, not just a part of it.
  socket.sent.clear();
  line.purge();
  EXPECT_EQ(socket.sent, telnet::purgeData(telnet::Purge::Both));
  socket.sent.clear();
  line.purgeInput();
  EXPECT_EQ(socket.sent, telnet::purgeData(telnet::Purge::Receive));
  socket.sent.clear();
  ASSERT_TRUE(line.write(Bytes{0x01, 0xFF, 0x02}, milliseconds(100)));
  // 0xFF is the Telnet IAC byte, so as data it has to be doubled; a single one would be taken for
  // the start of a command.
  EXPECT_EQ(socket.sent, (Bytes{0x01, 0xFF, 0xFF, 0x02}));

  // The server's bytes: data unescaped, a late negotiation answered, no acknowledgement passed on.
  Bytes data;
  line.onBytesReceived([&](std::span<const std::uint8_t> bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
  });
  socket.sent.clear();
  // Read in order, this is data 0x05, a doubled IAC that stands for one data byte 0xFF, the
  // negotiation IAC WILL ECHO, and data 0x06. Three data bytes must come out, and the offer is
  // declined with DONT.
  const Bytes fromServer{0x05,          telnet::kIac,  telnet::kIac, telnet::kIac,
                         telnet::kWill, telnet::kEcho, 0x06};
  socket.received(fromServer);
  EXPECT_EQ(data, (Bytes{0x05, 0xFF, 0x06}));
  EXPECT_EQ(socket.sent, (Bytes{telnet::kIac, telnet::kDont, telnet::kEcho}));
}

TEST_F(NetworkLineTest, ARawPortSendsNothingOfItsOwn) {
  ASSERT_TRUE(line.open("socket://shed-pi:4001", settings));
  EXPECT_TRUE(socket.sent.empty());
  line.purge();
  line.purgeInput();
  ASSERT_TRUE(line.write(Bytes{0x01, 0xFF}, milliseconds(100)));
  EXPECT_EQ(socket.sent, (Bytes{0x01, 0xFF}));
}

TEST_F(NetworkLineTest, OpenFailuresSayWhy) {
  // The first open gets no answer at all, so a short timeout keeps any wait for it brief.
  settings.openTimeout = milliseconds(50);
  EXPECT_FALSE(line.open("rfc2217://shed-pi:4001", settings)) << "no answer to the option";
  EXPECT_THAT(line.lastOpenFailure().reason,
              ::testing::HasSubstr("did not answer the COM-PORT-OPTION (RFC 2217) negotiation"));
  // The connect itself had succeeded; it was the negotiation that failed. The line therefore has
  // to close the socket it opened.
  EXPECT_FALSE(socket.isOpen());

  socket.waiting = {{telnet::kIac, telnet::kDont, telnet::kComPortOption}};
  EXPECT_FALSE(line.open("rfc2217://shed-pi:4001", settings));
  EXPECT_THAT(line.lastOpenFailure().reason,
              ::testing::HasSubstr("shed-pi port 4001 refused the COM-PORT-OPTION (RFC 2217)"));

  // The server accepts the option but confirms 0x2580, which is 9600, instead of 19200. Going on
  // would leave the two ends of the serial line at different speeds.
  socket.waiting = {{telnet::kIac, telnet::kDo, telnet::kComPortOption},
                    ack(telnet::ComPortCommand::SetBaudRate, {0, 0, 0x25, 0x80})};
  EXPECT_FALSE(line.open("rfc2217://shed-pi:4001", settings));
  EXPECT_THAT(line.lastOpenFailure().reason,
              ::testing::HasSubstr("set its port to 9600 baud instead of 19200"));

  // The count is taken beforehand because the earlier cases did connect; it must stay the same
  // when the URL itself is refused.
  const std::size_t connects = socket.connects.size();
  EXPECT_FALSE(line.open("socket://me@shed-pi:4001", settings));
  EXPECT_THAT(line.lastOpenFailure().reason, ::testing::HasSubstr("user info"));
  EXPECT_EQ(socket.connects.size(), connects) << "a refused URL is never connected to";
}

// The timeout of each connect depends on how the one before it ended. After a time-out the same
// far end gets the short one, even for the attempt that then succeeds; success brings back the
// full 1000 ms. Another host starts with the full time, and a refusal does not shorten the next
// attempt.
TEST_F(NetworkLineTest, AFarEndThatTimedOutIsRetriedWithAShortConnect) {
  settings.openTimeout = milliseconds(1000);
  socket.failure = platform::ConnectFailure{platform::ConnectFailure::Cause::TimedOut, {}};
  EXPECT_FALSE(line.open("socket://shed-pi:4001", settings));
  EXPECT_EQ(line.lastOpenFailure().reason, "shed-pi port 4001 did not answer within 1000 ms");
  EXPECT_FALSE(line.open("socket://shed-pi:4001", settings));
  socket.failure.reset();
  EXPECT_TRUE(line.open("socket://shed-pi:4001", settings));
  EXPECT_TRUE(line.open("socket://shed-pi:4001", settings));
  socket.failure = platform::ConnectFailure{platform::ConnectFailure::Cause::Refused, {}};
  EXPECT_FALSE(line.open("socket://other:4001", settings));
  EXPECT_FALSE(line.open("socket://other:4001", settings));
  ASSERT_EQ(socket.connects.size(), 6u);
  EXPECT_EQ(socket.connects[0].timeout, milliseconds(1000));
  EXPECT_EQ(socket.connects[1].timeout, NetworkLine::kRetryConnectTimeout);
  EXPECT_EQ(socket.connects[2].timeout, NetworkLine::kRetryConnectTimeout);
  EXPECT_EQ(socket.connects[3].timeout, milliseconds(1000)) << "after a connect that worked";
  EXPECT_EQ(socket.connects[4].timeout, milliseconds(1000)) << "another far end";
  EXPECT_EQ(socket.connects[5].timeout, milliseconds(1000)) << "refused, not timed out";
}

TEST(PortDeviceTest, AUrlOpensTheNetworkLineAndAPathTheSerialDevice) {
  ScriptedSocket serialSocket;
  NetworkLine serial(serialSocket);  // any serial device: a network line stands in for one
  ScriptedSocket socket;
  NetworkLine network(socket);
  PortDevice device(serial, network);
  int failures = 0;
  device.onFailed([&] { ++failures; });
  ASSERT_TRUE(device.open("socket://shed-pi:4001", {}));
  EXPECT_EQ(socket.connects.size(), 1u);
  // The socket's failure has to travel through the network line and the device to the handler, and
  // arrive there once.
  socket.failed();
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(device.open("/dev/ttyUSB0", {}));
  EXPECT_FALSE(socket.isOpen()) << "the network line is closed when a device is opened";
  EXPECT_EQ(serialSocket.connects.size(), 0u) << "the path went to the serial device";
  EXPECT_THAT(device.lastOpenFailure().reason, ::testing::HasSubstr("not a kind of port"));
}

}  // namespace
}  // namespace orven::session
