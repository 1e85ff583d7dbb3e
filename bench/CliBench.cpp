// The command-line tool as whole processes, each timed from spawn to exit, against the virtual
// meter or against a line on which nothing answers, beside its anchors measured in the same run.
// A tool not built yet gets "not built" rows, and the anchors are still measured.
//
//   orven-bench-cli read [--runs N] [--cli PROGRAM]
//       One read of the 42 holding registers on an unpaced meter at 9600 baud, median of N runs
//       taken in turn: "mbpoll -1", the libmodbus floor (ModbusFloor.c) and
//       "orven-m42-cli read --format json".
//   orven-bench-cli scan [--runs N] [--cli PROGRAM]
//       "orven-m42-cli scan --bauds all --ids 1-50" on a line where nothing answers (the line
//       reads and drops what it gets), median of N, beside the sum over the 350 probes of what
//       each must take at its baud rate.
//   orven-bench-cli watch [--count N] [--cli PROGRAM]
//       "orven-m42-cli watch --interval 0 --count N --format csv" on a meter paced at 115200
//       baud that answers only at that speed: readings per second beside the wire's limit.
//   orven-bench-cli network [--runs N] [--cli PROGRAM]
//       "orven-m42-cli read --format json" over socket:// through ser2net (raw TCP) in front of
//       an unpaced meter at 9600 baud, beside the same read on a second such meter's
//       pseudo-terminal directly, median of N runs taken in turn; ser2net with chardelay off.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "PseudoTerminal.h"
#include "Ser2netProcess.h"
#include "SimProcess.h"

extern char** environ;

namespace orven::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRegisters = 42;
constexpr int kRequestBytes = 8;
constexpr int kReplyBytes = 3 + 2 * kRegisters + 2;
constexpr double kBitsPerByte = 10;       // 8N1 on the wire
constexpr double kBitsPerCharacter = 11;  // as Modbus counts its 3.5-character silence

// The read and its anchors: an unpaced meter, all clients at the tool's default line speed.
constexpr int kReadBaud = 9600;
constexpr milliseconds kReadLimit{10000};

// The scan: the rates in the order the tool tries them, the addresses, and how long it waits
// for the first byte of an answer before it takes a probe as unanswered.
constexpr std::array kScanBauds{9600, 115200, 19200, 38400, 4800, 2400, 14400};
constexpr int kScanIds = 50;
constexpr double kFirstByteWait = 0.050;

// The watch: the meter paced at its line speed with the turnaround given, not left to its
// default, since the wire limit counts it.
constexpr int kWatchBaud = 115200;
constexpr int kTurnaroundMs = 2;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Finished {
  double seconds = 0;  // spawn to exit
  int exitCode = -1;   // -1: ended by a signal, or killed at the time limit
  std::string out;     // standard output
};

// Runs `args` (the program's path first) with standard output read into `out` and standard
// error discarded; killed after `limit`. nullopt when it could not be started.
std::optional<Finished> runTimed(const std::vector<std::string>& args, milliseconds limit) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (std::string& a : text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }

  // The output ends when the program does.
  Finished finished;
  const Clock::time_point deadline = start + limit;
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd fd{out[0], POLLIN, 0};
    if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
      break;
    }
    char buffer[65536];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    ended = n <= 0;
    if (n > 0) {
      finished.out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (!ended) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  finished.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(out[0]);
  if (ended && WIFEXITED(status)) {
    finished.exitCode = WEXITSTATUS(status);
  }
  return finished;
}

std::string exitText(const Finished& f) {
  return f.exitCode < 0 ? "killed by a signal or at the time limit"
                        : "exited with " + std::to_string(f.exitCode);
}

bool executable(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

// A pseudo-terminal on which nothing answers: a thread reads and drops whatever arrives, and
// counts it, so that a client's writes never fill the line and its probes can be counted.
class SilentLine {
 public:
  SilentLine() : m_pty(sim::PseudoTerminal::open(m_error)), m_wake(eventfd(0, EFD_CLOEXEC)) {
    if (!m_pty || m_wake < 0) {
      std::fprintf(stderr, "orven-bench-cli: no silent line: %s\n", m_error.c_str());
      return;
    }
    m_reader = std::thread([this] { discard(); });
  }
  ~SilentLine() {
    if (m_reader.joinable()) {
      const std::uint64_t one = 1;
      if (write(m_wake, &one, sizeof one) == sizeof one) {
        m_reader.join();
      } else {
        m_reader.detach();  // cannot be woken; the process ends soon after
      }
    }
    if (m_wake >= 0) {
      close(m_wake);
    }
  }
  SilentLine(const SilentLine&) = delete;
  SilentLine& operator=(const SilentLine&) = delete;

  bool ready() const { return m_reader.joinable(); }
  std::string path() const { return m_pty ? m_pty->slavePath() : std::string(); }
  // Bytes received since the last call.
  long takeReceived() { return m_received.exchange(0); }

 private:
  void discard() {
    for (;;) {
      pollfd fds[2] = {{m_pty->master(), POLLIN, 0}, {m_wake, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
        return;
      }
      if ((fds[0].revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t n = read(m_pty->master(), buffer, sizeof buffer);
        if (n > 0) {
          m_received += n;
        }
      }
    }
  }

  std::string m_error;
  std::optional<sim::PseudoTerminal> m_pty;
  int m_wake;
  std::atomic<long> m_received{0};
  std::thread m_reader;
};

// ---- read ----

// A program that reads the 42 registers once and exits, and how to tell that it did.
struct Reader {
  std::string name;
  std::vector<std::string> args;
  bool (*readAll)(const std::string& out);
  std::vector<double> seconds;
  std::string failure;  // set by the first failed run; no more runs then
};

int readBench(int runs, const std::string& cli, const std::string& floor) {
  const std::string cliRow = "cli read (process): orven-m42-cli read --format json";
  sim::test::SimProcess meter({"--quiet", "--static", "--baud", std::to_string(kReadBaud)});
  if (meter.path().empty()) {
    printFailure(cliRow, "the virtual meter did not start");
    return 1;
  }
  const std::string port = meter.path();
  const std::string baud = std::to_string(kReadBaud);
  std::vector<Reader> readers{
      {"mbpoll -1",
       {"mbpoll", "-m", "rtu", "-a", "1", "-b", baud, "-P", "none", "-t", "4", "-r", "1", "-c",
        std::to_string(kRegisters), "-1", port},
       // References from 1: "[1]:" is register 0, "[42]:" register 0x29.
       [](const std::string& out) { return out.find("[42]:") != std::string::npos; },
       {},
       {}},
      {"libmodbus floor", {floor, port, baud}, [](const std::string&) { return true; }, {}, {}},
  };
  const bool cliBuilt = executable(cli);
  if (cliBuilt) {
    readers.push_back({"cli read",
                       {cli, "read", "--port", port, "--format", "json"},
                       [](const std::string& out) {
                         const std::size_t first = out.find_first_not_of(" \t\r\n");
                         return first != std::string::npos &&
                                (out[first] == '{' || out[first] == '[');
                       },
                       {},
                       {}});
  }

  // In turn, so that a change in the machine's load touches all alike; the first round only
  // warms the caches.
  for (int i = 0; i <= runs; ++i) {
    for (Reader& r : readers) {
      if (!r.failure.empty()) {
        continue;
      }
      const std::optional<Finished> f = runTimed(r.args, kReadLimit);
      if (!f) {
        r.failure = "could not be started";
      } else if (f->exitCode != 0) {
        r.failure = exitText(*f);
      } else if (!r.readAll(f->out)) {
        r.failure = "printed no reading";
      } else if (i > 0) {
        r.seconds.push_back(f->seconds);
      }
    }
  }
  for (const Reader& r : readers) {
    if (!r.seconds.empty()) {
      std::fprintf(stderr, "%s: median %.3f ms, min %.3f ms, max %.3f ms of %zu\n", r.name.c_str(),
                   median(r.seconds) * 1e3,
                   *std::min_element(r.seconds.begin(), r.seconds.end()) * 1e3,
                   *std::max_element(r.seconds.begin(), r.seconds.end()) * 1e3, r.seconds.size());
    }
  }

  const std::string of = ", median of " + std::to_string(runs);
  const Reader& mbpoll = readers[0];
  const Reader& bottom = readers[1];
  const std::string mbpollName = "mbpoll -1 (process), unpaced meter at " + baud + " baud" + of;
  const std::string floorName = "libmodbus floor (process): open, read 42, exit" + of;
  int status = 0;
  if (!mbpoll.failure.empty()) {
    printFailure(mbpollName, "mbpoll " + mbpoll.failure);
    status = 1;
  }
  if (!bottom.failure.empty()) {
    printFailure(floorName, "the floor " + bottom.failure);
    status = 1;
  }
  if (status != 0) {
    return status;
  }
  const double mbpollSeconds = median(mbpoll.seconds);
  const double floorSeconds = median(bottom.seconds);
  printRow(mbpollName, seconds(mbpollSeconds), floorName, seconds(floorSeconds),
           mbpollSeconds / floorSeconds, Target::none());

  const Target belowMbpoll = Target::atMost(0.5, RatioForm::Times);
  const Target nearFloor = Target::atMost(2.0, RatioForm::Times);
  if (!cliBuilt) {
    std::fprintf(stderr, "orven-bench-cli: no program at %s\n", cli.c_str());
    printNotBuilt(cliRow, mbpollName, seconds(mbpollSeconds), belowMbpoll);
    printNotBuilt(cliRow, floorName, seconds(floorSeconds), nearFloor);
    return 0;
  }
  const Reader& tool = readers[2];
  if (!tool.failure.empty()) {
    printFailure(cliRow, "orven-m42-cli " + tool.failure);
    return 1;
  }
  const double toolSeconds = median(tool.seconds);
  printRow(cliRow + of, seconds(toolSeconds), mbpollName, seconds(mbpollSeconds),
           toolSeconds / mbpollSeconds, belowMbpoll);
  printRow(cliRow + of, seconds(toolSeconds), floorName, seconds(floorSeconds),
           toolSeconds / floorSeconds, nearFloor);
  return 0;
}

// ---- scan ----

// What one unanswered probe must take at `baud`: the request on the wire, the wait for a first
// byte, and the silence that ends a frame.
double probeFloor(int baud) {
  return kRequestBytes * kBitsPerByte / baud + kFirstByteWait + 3.5 * kBitsPerCharacter / baud;
}

int scanBench(int runs, const std::string& cli) {
  const std::string row = "cli scan (process): --bauds all --ids 1-50, nothing answering";
  double floor = 0;
  for (const int baud : kScanBauds) {
    floor += kScanIds * probeFloor(baud);
  }
  const int probes = static_cast<int>(kScanBauds.size()) * kScanIds;
  const std::string anchor = "sum of " + std::to_string(probes) +
                             " probes at their baud: 8 bytes x 10 bit + 50 ms + 3.5 x 11 bit";
  const Target target = Target::atMost(1.2, RatioForm::Times);
  if (!executable(cli)) {
    std::fprintf(stderr, "orven-bench-cli: no program at %s\n", cli.c_str());
    printNotBuilt(row, anchor, seconds(floor), target);
    return 0;
  }
  SilentLine line;
  if (!line.ready()) {
    printFailure(row, "no pseudo-terminal for the silent line");
    return 1;
  }
  const long expectedBytes = static_cast<long>(probes) * kRequestBytes;
  // Far beyond what a scan may take: a hung one is cut off rather than waited for.
  const milliseconds limit{static_cast<long>(floor * 5 * 1000) + 10000};
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const std::optional<Finished> f =
        runTimed({cli, "scan", "--port", line.path(), "--bauds", "all", "--ids", "1-50"}, limit);
    const long received = line.takeReceived();
    if (!f) {
      printFailure(row, "orven-m42-cli could not be started");
      return 1;
    }
    // Nothing found is exit 3; 0 is taken too. A device or usage error would end the scan
    // early and make its time meaningless.
    if (f->exitCode != 0 && f->exitCode != 3) {
      printFailure(row, "orven-m42-cli " + exitText(*f));
      return 1;
    }
    std::fprintf(stderr, "scan: %.3f s, %ld request bytes on the line (%ld expected), %s\n",
                 f->seconds, received, expectedBytes, exitText(*f).c_str());
    if (received < expectedBytes) {
      printFailure(row, "only " + std::to_string(received) + " of " +
                            std::to_string(expectedBytes) + " request bytes reached the line");
      return 1;
    }
    times.push_back(f->seconds);
  }
  const double wall = median(times);
  printRow(row + ", median of " + std::to_string(runs), seconds(wall), anchor, seconds(floor),
           wall / floor, target);
  return 0;
}

// ---- watch ----

int watchBench(int count, const std::string& cli) {
  const std::string baud = std::to_string(kWatchBaud);
  const std::string row = "cli watch (process): --interval 0, " + std::to_string(count) +
                          " readings / start to exit, meter paced at " + baud + " baud";
  const double turnaround = kTurnaroundMs / 1000.0;
  const double exchange = (kRequestBytes + kReplyBytes) * kBitsPerByte / kWatchBaud + turnaround;
  const double paced = kReplyBytes * kBitsPerByte / kWatchBaud + turnaround;
  const std::string limitName = "wire limit: (8 + 89) bytes x 10 bit at " + baud + " baud + " +
                                std::to_string(kTurnaroundMs) + " ms turnaround";
  const std::string pacedName = "as the meter paces: 89 bytes x 10 bit + " +
                                std::to_string(kTurnaroundMs) + " ms (the request is not paced)";
  const Target target = Target::atLeast(0.95, RatioForm::Times);
  if (!executable(cli)) {
    std::fprintf(stderr, "orven-bench-cli: no program at %s\n", cli.c_str());
    printNotBuilt(row, limitName, number(1 / exchange, "readings/s"), target);
    return 0;
  }
  // Held to its own speed, so the rate is that of a client that really set the line to it.
  sim::test::SimProcess meter({"--quiet", "--pace", "--baud", baud, "--turnaround",
                               std::to_string(kTurnaroundMs), "--only-own-baud"});
  if (meter.path().empty()) {
    printFailure(row, "the virtual meter did not start");
    return 1;
  }
  const milliseconds limit{static_cast<long>(count * exchange * 10 * 1000) + 10000};
  const std::optional<Finished> f =
      runTimed({cli, "watch", "--port", meter.path(), "--baud", baud, "--interval", "0", "--count",
                std::to_string(count), "--format", "csv"},
               limit);
  if (!f) {
    printFailure(row, "orven-m42-cli could not be started");
    return 1;
  }
  if (f->exitCode != 0) {
    printFailure(row, "orven-m42-cli " + exitText(*f));
    return 1;
  }
  // One line a reading, and perhaps a header.
  const long lines = std::count(f->out.begin(), f->out.end(), '\n');
  if (lines < count) {
    printFailure(
        row, "only " + std::to_string(lines) + " lines for " + std::to_string(count) + " readings");
    return 1;
  }
  const double rate = count / f->seconds;
  std::fprintf(stderr, "watch: %d readings in %.3f s, %ld lines\n", count, f->seconds, lines);
  printRow(row, number(rate, "readings/s"), limitName, number(1 / exchange, "readings/s"),
           rate * exchange, target);
  printRow(row, number(rate, "readings/s"), pacedName, number(1 / paced, "readings/s"),
           rate * paced, Target::none());
  return 0;
}

// ---- network ----

int networkBench(int runs, const std::string& cli) {
  const std::string row = "cli read over socket:// through ser2net (process)";
  const std::string anchor = "the same read on the pseudo-terminal directly, x 1.2 + 1 ms";
  const Target target = Target::atMost(1.0, RatioForm::Times);
  if (!executable(cli)) {
    std::fprintf(stderr, "orven-bench-cli: no program at %s\n", cli.c_str());
    printNotBuilt(row, anchor, "-", target);
    return 0;
  }
  if (!sim::test::Ser2netProcess::available()) {
    printFailure(row, "ser2net is not installed (scripts/setup installs it)");
    return 1;
  }
  // Two meters alike, so that ser2net and the direct read never share a terminal.
  const std::vector<std::string> simArgs{"--quiet", "--static", "--baud",
                                         std::to_string(kReadBaud)};
  sim::test::SimProcess direct(simArgs);
  sim::test::SimProcess behind(simArgs);
  if (direct.path().empty() || behind.path().empty()) {
    printFailure(row, "the virtual meter did not start");
    return 1;
  }
  // Set to forward each read at once: by default ser2net waits a few character times for more
  // bytes (its chardelay), which at 9600 baud alone costs more than the whole local read.
  sim::test::Ser2netProcess server(behind.path(), sim::test::Ser2netProcess::Accepter::Raw, false);
  if (!server.running()) {
    printFailure(row, "ser2net did not start");
    return 1;
  }
  const std::string baud = std::to_string(kReadBaud);
  struct Timed {
    std::vector<std::string> args;
    std::vector<double> seconds;
  };
  std::array<Timed, 2> reads{
      Timed{{cli, "read", "--port", server.url(), "--baud", baud, "--id", "1", "--format", "json"},
            {}},
      Timed{{cli, "read", "--port", direct.path(), "--baud", baud, "--id", "1", "--format", "json"},
            {}}};
  // In turn; the first round only warms the caches.
  for (int i = 0; i <= runs; ++i) {
    for (Timed& read : reads) {
      const std::optional<Finished> f = runTimed(read.args, kReadLimit);
      if (!f || f->exitCode != 0 || f->out.find("\"registers\"") == std::string::npos) {
        printFailure(row, f ? "orven-m42-cli " + exitText(*f) : "orven-m42-cli could not start");
        return 1;
      }
      if (i > 0) {
        read.seconds.push_back(f->seconds);
      }
    }
  }
  const double network = median(reads[0].seconds);
  const double local = median(reads[1].seconds);
  const double allowed = local * 1.2 + 1e-3;
  const std::string of = ", median of " + std::to_string(runs);
  std::fprintf(stderr, "network read: median %.3f ms; direct read: median %.3f ms\n", network * 1e3,
               local * 1e3);
  printRow(row + of, seconds(network), anchor, seconds(allowed), network / allowed, target);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: orven-bench-cli read [--runs N] [--cli PROGRAM]\n"
               "       orven-bench-cli network [--runs N] [--cli PROGRAM]\n"
               "       orven-bench-cli scan [--runs N] [--cli PROGRAM]\n"
               "       orven-bench-cli watch [--count N] [--cli PROGRAM]\n");
  return 2;
}

}  // namespace
}  // namespace orven::bench

int main(int argc, char** argv) {
  using namespace orven::bench;
  if (argc < 2 || argc % 2 != 0) {
    return usage();
  }
  const std::string mode = argv[1];
  std::optional<int> runs;
  int count = 1000;
  std::string cli = ORVEN_CLI_PATH;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--count") {
      count = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--cli") {
      cli = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (mode == "read") {
    return readBench(runs.value_or(100), cli, ORVEN_FLOOR_PATH);
  }
  if (mode == "scan") {
    return scanBench(runs.value_or(1), cli);
  }
  if (mode == "network") {
    return networkBench(runs.value_or(100), cli);
  }
  if (mode == "watch") {
    return watchBench(count, cli);
  }
  return usage();
}
