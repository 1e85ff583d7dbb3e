// orven-m42-cli serve as a process, against the virtual meter playing two meters on one
// pseudo-terminal and real clients: mbpoll, libmodbus and pymodbus read what the meters hold,
// a write above the limit is refused with nothing on the line, a silent meter gets exception
// 0B, three clients hammering while the poller and MQTT run get right answers with no frame on
// the line overlapping another, a Prometheus server scrapes the metrics, and malformed or
// vanishing clients cost the others nothing.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "MosquittoBroker.h"

namespace orven::serve::test {
namespace {

using namespace std::chrono_literals;
using mqtt::test::ChildProcess;
using Registers = std::vector<std::uint16_t>;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRegisterCount = 42;

std::filesystem::path makeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orven-serve-XXXXXX").string();
  return ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : "";
}

// The port a server of the daemon says it listens on: "serving WHAT at HOST:PORT".
// (No std::regex here: GCC 12 warns falsely about its insides in the sanitizer build.)
int portIn(const std::string& log, const std::string& what) {
  const std::string intro = "serving " + what + " at ";
  std::size_t at = log.find(intro);
  if (at == std::string::npos) {
    return 0;
  }
  at += intro.size();
  if (log.compare(at, 7, "http://") == 0) {
    at += 7;
  }
  const std::size_t end = log.find_first_of(" \n/", at);
  const std::size_t colon = log.rfind(':', end);
  return colon == std::string::npos || colon < at ? 0 : std::atoi(log.c_str() + colon + 1);
}

// The numbers of the lines of `text` that begin with `before` and the number after it, each
// followed by `after`: "[12]: 345" gives (12, 345) for before "[" and after "]:".
std::vector<std::pair<long, long>> numberedLines(const std::string& text, const std::string& before,
                                                 const std::string& after) {
  std::vector<std::pair<long, long>> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(before)) {
      continue;
    }
    char* end = nullptr;
    const long first = std::strtol(line.c_str() + before.size(), &end, 10);
    if (end == line.c_str() + before.size() || !std::string_view(end).starts_with(after)) {
      continue;
    }
    found.emplace_back(first, std::strtol(end + after.size(), nullptr, 10));
  }
  return found;
}

// A plain TCP connection to the gateway, for what no Modbus client sends.
class RawClient {
 public:
  explicit RawClient(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return m_fd >= 0; }
  void close() {
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  bool send(const Bytes& bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Up to `count` bytes, as many as come within `timeout`.
  Bytes receive(std::size_t count, std::chrono::milliseconds timeout = 3s) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{m_fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        break;
      }
      std::array<std::uint8_t, 512> buffer{};
      const ssize_t n = ::recv(m_fd, buffer.data(), std::min(buffer.size(), count - got.size()), 0);
      if (n <= 0) {
        m_closed = true;
        break;
      }
      got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    return got;
  }
  // True when the daemon closes the connection within `timeout`.
  bool closedByPeer(std::chrono::milliseconds timeout = 3s) {
    while (!m_closed && !receive(1, timeout).empty()) {
    }
    return m_closed;
  }

 private:
  int m_fd = -1;
  bool m_closed = false;
};

// A read of `count` registers from `start` of `unit`, transaction `id`, as MBAP bytes.
Bytes readRequest(std::uint16_t id, std::uint8_t unit, std::uint16_t start, std::uint16_t count) {
  return {static_cast<std::uint8_t>(id >> 8),
          static_cast<std::uint8_t>(id),
          0,
          0,
          0,
          6,
          unit,
          3,
          static_cast<std::uint8_t>(start >> 8),
          static_cast<std::uint8_t>(start),
          static_cast<std::uint8_t>(count >> 8),
          static_cast<std::uint8_t>(count)};
}

// A libmodbus TCP client of the gateway; every call bounded by its response time-out.
class ModbusClient {
 public:
  ModbusClient(int port, int unit) : m_ctx(modbus_new_tcp("127.0.0.1", port)) {
    modbus_set_response_timeout(m_ctx, 5, 0);
    modbus_set_slave(m_ctx, unit);
    m_connected = modbus_connect(m_ctx) == 0;
  }
  ~ModbusClient() {
    modbus_close(m_ctx);
    modbus_free(m_ctx);
  }
  ModbusClient(const ModbusClient&) = delete;
  ModbusClient& operator=(const ModbusClient&) = delete;

  bool connected() const { return m_connected; }
  void unit(int unit) { modbus_set_slave(m_ctx, unit); }
  // The registers, or none with `error` the errno libmodbus gives (EMBXILADD, ...).
  std::optional<Registers> read(int start, int count, int& error) {
    Registers values(static_cast<std::size_t>(count));
    if (modbus_read_registers(m_ctx, start, count, values.data()) != count) {
      error = errno;
      return std::nullopt;
    }
    return values;
  }
  int write(int reg, int value) {
    return modbus_write_register(m_ctx, reg, static_cast<std::uint16_t>(value)) == 1 ? 0 : errno;
  }
  int readInput(int start, int count) {
    Registers values(static_cast<std::size_t>(count));
    return modbus_read_input_registers(m_ctx, start, count, values.data()) == count ? 0 : errno;
  }

 private:
  modbus_t* m_ctx;
  bool m_connected = false;
};

class ServeTest : public testing::Test {
 protected:
  // The daemon stores where a moved meter went as the window does: in a settings folder of
  // the test's own, never the user's.
  void SetUp() override {
    folder = makeFolder();
    ASSERT_FALSE(folder.empty());
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  }
  void TearDown() override {
    if (serve) {
      EXPECT_EQ(serve->stop(5s), 0) << serve->stderrText();
    }
    if (!folder.empty()) {
      std::filesystem::remove_all(folder);
    }
  }

  void startSim(std::vector<std::string> extra = {}) {
    control = (folder / "control").string();
    std::vector<std::string> args{ORVEN_SIM_PATH, "--address", "1,2",  "--static",
                                  "--log-times",  "--control", control};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<ChildProcess>(args);
    ASSERT_TRUE(sim->waitForStdout("\n", 5s)) << sim->stderrText();
    tty = sim->stdoutText().substr(0, sim->stdoutText().find('\n'));
  }

  // The registers of meter `id`, read with `read` before the daemon holds the line.
  Registers readDirectly(int id) {
    ChildProcess read(
        {ORVEN_CLI_PATH, "read", "--port", tty, "--id", std::to_string(id), "--format", "json"});
    EXPECT_EQ(read.waitForExit(10s).value_or(-1), 0) << read.stderrText();
    Registers values;
    const nlohmann::json reading = nlohmann::json::parse(read.stdoutText());
    for (const nlohmann::json& reg : reading["registers"]) {
      values.push_back(reg["raw"].get<std::uint16_t>());
    }
    EXPECT_EQ(values.size(), std::size_t{kRegisterCount}) << read.stdoutText();
    return values;
  }

  void startServe(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{ORVEN_CLI_PATH, "serve", "--port",       tty, "--ids", "1,2",
                                  "--node-id",    "e2e",   "--modbus-tcp", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    serve = std::make_unique<ChildProcess>(args);
    ASSERT_TRUE(serve->waitForStderr("serving Modbus TCP at", 5s)) << serve->stderrText();
    ASSERT_TRUE(serve->waitForStderr("meter 2 on", 5s)) << serve->stderrText();
    port = portIn(serve->stderrText(), "Modbus TCP");
    ASSERT_NE(port, 0) << serve->stderrText();
  }

  std::size_t simLogCount(const std::string& text) const {
    const std::string log = sim->stderrText();
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  // A client still gets the meter's registers: the daemon serves on.
  void expectServed(const Registers& expected) {
    ModbusClient client(port, 1);
    ASSERT_TRUE(client.connected());
    int error = 0;
    EXPECT_EQ(client.read(0, kRegisterCount, error), expected) << modbus_strerror(error);
  }

  std::filesystem::path folder;
  std::string control;
  std::unique_ptr<ChildProcess> sim;
  std::string tty;
  std::unique_ptr<ChildProcess> serve;
  int port = 0;
};

TEST_F(ServeTest, MbpollLibmodbusAndPymodbusReadWhatTheMetersHold) {
  startSim();
  const Registers meter1 = readDirectly(1);
  const Registers meter2 = readDirectly(2);
  ASSERT_EQ(meter1.size(), std::size_t{kRegisterCount});
  ASSERT_NE(meter1, meter2);
  startServe();

  ChildProcess mbpoll({"/usr/bin/mbpoll", "-m", "tcp", "-p", std::to_string(port), "-a", "2", "-r",
                       "0", "-0", "-c", "42", "-1", "127.0.0.1"});
  ASSERT_EQ(mbpoll.waitForExit(10s).value_or(-1), 0) << mbpoll.stdoutText();
  Registers polled;
  const std::string out = mbpoll.stdoutText();
  for (const auto& [reg, value] : numberedLines(out, "[", "]:")) {
    polled.push_back(static_cast<std::uint16_t>(value));
  }
  EXPECT_EQ(polled, meter2) << out;

  ModbusClient client(port, 1);
  ASSERT_TRUE(client.connected());
  int error = 0;
  EXPECT_EQ(client.read(0, kRegisterCount, error), meter1) << modbus_strerror(error);
  // A part of the range, at its end too.
  EXPECT_EQ(client.read(5, 3, error), Registers(meter1.begin() + 5, meter1.begin() + 8));
  EXPECT_EQ(client.read(41, 1, error), Registers{meter1[41]});
  // Past the last register: illegal data address; another function: illegal function; an
  // address that is not one of --ids: gateway target failed to respond.
  EXPECT_FALSE(client.read(40, 3, error));
  EXPECT_EQ(error, EMBXILADD);
  EXPECT_EQ(client.readInput(0, 2), EMBXILFUN);
  client.unit(3);
  EXPECT_FALSE(client.read(0, 2, error));
  EXPECT_EQ(error, EMBXGTAR);

  const std::string script =
      "from pymodbus.client import ModbusTcpClient\n"
      "c = ModbusTcpClient('127.0.0.1', port=" +
      std::to_string(port) +
      ")\n"
      "assert c.connect()\n"
      "for unit in (1, 2):\n"
      "    r = c.read_holding_registers(0, 42, slave=unit)\n"
      "    print(','.join(str(v) for v in r.registers))\n"
      "c.close()\n";
  ChildProcess python({"/usr/bin/python3", "-c", script});
  ASSERT_EQ(python.waitForExit(20s).value_or(-1), 0) << python.stderrText();
  const auto joined = [](const Registers& values) {
    std::string text;
    for (std::uint16_t v : values) {
      text += (text.empty() ? "" : ",") + std::to_string(v);
    }
    return text;
  };
  EXPECT_EQ(python.stdoutText(), joined(meter1) + "\n" + joined(meter2) + "\n");
}

TEST_F(ServeTest, AWriteAboveTheLimitIsRefusedWithNothingOnTheLine) {
  startSim();
  startServe();
  ModbusClient client(port, 1);
  ASSERT_TRUE(client.connected());
  // 0x000C takes at most 50000 (the highest voltage alert).
  EXPECT_EQ(client.write(0x000C, 65535), EMBXILVAL);
  EXPECT_EQ(simLogCount("write addr"), 0u) << sim->stderrText();

  EXPECT_EQ(client.write(0x000C, 1234), 0);
  EXPECT_TRUE(sim->waitForStderr("write addr 1 0x000C = 1234", 5s)) << sim->stderrText();
  int error = 0;
  EXPECT_EQ(client.read(0x000C, 1, error), Registers{1234}) << modbus_strerror(error);
}

TEST_F(ServeTest, RegisterZeroMovesTheMeterAndTheGatewayFollowsIt) {
  startSim();
  startServe();
  ModbusClient client(port, 2);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.write(0x0000, 7), 0);
  ASSERT_TRUE(serve->waitForStderr("meter 2 on " + tty + " moved to address 7", 5s))
      << serve->stderrText();
  int error = 0;
  client.unit(7);
  EXPECT_EQ(client.read(0, 1, error), Registers{7}) << modbus_strerror(error);
  client.unit(2);
  EXPECT_FALSE(client.read(0, 1, error));
  EXPECT_EQ(error, EMBXGTAR);
}

TEST_F(ServeTest, ASilentMeterGetsTargetFailedAfterItsTimeOutAndRetries) {
  startSim();
  const Registers meter1 = readDirectly(1);
  startServe({"--timeout", "100", "--retries", "1"});
  std::ofstream(control) << "silent 2\n";
  ASSERT_TRUE(sim->waitForStderr("control: addr 2 silent", 5s)) << sim->stderrText();
  ModbusClient client(port, 2);
  ASSERT_TRUE(client.connected());
  int error = 0;
  EXPECT_FALSE(client.read(0, 4, error));
  EXPECT_EQ(error, EMBXGTAR);
  expectServed(meter1);
}

TEST_F(ServeTest, AReplyThatFailsItsCheckIsNeverPassedOn) {
  // Every reply of the meter has a bad CRC: the gateway asks again and then gives up.
  startSim({"--fault-bad-crc", "1"});
  startServe({"--timeout", "100", "--retries", "1"});
  ModbusClient client(port, 1);
  ASSERT_TRUE(client.connected());
  int error = 0;
  EXPECT_FALSE(client.read(0, 4, error));
  EXPECT_EQ(error, EMBXGTAR);
}

TEST_F(ServeTest, ThreeClientsHammeringWhileThePollerAndMqttRun) {
  mqtt::test::MosquittoBroker broker;
  ASSERT_TRUE(broker.running()) << broker.log();
  // At wire speed, so that a request sent before the last reply is done would show.
  startSim({"--pace", "--baud", "115200"});
  const Registers meter2 = readDirectly(2);
  ASSERT_EQ(meter2.size(), std::size_t{kRegisterCount});
  startServe({"--baud", "115200", "--interval", "0.2", "--mqtt", broker.url()});
  ASSERT_TRUE(serve->waitForStderr("connected to the broker", 5s)) << serve->stderrText();

  // The clients read meter 2 only, so every read of meter 1 on the line is the poller's.
  constexpr int kReads = 40;
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 3; ++c) {
    clients.emplace_back([&, c] {
      ModbusClient client(port, 2);
      if (!client.connected()) {
        failed += kReads;
        return;
      }
      for (int i = 0; i < kReads; ++i) {
        const int start = (i * 7 + c) % kRegisterCount;
        const int count = 1 + (i * 5 + c) % (kRegisterCount - start);
        int error = 0;
        const std::optional<Registers> got = client.read(start, count, error);
        if (!got) {
          ++failed;
        } else if (*got != Registers(meter2.begin() + start, meter2.begin() + start + count)) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong, 0);

  const std::string log = sim->stderrText();
  EXPECT_EQ(log.find("overlap:"), std::string::npos) << log;
  EXPECT_EQ(log.find("discarded"), std::string::npos) << log;
  // The poller's reads of meter 1 keep its interval within one transaction (a read of 42
  // registers takes 8 ms on the wire here), with room for a loaded machine's scheduling.
  std::vector<long> times;
  for (const auto& [at, ignored] : numberedLines(log, "[", "] read addr 1 ")) {
    times.push_back(at);
  }
  ASSERT_GE(times.size(), 5u) << log;
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_LE(times[i] - times[i - 1], 200 + 60) << "between reads " << i - 1 << " and " << i;
  }
}

// An HTTP GET of `path` on 127.0.0.1:`port`: the body, empty on failure.
std::string httpGet(int port, const std::string& path) {
  RawClient http(port);
  if (!http.connected()) {
    return {};
  }
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  http.send(Bytes(request.begin(), request.end()));
  std::string response;
  for (Bytes got = http.receive(65536, 3s); !got.empty(); got = http.receive(65536, 3s)) {
    response.append(got.begin(), got.end());
  }
  const std::size_t body = response.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : response.substr(body + 4);
}

TEST_F(ServeTest, PrometheusScrapesTheMetricsAndPromtoolFindsThemClean) {
  startSim();
  startServe({"--metrics", "0", "--interval", "0.2"});
  ASSERT_TRUE(serve->waitForStderr("/metrics", 5s)) << serve->stderrText();
  const int metricsPort = portIn(serve->stderrText(), "metrics");
  ASSERT_NE(metricsPort, 0) << serve->stderrText();
  ModbusClient client(port, 1);
  int error = 0;
  ASSERT_TRUE(client.read(0, 2, error));

  // What /metrics shows is brought up to date before the answer goes out: the first scrape
  // after it counts it.
  const std::string counted =
      "orven_m42_gateway_requests_total{node=\"e2e\",function=\"3\",exception=\"none\"} 1";
  const std::string text = httpGet(metricsPort, "/metrics");
  EXPECT_NE(text.find(counted), std::string::npos) << text;
  EXPECT_NE(text.find("orven_m42_voltage_volts{node=\"e2e\",address=\"2\"}"), std::string::npos)
      << text;
  EXPECT_NE(text.find("# TYPE orven_m42_energy_joules_total counter"), std::string::npos);
  const std::filesystem::path scrape = folder / "scrape.txt";
  std::ofstream(scrape) << text;
  ChildProcess promtool({"/bin/sh", "-c", "promtool check metrics < " + scrape.string() + " 2>&1"});
  EXPECT_EQ(promtool.waitForExit(10s).value_or(-1), 0) << promtool.stdoutText();
  EXPECT_EQ(promtool.stdoutText(), "") << text;

  // A real server scrapes it, five times a second, and has the two meters up. Prometheus
  // 2.42 hands its scrapers the targets 5 s after it starts (the discovery's update period,
  // which no flag changes there): most of this test's time.
  const int prometheusPort = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
  }();
  std::ofstream(folder / "prometheus.yml")
      << "global:\n  scrape_interval: 200ms\n  evaluation_interval: 10s\nscrape_configs:\n"
         "  - job_name: orven-m42\n    static_configs:\n      - targets: ['127.0.0.1:"
      << metricsPort << "']\n";
  ChildProcess prometheus({"/usr/bin/prometheus",
                           "--config.file=" + (folder / "prometheus.yml").string(),
                           "--storage.tsdb.path=" + (folder / "tsdb").string(),
                           "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)});
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    answer = httpGet(prometheusPort, "/api/v1/query?query=sum(orven_m42_up)");
    if (answer.find("\"2\"]") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(answer.find("\"2\"]"), std::string::npos) << answer << prometheus.stderrText();
  const std::string health = httpGet(prometheusPort, "/api/v1/targets");
  EXPECT_NE(health.find("\"health\":\"up\""), std::string::npos) << health;
  prometheus.stop(5s);
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
  bool answeredFirst;  // a valid request comes before what is malformed
};

class MalformedTest : public ServeTest, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTest, ClosesThatConnectionAndServesTheRest) {
  startSim();
  const Registers meter1 = readDirectly(1);
  startServe();
  ModbusClient bystander(port, 1);
  ASSERT_TRUE(bystander.connected());
  RawClient bad(port);
  ASSERT_TRUE(bad.connected());
  ASSERT_TRUE(bad.send(GetParam().bytes));
  if (GetParam().answeredFirst) {
    EXPECT_EQ(bad.receive(9 + 2).size(), 11u);
  }
  EXPECT_TRUE(bad.closedByPeer());
  int error = 0;
  EXPECT_EQ(bystander.read(0, kRegisterCount, error), meter1) << modbus_strerror(error);
  expectServed(meter1);
}

Bytes oversized() {
  Bytes bytes{0, 1, 0, 0, 0x01, 0x04, 1, 3};
  bytes.resize(6 + 260, 0);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, MalformedTest,
    testing::Values(MalformedCase{"ZeroLength", {0, 1, 0, 0, 0, 0}, false},
                    MalformedCase{"UnitWithoutFunction", {0, 1, 0, 0, 0, 1, 1}, false},
                    MalformedCase{"LengthOf260", oversized(), false},
                    MalformedCase{"OtherProtocol", {0, 1, 0, 7, 0, 6, 1, 3, 0, 0, 0, 1}, false},
                    // Says 6 bytes, sends 10: what follows cannot be a header.
                    MalformedCase{"LengthLies",
                                  {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF},
                                  true}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST_F(ServeTest, ASlowHeaderHoldsUpNobody) {
  startSim();
  const Registers meter1 = readDirectly(1);
  ASSERT_EQ(meter1.size(), std::size_t{kRegisterCount});
  startServe();
  RawClient slow(port);
  ASSERT_TRUE(slow.connected());
  const Bytes request = readRequest(0x0102, 1, 0, 2);
  for (std::size_t i = 0; i + 1 < request.size(); ++i) {
    ASSERT_TRUE(slow.send({request[i]}));
    expectServed(meter1);
  }
  ASSERT_TRUE(slow.send({request.back()}));
  const Bytes answer = slow.receive(9 + 4);
  ASSERT_EQ(answer.size(), 13u);
  EXPECT_EQ(answer[0], 0x01);
  EXPECT_EQ(answer[1], 0x02);
  EXPECT_EQ(answer[9] << 8 | answer[10], meter1[0]);
}

TEST_F(ServeTest, PipelinedRequestsAreAnsweredInOrderWithTheirTransactionIds) {
  startSim();
  const Registers meter1 = readDirectly(1);
  ASSERT_EQ(meter1.size(), std::size_t{kRegisterCount});
  startServe();
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  Bytes requests;
  // A read, one answered at once (unit 9 is no meter), a read of the other meter.
  for (const Bytes& one :
       {readRequest(11, 1, 3, 1), readRequest(12, 9, 0, 1), readRequest(13, 2, 0, 1)}) {
    requests.insert(requests.end(), one.begin(), one.end());
  }
  ASSERT_TRUE(client.send(requests));
  const Bytes answers = client.receive(11 + 9 + 11);
  ASSERT_EQ(answers.size(), 31u);
  EXPECT_EQ(answers[1], 11);
  EXPECT_EQ(answers[9] << 8 | answers[10], meter1[3]);
  EXPECT_EQ(answers[11 + 1], 12);
  EXPECT_EQ(answers[11 + 7], 0x83);
  EXPECT_EQ(answers[11 + 8], 0x0B);
  EXPECT_EQ(answers[20 + 1], 13);
  EXPECT_EQ(answers[20 + 10], 2);  // meter 2's register 0 is its address
}

TEST_F(ServeTest, TheSeventeenthConnectionIsRefused) {
  startSim();
  const Registers meter1 = readDirectly(1);
  startServe();
  std::vector<std::unique_ptr<RawClient>> open;
  for (int i = 0; i < 16; ++i) {
    open.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(open.back()->send(readRequest(static_cast<std::uint16_t>(i), 1, 0, 1)));
    ASSERT_EQ(open.back()->receive(11).size(), 11u) << "connection " << i;
  }
  RawClient seventeenth(port);
  ASSERT_TRUE(seventeenth.connected());  // the kernel takes it; the daemon closes it
  EXPECT_TRUE(seventeenth.closedByPeer());
  open.front()->close();
  // The daemon sees the close at its next turn of the loop; a new client may come then.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool served = false;
  while (!served && std::chrono::steady_clock::now() < deadline) {
    RawClient next(port);
    served = next.send(readRequest(99, 1, 0, 1)) && next.receive(11, 1s).size() == 11;
  }
  EXPECT_TRUE(served);
}

TEST_F(ServeTest, AClientThatVanishesMidRequestCostsTheOthersNothing) {
  startSim();
  const Registers meter1 = readDirectly(1);
  startServe();
  for (int i = 0; i < 5; ++i) {
    RawClient gone(port);
    ASSERT_TRUE(gone.connected());
    Bytes request = readRequest(1, 1, 0, 42);
    if (i % 2 == 1) {
      request.resize(5);  // half a header
    }
    ASSERT_TRUE(gone.send(request));
  }
  expectServed(meter1);
  EXPECT_TRUE(serve->signal(0));
}

}  // namespace
}  // namespace orven::serve::test
