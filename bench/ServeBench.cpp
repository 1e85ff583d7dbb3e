// orven-m42-cli serve as a process against the virtual meter playing two meters, unpaced at
// 115200 baud: a gateway read of 42 registers beside the same read straight on the
// pseudo-terminal with libmodbus (what the gateway adds), a scrape of /metrics, and the
// daemon's CPU while three clients read ten times a second each and the poller polls.
//   orven-bench-serve latency --samples N [--cli PROGRAM]
//   orven-bench-serve cpu --seconds S [--cli PROGRAM]
// --cli serves with another build of the command-line tool than this one's.

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using orven::bench::printFailure;
using orven::bench::printRow;
using orven::bench::seconds;
using orven::mqtt::test::ChildProcess;
using Clock = std::chrono::steady_clock;

// Works on its own copy, so the caller's samples keep their order. An even count takes the upper
// of the two middle values: for 4 samples, index 2, the third smallest. No samples give 0, not an
// error.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double since(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

int portIn(const std::string& log, const std::string& what) {
  const std::regex line("serving " + what + " at [^ \\n]*:([0-9]+)");
  std::smatch match;
  return std::regex_search(log, match, line) ? std::stoi(match[1]) : 0;
}

// The median time of `samples` reads of all 42 registers of meter 1 through `ctx`.
double readTime(modbus_t* ctx, int samples) {
  std::vector<double> times;
  std::uint16_t values[42];
  for (int i = 0; i < samples; ++i) {
    const Clock::time_point start = Clock::now();
    // A failed or short read leaves no sample, so the median covers complete reads and is 0 when
    // none succeeded.
    if (modbus_read_registers(ctx, 0, 42, values) == 42) {
      times.push_back(since(start));
    }
  }
  return median(times);
}

// One HTTP GET on a new connection, to the end of the answer.
bool httpGet(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
  // that would end the benchmark.
  ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0;
  char buffer[65536];
  std::size_t got = 0;
  // With HTTP/1.0 the end of the answer is the server closing the connection, so reading goes on
  // until recv() returns 0 or fails. Starting n at 1 lets the first pass run.
  for (ssize_t n = 1; ok && n > 0;) {
    n = ::recv(fd, buffer, sizeof buffer, 0);
    got += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  ::close(fd);
  // True means that some bytes came back; the status line is not looked at.
  return ok && got > 0;
}

// User plus system CPU seconds the process has used so far, summed over its threads, from /proc.
// It is a running total, so cpu() takes the difference of two calls. Returns -1 when the stat text
// cannot be read.
double processCpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last closing one.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) {
    return -1;
  }
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0;
  double stime = 0;
  // The text after ") " begins with field 3, the state, hence the start at 3. Fields 14 and 15 are
  // user and system time in clock ticks: 150 and 50 ticks at 100 per second make 2 seconds.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) {
      utime = std::stod(field);
    } else if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// main() may replace this before a mode runs; startServe() reads it when it spawns the daemon.
std::string g_cli = ORVEN_CLI_PATH;

// The virtual meter and the daemon reading it. startSim() must succeed before startServe(), which
// passes on the tty found there. Members are destroyed in reverse order, so serve goes before sim.
struct Daemon {
  std::unique_ptr<ChildProcess> sim;
  std::unique_ptr<ChildProcess> serve;
  std::string tty;
  int gateway = 0;
  int metrics = 0;

  bool startSim() {
    sim = std::make_unique<ChildProcess>(std::vector<std::string>{
        ORVEN_SIM_PATH, "--address", "1,2", "--baud", "115200", "--quiet"});
    // The first line of output is the path of the pseudo-terminal, so it has to be complete before
    // it is cut out below.
    if (!sim->waitForStdout("\n", 5s)) {
      return false;
    }
    tty = sim->stdoutText().substr(0, sim->stdoutText().find('\n'));
    return true;
  }
  bool startServe(const std::string& interval) {
    serve = std::make_unique<ChildProcess>(std::vector<std::string>{
        g_cli, "serve", "--port", tty, "--baud", "115200", "--ids", "1,2", "--interval", interval,
        "--node-id", "bench", "--modbus-tcp", "0", "--metrics", "0"});
    // Both messages must have appeared before the log is searched for ports. The ports are
    // requested as 0, so the actual numbers are known from the log alone.
    if (!serve->waitForStderr("/metrics", 5s) || !serve->waitForStderr("meter 2 on", 5s)) {
      return false;
    }
    gateway = portIn(serve->stderrText(), "Modbus TCP");
    metrics = portIn(serve->stderrText(), "metrics");
    return gateway != 0 && metrics != 0;
  }
};

int latency(int samples) {
  constexpr const char* kRead = "serve: gateway read of 42 registers, 115200 baud unpaced";
  constexpr const char* kScrape = "serve: scrape of /metrics, two meters";
  Daemon daemon;
  if (!daemon.startSim()) {
    printFailure(kRead, "no virtual meter");
    return 1;
  }
  // Straight on the pseudo-terminal first, while nothing else holds it.
  modbus_t* rtu = modbus_new_rtu(daemon.tty.c_str(), 115200, 'N', 8, 1);
  modbus_set_slave(rtu, 1);
  if (modbus_connect(rtu) != 0) {
    printFailure(kRead, "cannot open the pseudo-terminal");
    return 1;
  }
  // Measured and closed before the daemon starts, so the two never share the line.
  const double direct = readTime(rtu, samples);
  modbus_close(rtu);
  modbus_free(rtu);
  // A long interval: the poller stays out of the way of the reads measured.
  if (!daemon.startServe("3600")) {
    printFailure(kRead, "serve did not start");
    return 1;
  }
  modbus_t* tcp = modbus_new_tcp("127.0.0.1", daemon.gateway);
  modbus_set_slave(tcp, 1);
  if (modbus_connect(tcp) != 0) {
    printFailure(kRead, "cannot connect to the gateway");
    return 1;
  }
  const double viaGateway = readTime(tcp, samples);
  modbus_close(tcp);
  modbus_free(tcp);
  printRow(kRead, seconds(viaGateway), "the same read on the pseudo-terminal", seconds(direct),
           viaGateway / direct, orven::bench::Target::none());
  // The difference of the two medians against 1 ms: 1.4 ms through the gateway and 0.8 ms direct
  // give 0.6 ms, a ratio of 0.6, within the target of 1.
  printRow("serve: latency the gateway adds", seconds(viaGateway - direct),
           "a bus transaction's processing", seconds(0.001), (viaGateway - direct) / 0.001,
           orven::bench::Target::atMost(1, orven::bench::RatioForm::Times));

  std::vector<double> scrapes;
  for (int i = 0; i < samples; ++i) {
    const Clock::time_point start = Clock::now();
    // The time includes opening a new connection; failed scrapes are left out of the median.
    if (httpGet(daemon.metrics, "/metrics")) {
      scrapes.push_back(since(start));
    }
  }
  const double scrape = median(scrapes);
  printRow(kScrape, seconds(scrape), "budget", seconds(0.005), scrape / 0.005,
           orven::bench::Target::atMost(1, orven::bench::RatioForm::Times));
  daemon.serve->stop(5s);
  return 0;
}

int cpu(int secondsToRun) {
  constexpr const char* kRow = "serve: CPU, 3 clients at 10 reads/s and polling 2 meters";
  Daemon daemon;
  if (!daemon.startSim() || !daemon.startServe("1")) {
    printFailure(kRow, "serve did not start");
    return 1;
  }
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 3; ++c) {
    // `c` is copied because the loop changes it while the threads run. The rest is captured by
    // reference, which holds because the threads are joined before this function returns.
    clients.emplace_back([&, c] {
      modbus_t* ctx = modbus_new_tcp("127.0.0.1", daemon.gateway);
      // Clients 0, 1 and 2 read meters 1, 2 and 1.
      modbus_set_slave(ctx, 1 + c % 2);
      if (modbus_connect(ctx) == 0) {
        std::uint16_t values[42];
        for (Clock::time_point next = Clock::now(); !stop; next += 100ms) {
          if (modbus_read_registers(ctx, 0, 42, values) == 42) {
            ++reads;
          }
          // Wakes on a fixed 100 ms grid rather than 100 ms after the read ended, so the read's
          // own duration does not lower the rate. After an overrun the sleep returns at once until
          // the schedule is caught up.
          std::this_thread::sleep_until(next + 100ms);
        }
      }
      modbus_close(ctx);
      modbus_free(ctx);
    });
  }
  std::this_thread::sleep_for(1s);  // past the connects
  const double cpuStart = processCpu(daemon.serve->pid());
  // Reads made during the warm-up second are subtracted, so the count covers the same span as the
  // CPU time.
  const long readsStart = reads;
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(secondsToRun));
  const double used = processCpu(daemon.serve->pid()) - cpuStart;
  const double wall = since(start);
  const long done = reads - readsStart;
  // Clients check this once per cycle, so a join can wait for a read and the rest of its 100 ms.
  stop = true;
  for (std::thread& client : clients) {
    client.join();
  }
  daemon.serve->stop(5s);
  // The ratio is the share of one core: 0.3 s of CPU over 30 s is 1 %, under the 2 % target. At
  // full rate, 30 s shows about 900 reads.
  printRow(std::string(kRow) + " (" + std::to_string(done) + " reads in " +
               std::to_string(secondsToRun) + " s)",
           seconds(used) + " CPU", "wall time", seconds(wall), used / wall,
           orven::bench::Target::atMost(0.02, orven::bench::RatioForm::Percent));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The fallback also applies when the option is the last argument and has no value.
  const auto valueOf = [&](const std::string& name, int fallback) {
    const auto at = std::find(args.begin(), args.end(), name);
    return at != args.end() && at + 1 != args.end() ? std::stoi(*(at + 1)) : fallback;
  };
  if (const auto at = std::find(args.begin(), args.end(), "--cli");
      at != args.end() && at + 1 != args.end()) {
    g_cli = *(at + 1);
  }
  // The mode must be the first argument; options are found at any position.
  if (!args.empty() && args[0] == "latency") {
    return latency(valueOf("--samples", 200));
  }
  if (!args.empty() && args[0] == "cpu") {
    return cpu(valueOf("--seconds", 30));
  }
  std::fprintf(stderr,
               "usage: orven-bench-serve latency [--samples N] | cpu [--seconds S], "
               "[--cli PROGRAM]\n");
  return 2;
}
