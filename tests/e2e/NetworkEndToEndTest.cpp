// orven-m42-cli over network lines: socket:// and rfc2217:// through the real ser2net in front
// of the virtual meter's terminal, and through a small server of the test's own for what
// ser2net never does (garbage negotiation, 0xFF in data, a reply in 1-byte segments).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "CliProcess.h"
#include "Ser2netProcess.h"
#include "SimProcess.h"
#include "protocol/Requests.h"
#include "protocol/Telnet.h"
#include "support/CaseName.h"
#include "support/MeterReplies.h"
#include "support/TextFiles.h"

namespace orven::test {
namespace {

using nlohmann::json;
using sim::test::Ser2netProcess;
using sim::test::SimProcess;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
namespace telnet = protocol::telnet;

// Runs the command-line tool against network ports and compares its exit code, messages and
// register values with what the line really carried. The ser2net tests chain the virtual meter,
// its terminal link, the server and the tool, so one meter can be read both directly and over the
// network. The fault tests replace meter and server with a scripted socket on its own thread,
// which checks the request before it answers with awkward byte sequences. A meter or server has to
// be up before the tool starts, and each tool run gets a config folder under the temporary
// directory.
class NetworkFixture {
 protected:
  NetworkFixture() { std::filesystem::create_directories(config); }
  ~NetworkFixture() { std::filesystem::remove_all(folder); }

  // Blocks until the tool exits, then overwrites out and err. Check them before the next run,
  // including one made through rawRegisters. As the tool has ended, its connection is closed
  // before another run opens the same terminal.
  int run(std::vector<std::string> args) {
    CliProcess tool(args, config.string());
    const int code = tool.wait();
    out = tool.out();
    err = tool.err();
    return code;
  }

  // Reads the meter in JSON and returns the raw values in the order printed. A non-zero exit
  // records a failure without stopping the test and returns an empty list, so callers that compare
  // two readings check the size first.
  std::vector<int> rawRegisters(const std::string& port,
                                const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"read", "--port", port, "--format", "json"};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<int> raws;
    if (run(args) != 0) {
      ADD_FAILURE() << err;
      return raws;
    }
    const json reading = json::parse(out);
    EXPECT_TRUE(reading.contains("registers")) << out;
    for (const json& reg : reading["registers"]) {
      raws.push_back(reg["raw"].get<int>());
    }
    return raws;
  }

  // current_test_info() is set while a test runs, which holds here because the fixture is built
  // for each test. config and link are derived from this member, so it has to stay declared before
  // them.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orven-net-e2e-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::filesystem::path config = folder / "config";
  // Given to the meter as its --link and to ser2net as its device, so direct and network reads end
  // at the same terminal.
  const std::string link = (folder / "meter").string();
  std::string out;
  std::string err;
};

// Through ser2net, raw and with RFC 2217.

class Ser2netTest : public NetworkFixture,
                    public ::testing::TestWithParam<Ser2netProcess::Accepter> {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies can start the server without
  // asking again.
  void SetUp() override {
    if (!Ser2netProcess::available()) {
      GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
    }
  }
};

// Becomes the suffix of the test name, where googletest accepts letters, digits and underscores.
std::string accepterName(const ::testing::TestParamInfo<Ser2netProcess::Accepter>& info) {
  return info.param == Ser2netProcess::Accepter::Raw ? "Raw" : "Rfc2217";
}

TEST_P(Ser2netTest, ReadAndWriteGiveWhatTheDirectDeviceGives) {
  // --static keeps the values still, so readings taken one after another can be compared for
  // equality. The meter is declared before the server, which opens its link, and is therefore
  // destroyed after it.
  SimProcess meter({"--static", "--quiet", "--link", link});
  ASSERT_FALSE(meter.path().empty());
  Ser2netProcess server(link, GetParam());
  ASSERT_TRUE(server.running());
  const std::vector<int> direct = rawRegisters(link);
  // Without this check two failed reads would compare equal as empty lists.
  ASSERT_EQ(direct.size(), 42u);
  EXPECT_EQ(rawRegisters(server.url()), direct);

  ASSERT_EQ(run({"write", "9", "1250", "--port", server.url()}), 0) << err;
  EXPECT_THAT(out, HasSubstr("125.0Ah"));
  // Reading back over the direct link shows that the write reached the meter itself. Raw 1250 is
  // the 125.0Ah printed above, a step of 0.1.
  EXPECT_EQ(rawRegisters(link)[9], 1250);
  // A mapped COM number reaches the same line.
  std::ofstream(config / "ORVEN_G7.conf") << "[Ports]\nCOM5=" << server.url() << "\n";
  EXPECT_EQ(rawRegisters("COM5")[9], 1250);
  ASSERT_EQ(run({"ports", "--format", "json"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("\"device\": \"" + server.url() + "\""));
}

TEST_P(Ser2netTest, WatchReconnectsWhenTheServerReturns) {
  SimProcess meter({"--quiet", "--link", link});
  Ser2netProcess server(link, GetParam());
  ASSERT_TRUE(server.running());
  CliProcess tool(
      {"watch", "--port", server.url(), "--count", "4", "--interval", "0.3", "--registers", "3"},
      config.string());
  // Four readings make five lines in the end, so three lines mean that at least two readings are
  // out and the count of 4 has normally not been reached when the server stops.
  ASSERT_TRUE(tool.waitForLines(3)) << tool.err();
  server.stop();
  // The server stays down until the tool has noticed the loss. Started sooner, it could be back
  // before the tool had anything to reconnect.
  ASSERT_TRUE(tool.waitForStderr("the device is gone; reconnecting when it returns")) << tool.err();
  ASSERT_TRUE(server.start());
  EXPECT_EQ(tool.wait(), 0) << tool.err();
  EXPECT_EQ(lines(tool.out()).size(), 5u) << tool.out();
  EXPECT_THAT(tool.err(), HasSubstr("4 readings written"));
  // The newline pins the singular form and the end of the message.
  EXPECT_THAT(tool.err(), HasSubstr("1 reconnect\n"));
}

// Runs each TEST_P of Ser2netTest twice, once for each accepter.
INSTANTIATE_TEST_SUITE_P(Accepters, Ser2netTest,
                         ::testing::Values(Ser2netProcess::Accepter::Raw,
                                           Ser2netProcess::Accepter::Rfc2217),
                         accepterName);

// Takes over the folders and the ser2net skip for tests that are not parameterised. GetParam() has
// no value here, so each test names its accepter itself.
class Rfc2217Test : public Ser2netTest {};

TEST_F(Rfc2217Test, TheFarTerminalFollowsTheBaudRate) {
  // The meter answers only while its terminal is set to 19200 baud; ser2net opens it at 9600.
  SimProcess meter({"--static", "--quiet", "--only-own-baud", "--baud", "19200", "--link", link});
  Ser2netProcess rfc2217(link, Ser2netProcess::Accepter::Rfc2217);
  ASSERT_TRUE(rfc2217.running());
  EXPECT_EQ(rawRegisters(rfc2217.url(), {"--baud", "19200"}).size(), 42u);
  // Exit code 3 means the port opened but no meter answered, unlike the 1 given when the port
  // cannot be opened.
  EXPECT_EQ(run({"read", "--port", rfc2217.url(), "--baud", "9600", "--timeout", "200"}), 3);
  // The scan sets each rate through the option and finds the meter at its own.
  ASSERT_EQ(run({"scan", "--port", rfc2217.url(), "--bauds", "9600,19200", "--ids", "1-2"}), 0)
      << err;
  // Comparing the whole output also proves that 9600 baud and address 2, both within the scan,
  // reported nothing.
  EXPECT_EQ(out,
            "found: port " + rfc2217.url() + ", device " + rfc2217.url() + ", baud 19200, id 1\n");
}

TEST_F(Rfc2217Test, ARawPortIsScannedByAddressOnlyAndRefusesTheOption) {
  SimProcess meter({"--static", "--quiet", "--address", "2", "--link", link});
  Ser2netProcess raw(link, Ser2netProcess::Accepter::Raw);
  ASSERT_TRUE(raw.running());
  ASSERT_EQ(run({"scan", "--port", raw.url(), "--bauds", "9600,19200", "--ids", "1-2"}), 0) << err;
  // Two rates were asked for, yet the meter is listed once: the exact match would fail if the
  // addresses had been scanned again for the second rate.
  EXPECT_EQ(out, "found: port " + raw.url() + ", device " + raw.url() +
                     ", baud set by the converter, id 2\n");
  EXPECT_THAT(err, HasSubstr("only the addresses are tried"));
  // A raw port does not speak telnet: the open says so within the time-out.
  const std::string asRfc2217 = "rfc2217://127.0.0.1:" + std::to_string(raw.port());
  // Address 2 is the meter's own, so the failure comes from the missing negotiation and not from a
  // wrong address.
  EXPECT_EQ(run({"read", "--port", asRfc2217, "--timeout", "300", "--id", "2"}), 1);
  EXPECT_THAT(err, HasSubstr("did not answer the COM-PORT-OPTION (RFC 2217) negotiation"));
}

// Connect failures and refused URLs, without a server.

TEST(NetworkPortTest, SaysWhichHostAndWhy) {
  // Code 1 stands for a well-formed port that could not be opened, 2 for a URL refused as an
  // argument.
  struct Case {
    std::string port;
    int code;
    std::string says;
  };
  const std::uint16_t closed = sim::test::freeLoopbackPort();
  // The .invalid domain is reserved and never resolves, so that case needs no network. The closed
  // port is a loopback port with no listener, which refuses at once.
  const std::vector<Case> cases{
      {"socket://127.0.0.1:" + std::to_string(closed), 1,
       "cannot open socket://127.0.0.1:" + std::to_string(closed) + ": 127.0.0.1 port " +
           std::to_string(closed) + " refused the connection"},
      {"rfc2217://[::1]:" + std::to_string(closed), 1, "[::1] port"},
      {"socket://no-such-host.invalid:4001", 1, "the host name no-such-host.invalid was not found"},
      {"socket://me@shed-pi:4001", 2, "--port socket://me@shed-pi:4001: user info"},
      {"rfc2217://shed-pi:4001/ttyUSB0", 2, "a path, query or fragment"},
      {"telnet://shed-pi:4001", 2, "not a kind of port the tool knows"},
  };
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("orven-net-ports-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    CliProcess tool({"read", "--port", c.port}, config.string());
    EXPECT_EQ(tool.wait(), c.code);
    EXPECT_THAT(tool.err(), HasSubstr(c.says));
  }
  std::filesystem::remove_all(config);
}

// A server of the test's own: one connection on a free loopback port, served by `script` on a
// thread of its own. Every wait is bounded.
class ScriptedServer {
 public:
  using Script = std::function<void(int fd)>;
  // sin_port stays 0, so the kernel picks a free port and getsockname writes it back. Listening
  // begins before the thread starts, so a client may connect as soon as the constructor returns
  // and waits in the backlog until accepted.
  explicit ScriptedServer(Script script) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 1);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, script = std::move(script)] {
      // The 10 s limit lets the destructor's join return even when no client ever connects.
      pollfd p{m_listener, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) {
        return;
      }
      const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        return;
      }
      // Without TCP_NODELAY the kernel could gather the single-byte sends into larger segments.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      script(fd);
      ::close(fd);
    });
  }
  // Waits for the script to finish before closing the listener the thread uses. Scripts capture
  // locals of the test by reference, so declare those before the server: they then outlive the
  // join.
  ~ScriptedServer() {
    m_thread.join();
    ::close(m_listener);
  }
  std::uint16_t port() const { return m_port; }

 private:
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::thread m_thread;
};

// Reads from `fd` until `wanted` data bytes (telnet taken apart when `telnet`) have come.
Bytes readData(int fd, std::size_t wanted, bool isTelnet, telnet::Decoder& decoder) {
  // Comes back short after 5 s of silence, a closed connection or an error. It can also return
  // more than `wanted`, as whatever one recv delivers is appended whole; callers compare the
  // complete result with the request.
  Bytes data;
  while (data.size() < wanted) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) {
      break;
    }
    std::uint8_t buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      break;
    }
    const std::span<const std::uint8_t> got(buffer, static_cast<std::size_t>(n));
    if (isTelnet) {
      telnet::Decoder::Output decoded;
      // The decoder belongs to the caller, so a telnet command cut by the end of one buffer can
      // continue in the next, even in a later call.
      decoder.feed(got, decoded);
      data.insert(data.end(), decoded.data.begin(), decoded.data.end());
    } else {
      data.insert(data.end(), got.begin(), got.end());
    }
  }
  return data;
}

Bytes readAll1() {
  const protocol::Request request = protocol::readAllRequest(1);
  return {request.begin(), request.end()};
}

// Sends `bytes` one at a time, each in a segment of its own.
void sendInSegments(int fd, const Bytes& bytes) {
  for (const std::uint8_t b : bytes) {
    ::send(fd, &b, 1, MSG_NOSIGNAL);
    // The pause lets each byte leave before the next is written. A reply of 89 bytes takes at
    // least 27 ms this way.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return; the default SIGPIPE
// would end the whole test program.
void sendAll(int fd, const Bytes& bytes) {
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Registers whose bytes and CRC hold 0xFF.
Registers registersWithFf() {
  Registers regs = sampleRegisters();
  // These put 0xFF in the low byte, in the high byte and in both. Escaped for telnet, 0xFFFF
  // travels as four 0xFF bytes.
  regs[3] = 0x04FF;
  regs[9] = 0xFF10;
  regs[20] = 0xFFFF;
  return regs;
}

TEST(NetworkFaultTest, AReplyInOneByteSegmentsAfterStrayBytesIsFramedOnce) {
  const Registers regs = registersWithFf();
  ScriptedServer server([&](int fd) {
    telnet::Decoder unused;
    // On a wrong request the script returns and the connection closes without a reply, so the
    // tool's own exit code fails the test.
    if (readData(fd, 8, false, unused) != readAll1()) {
      return;
    }
    Bytes reply{0x00, 0x7F};  // stray bytes glued in front
    const Bytes frame = readAllReply(regs);
    reply.insert(reply.end(), frame.begin(), frame.end());
    sendInSegments(fd, reply);
    // Held open until the client has gone.
    readData(fd, 1000, false, unused);
  });
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("orven-net-fault-" + std::to_string(::getpid()));
  // With --retries 0 the first reply has to be framed correctly, and the script answers just once.
  CliProcess tool({"read", "--port", "socket://127.0.0.1:" + std::to_string(server.port()),
                   "--format", "json", "--retries", "0"},
                  config.string());
  ASSERT_EQ(tool.wait(), 0) << tool.err();
  const json reading = json::parse(tool.out());
  ASSERT_EQ(reading["registers"].size(), 42u);
  for (std::size_t reg = 0; reg < 42; ++reg) {
    EXPECT_EQ(reading["registers"][reg]["raw"].get<int>(), regs[reg]) << reg;
  }
  std::filesystem::remove_all(config);
}

TEST(NetworkFaultTest, GarbageNegotiationAndEscapedFfOverRfc2217) {
  const Registers regs = registersWithFf();
  // Set on the server's thread and read on the test's, hence atomic. They show how far the
  // exchange came.
  std::atomic<bool> sawWill{false};
  std::atomic<bool> sawBaud{false};
  ScriptedServer server([&](int fd) {
    // Before anything else: options the client must refuse or ignore, a subnegotiation of
    // another option, commands that are no negotiation, an unknown IAC command.
    sendAll(fd, {telnet::kIac, telnet::kWill, telnet::kEcho, telnet::kIac, telnet::kDo, 24,
                 telnet::kIac, telnet::kSb, 24, 1, telnet::kIac, telnet::kSe, telnet::kIac, 241,
                 telnet::kIac, 0x99, telnet::kIac, telnet::kWill, telnet::kSuppressGoAhead});
    // The client's opening: WILL COM-PORT-OPTION among it.
    Bytes opening;
    // Collects the opening in slices of at most 100 ms and searches everything received so far,
    // since the three bytes may be split between two reads. If the deadline passes, the script
    // goes on and sawWill stays false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) == 1) {
        std::uint8_t b[64];
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n <= 0) {
          return;
        }
        opening.insert(opening.end(), b, b + n);
      }
      const Bytes will{telnet::kIac, telnet::kWill, telnet::kComPortOption};
      if (std::search(opening.begin(), opening.end(), will.begin(), will.end()) != opening.end()) {
        sawWill = true;
        break;
      }
    }
    // Accepted, in 1-byte segments, then the line settings acknowledged (baud with a 0xFF).
    sendInSegments(fd, {telnet::kIac, telnet::kDo, telnet::kComPortOption});
    // The value is 0x00002580, 9600 baud, high byte first.
    Bytes acks = telnet::comPortRequest(telnet::ComPortCommand::SetBaudRate,
                                        std::vector<std::uint8_t>{0x00, 0x00, 0x25, 0x80});
    // Index 3 follows IAC, SB and the option byte, so it is the command. RFC 2217 servers answer
    // with the command plus 100: 1 becomes 101, and 2, 3 and 4 below become 102, 103 and 104.
    acks[3] = 101;
    for (std::uint8_t command : {2, 3, 4}) {
      const std::uint8_t value[1] = {static_cast<std::uint8_t>(command == 2 ? 8 : 1)};
      Bytes ack = telnet::comPortRequest(static_cast<telnet::ComPortCommand>(command), value);
      ack[3] = static_cast<std::uint8_t>(command + 100);
      acks.insert(acks.end(), ack.begin(), ack.end());
    }
    sendInSegments(fd, acks);
    telnet::Decoder decoder;
    // Telnet commands the client sends meanwhile are taken out by the decoder, which leaves the 8
    // bytes of the request.
    const Bytes request = readData(fd, 8, true, decoder);
    if (request != readAll1()) {
      return;
    }
    // Set once the request has arrived intact after the acknowledgements; the baud command itself
    // is not inspected.
    sawBaud = true;
    // The reply escaped, a notification and a NOP inside it, in 1-byte segments.
    const Bytes frame = readAllReply(regs);
    // The cut falls inside a register: after the 3 header bytes, register 8 occupies offsets 19
    // and 20, so the commands inserted next arrive between its two bytes. Both parts are escaped
    // separately to leave those commands unescaped.
    Bytes escaped = telnet::escapeData(Bytes(frame.begin(), frame.begin() + 20));
    escaped.insert(escaped.end(), {telnet::kIac, telnet::kSb, telnet::kComPortOption, 107, 0x30,
                                   telnet::kIac, telnet::kSe, telnet::kIac, 241});
    const Bytes rest = telnet::escapeData(Bytes(frame.begin() + 20, frame.end()));
    escaped.insert(escaped.end(), rest.begin(), rest.end());
    sendInSegments(fd, escaped);
    // Held open until the client has gone.
    readData(fd, 1000, true, decoder);
  });
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("orven-net-garbage-" + std::to_string(::getpid()));
  CliProcess tool({"read", "--port", "rfc2217://127.0.0.1:" + std::to_string(server.port()),
                   "--format", "json", "--retries", "0"},
                  config.string());
  ASSERT_EQ(tool.wait(), 0) << tool.err();
  EXPECT_TRUE(sawWill);
  EXPECT_TRUE(sawBaud);
  const json reading = json::parse(tool.out());
  ASSERT_EQ(reading["registers"].size(), 42u);
  for (std::size_t reg = 0; reg < 42; ++reg) {
    EXPECT_EQ(reading["registers"][reg]["raw"].get<int>(), regs[reg]) << reg;
  }
  std::filesystem::remove_all(config);
}

TEST(NetworkFaultTest, AServerThatRefusesTheOptionIsNamed) {
  ScriptedServer server([](int fd) {
    telnet::Decoder unused;
    // Asking for 0 bytes returns at once without reading.
    readData(fd, 0, false, unused);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sendAll(fd, {telnet::kIac, telnet::kDont, telnet::kComPortOption});
    std::uint8_t b[64];
    pollfd p{fd, POLLIN, 0};
    // Drains what the client sends until it closes or is silent for 3 s. Closing with unread data
    // can reset the connection, and the client might then lose the refusal.
    while (::poll(&p, 1, 3000) == 1 && ::recv(fd, b, sizeof b, 0) > 0) {
    }
  });
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("orven-net-refuse-" + std::to_string(::getpid()));
  CliProcess tool({"read", "--port", "rfc2217://127.0.0.1:" + std::to_string(server.port())},
                  config.string());
  EXPECT_EQ(tool.wait(), 1);
  EXPECT_THAT(tool.err(), HasSubstr("refused the COM-PORT-OPTION (RFC 2217)"));
  std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace orven::test
