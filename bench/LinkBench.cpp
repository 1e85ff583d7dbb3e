// The whole tool against the virtual meter: the real main window on the Qt platform, its serial
// port on the meter's pseudo-terminal, driven through its controls as a user would drive it (by
// the driver the end-to-end tests use).
//
//   orven-bench-link roundtrip [--cycles N] [--baud B] [--pace] [--bare N] [--mbpoll N]
//                              [--mbpoll-loop SECONDS]
//       "Read Data" to the 42 rows rebuilt, N times; the median beside the same read done by
//       the benchmark's own bare client and by mbpoll (unpaced), or beside the wire time
//       (--pace).
//   orven-bench-link idle [--seconds S] [--baud B] [--pace] [--steady] [--trend]
//       CPU time of the window over wall time while the tool polls every second, read from
//       outside: the window runs as a process of its own (this program's idle-window mode) on
//       an Xvfb started for it, and its CPU, all threads, is read through its CPU clock,
//       counted from the second reply on (the first one fills the list and paints it whole).
//       By default the meter's values move, as a live meter's do, and each reply arrives in
//       one piece; --pace sends it byte by byte at the line's speed, --steady keeps the
//       values; --trend has the trend window open, repainting for each reply, over a minute
//       of history (the tool polls a minute before it is opened).
//   orven-bench-link traffic [--seconds S]
//       Read Data clicked back to back at 115200 baud, unpaced (each request as soon as the
//       reply is shown): S seconds with the traffic window open beside S before it was opened.
//       Every frame must reach the log (two a cycle), no paint of the window may take over
//       16 ms, and the CPU a cycle may be at most 1.5 times that with the window closed.
//   orven-bench-link trend [--polls N] [--baud B]
//       CPU per poll while the tool polls the moving meter every 0.25 s: N polls with the trend
//       window open (decode, list and trend repaint) beside N polls of the same tool before it
//       was opened.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "SimProcess.h"
#include "meter/RegisterMap.h"
#include "protocol/ReadAllReply.h"
#include "support/ToolDriver.h"

extern char** environ;

namespace orven::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;
using test::PaintCounter;

// A healthy meter answers within milliseconds even when paced at 2400 baud (< 0.4 s).
constexpr int kCycleTimeoutMs = 3000;
constexpr int kRequestBytes = 8;
// The virtual meter's wait before it replies, when paced.
constexpr int kPacedTurnaroundMs = 2;
constexpr double kPacedTurnaroundSeconds = kPacedTurnaroundMs / 1000.0;

double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return duration<double>(b - a).count();
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto tv = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return tv(usage.ru_utime) + tv(usage.ru_stime);
}

struct SimSettings {
  int baud = 115200;
  bool pace = false;
  bool steady = true;  // the measured values keep their starting values
};

// The tool and its meter on a line of `sim`'s speed, the tool's baud rate set to match.
std::unique_ptr<test::ToolDriver> startTool(const SimSettings& sim) {
  std::vector<std::string> args{"--baud", std::to_string(sim.baud)};
  if (sim.steady) {
    args.push_back("--static");
  }
  if (sim.pace) {
    // The turnaround is given, not left to the meter's default: the wire floor counts it.
    args.insert(args.end(), {"--pace", "--turnaround", std::to_string(kPacedTurnaroundMs)});
  }
  auto tool = std::make_unique<test::ToolDriver>(args);
  if (!tool->startError().empty()) {
    throw std::runtime_error(tool->startError());
  }
  if (!tool->selectBaud(sim.baud)) {
    throw std::runtime_error("the tool offers no " + std::to_string(sim.baud) + " baud");
  }
  return tool;
}

// One "Read Data" click to the list rebuilt; nullopt when the reply did not come in time. The
// button is clicked as a program clicks it, not with the mouse: the repaints of pressing and
// releasing it would cost more than the whole round trip.
std::optional<double> readCycle(test::ToolDriver& tool) {
  const int since = tool.rowsInserted();
  const Clock::time_point start = Clock::now();
  QAbstractButton* read = tool.widget<QAbstractButton>("读取数据");
  if (read == nullptr) {
    return std::nullopt;
  }
  read->click();
  if (!tool.waitForRefresh(since, kCycleTimeoutMs)) {
    return std::nullopt;
  }
  return secondsBetween(start, Clock::now());
}

// Opens the trend window from the register list's menu and waits until it is on the screen;
// null when it did not open.
QWidget* openTrend(test::ToolDriver& tool) {
  if (!tool.chooseListMenuItem(QString::fromUtf8("&Trend\u2026"))) {
    return nullptr;
  }
  QWidget* trend = tool.trendWindow();
  return trend != nullptr && QTest::qWaitForWindowExposed(trend) ? trend : nullptr;
}

struct CycleStats {
  std::vector<double> seconds;
  int timeouts = 0;
};

CycleStats measureCycles(test::ToolDriver& tool, int warmUp, int cycles) {
  CycleStats stats;
  for (int i = 0; i < warmUp + cycles; ++i) {
    const std::optional<double> s = readCycle(tool);
    if (i < warmUp) {
      continue;
    }
    if (s) {
      stats.seconds.push_back(*s);
    } else {
      ++stats.timeouts;
    }
  }
  return stats;
}

// The read-all request for address 1, as the tool sends it.
sim::test::Bytes readAllRequest() {
  return sim::test::withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x2A});
}

// The same read done by the benchmark itself on the raw line: write, poll, read until 89
// bytes; the least any client can take on this meter.
std::optional<double> bareExchange(sim::test::SimProcess& sim, int runs) {
  if (!sim.openLine()) {
    return std::nullopt;
  }
  std::vector<double> times;
  const sim::test::Bytes request = readAllRequest();
  for (int i = 0; i < runs + 10; ++i) {
    const Clock::time_point start = Clock::now();
    const sim::test::Bytes reply =
        sim.exchange(request, static_cast<int>(protocol::kReadAllReplyLength));
    const Clock::time_point end = Clock::now();
    if (reply.size() != static_cast<std::size_t>(static_cast<int>(protocol::kReadAllReplyLength)) ||
        !sim::test::crcValid(reply)) {
      sim.closeLine();
      return std::nullopt;
    }
    if (i >= 10) {
      times.push_back(secondsBetween(start, end));
    }
  }
  sim.closeLine();
  return median(times);
}

std::vector<std::string> mbpollArgs(const std::string& device, bool once) {
  std::vector<std::string> args{"mbpoll", "-m", "rtu", "-t", "4",      "-r", "1",   "-c",
                                "42",     "-a", "1",   "-b", "115200", "-P", "none"};
  if (once) {
    args.push_back("-1");
  } else {
    args.insert(args.end(), {"-l", "11"});  // its shortest poll period
  }
  args.push_back(device);
  return args;
}

// Starts `args` with standard output on `outFd` (-1: /dev/null) and standard error discarded.
pid_t spawn(const std::vector<std::string>& args, int outFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (std::string& a : text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// `runs` separate "mbpoll -1" processes, each one read: the median seconds per run.
std::optional<double> mbpollOnce(const std::string& device, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(mbpollArgs(device, true), -1);
    if (pid < 0) {
      return std::nullopt;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const Clock::time_point end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return std::nullopt;
    }
    times.push_back(secondsBetween(start, end));
  }
  return median(times);
}

// mbpoll polling in its own loop for `runFor` seconds, then interrupted: the replies it counted in
// its statistics over the time it ran.
std::optional<double> mbpollLoopRate(const std::string& device, double runFor) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  const Clock::time_point start = Clock::now();
  const pid_t pid = spawn(mbpollArgs(device, false), out[1]);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string output;
  const auto drainUntil = [&](Clock::time_point deadline) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd fd{out[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char buffer[65536];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) {
        return true;  // the program has ended
      }
      output.append(buffer, static_cast<std::size_t>(n));
    }
  };
  drainUntil(start + std::chrono::duration_cast<Clock::duration>(duration<double>(runFor)));
  const Clock::time_point stopped = Clock::now();
  kill(pid, SIGINT);
  const bool ended = drainUntil(Clock::now() + std::chrono::seconds(5));
  if (!ended) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  // "--- <device> poll statistics ---\n191 frames transmitted, 191 received, 0 errors, ..."
  const std::size_t stats = output.rfind("frames transmitted, ");
  if (stats == std::string::npos) {
    return std::nullopt;
  }
  const long received = std::strtol(output.c_str() + stats + 20, nullptr, 10);
  if (received <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(received) / secondsBetween(start, stopped);
}

struct RoundTripOptions {
  int cycles = 300;
  int baud = 115200;
  bool pace = false;
  int bareRuns = 300;
  int mbpollRuns = 0;
  double mbpollLoopSeconds = 0;
};

int roundTrip(const RoundTripOptions& o) {
  const std::string lineText = o.pace ? "paced " + std::to_string(o.baud) + " baud" : "unpaced";
  const std::unique_ptr<test::ToolDriver> tool = startTool({o.baud, o.pace});
  if (!tool->click("联机按钮") || !tool->connected()) {
    printFailure("Round trip " + lineText, "Connect did not open the link");
    return 1;
  }
  const CycleStats stats = measureCycles(*tool, 10, o.cycles);
  if (stats.seconds.empty()) {
    printFailure("Round trip " + lineText, "no reply rebuilt the list");
    return 1;
  }
  const double cycle = median(stats.seconds);
  std::string label = "Round trip " + lineText + ": Read Data -> 42 rows rebuilt, median of " +
                      std::to_string(stats.seconds.size());
  if (stats.timeouts > 0) {
    label += " (" + std::to_string(stats.timeouts) + " timed out)";
  }
  std::fprintf(stderr, "%s: median %.3f ms, min %.3f ms, max %.3f ms\n", label.c_str(), cycle * 1e3,
               *std::min_element(stats.seconds.begin(), stats.seconds.end()) * 1e3,
               *std::max_element(stats.seconds.begin(), stats.seconds.end()) * 1e3);

  // The other clients need the line to themselves.
  sim::test::SimProcess& sim = *tool->sim();
  if (!tool->click("联机按钮")) {
    printFailure("Round trip " + lineText, "no link button to DisConnect");
    return 1;
  }
  const std::optional<double> bare = bareExchange(sim, o.bareRuns);

  if (!o.pace) {
    const double rate = 1.0 / cycle;
    if (o.mbpollRuns > 0) {
      if (const std::optional<double> once = mbpollOnce(sim.path(), o.mbpollRuns)) {
        printRow(label + " (reads/s)", number(rate, "reads/s"),
                 "mbpoll -1, one process per read, median of " + std::to_string(o.mbpollRuns),
                 number(1.0 / *once, "reads/s"), rate * *once,
                 Target::atLeast(1.0, RatioForm::Times));
      } else {
        printFailure("mbpoll -1 against the virtual meter", "mbpoll failed");
      }
    }
    if (o.mbpollLoopSeconds > 0) {
      if (const std::optional<double> loop = mbpollLoopRate(sim.path(), o.mbpollLoopSeconds)) {
        printRow(label + " (reads/s)", number(rate, "reads/s"),
                 "mbpoll in its own loop, -l 11 (its shortest period)", number(*loop, "reads/s"),
                 rate / *loop, Target::atLeast(1.0, RatioForm::Times));
      } else {
        printFailure("mbpoll -l 11 against the virtual meter", "mbpoll failed");
      }
    }
    if (bare) {
      printRow(label, seconds(cycle), "bare exchange by the benchmark (write, poll, read)",
               seconds(*bare), cycle / *bare, Target::none());
    }
    return 0;
  }

  const double floor97 =
      (kRequestBytes + static_cast<int>(protocol::kReadAllReplyLength)) * 10.0 / o.baud +
      kPacedTurnaroundSeconds;
  const double floor89 =
      static_cast<int>(protocol::kReadAllReplyLength) * 10.0 / o.baud + kPacedTurnaroundSeconds;
  printRow(label, seconds(cycle), "wire floor: (8 + 89) bytes x 10 bit + 2 ms turnaround",
           seconds(floor97), cycle / floor97, Target::atMost(1.02, RatioForm::Times));
  printRow(label, seconds(cycle),
           "as the meter paces: 89 bytes x 10 bit + 2 ms (the request is not paced)",
           seconds(floor89), cycle / floor89, Target::atMost(1.02, RatioForm::Times));
  if (bare) {
    printRow(label, seconds(cycle), "bare exchange by the benchmark (write, poll, read)",
             seconds(*bare), cycle / *bare, Target::none());
  }
  return 0;
}

struct IdleOptions {
  double seconds = 30;
  int baud = 9600;  // the tool's default line speed
  bool pace = false;
  bool steady = false;
  bool trend = false;
};

std::vector<std::string> idleFlags(const IdleOptions& o) {
  std::vector<std::string> flags{"--baud", std::to_string(o.baud)};
  for (const auto& [set, flag] : {std::pair{o.pace, "--pace"}, std::pair{o.steady, "--steady"},
                                  std::pair{o.trend, "--trend"}}) {
    if (set) {
      flags.emplace_back(flag);
    }
  }
  return flags;
}

// The window side of the idle measurement, a process of its own on the X server of $DISPLAY:
// the tool connects, polls every second and (with --trend) opens the trend window, then says
// "ready" on standard output and only runs its event loop until its standard input ends. It
// then prints, after "polls", the polls answered since "ready", the repaints of the list, the
// indicator and the trend window, and the CPU seconds of the poll after the first reply and of
// the median poll, as this process counted them.
int idleWindow(const IdleOptions& o) {
  const std::unique_ptr<test::ToolDriver> tool = startTool({o.baud, o.pace, o.steady});
  std::vector<double> at;  // the process's CPU time when each reply had been shown, in order
  tool->afterReply = [&at] { at.push_back(cpuSeconds()); };
  const auto fail = [](const char* why) {
    std::printf("failed %s\n", why);
    return 1;
  };
  if (!tool->click("联机按钮") || !tool->connected()) {
    return fail("Connect did not open the link");
  }
  // The first reply fills the list, which then paints whole: measured from the second on.
  const QCheckBox* polling = tool->widget<QCheckBox>("自动读取选择框");
  if (!tool->pollEvery("1") || polling == nullptr || !polling->isChecked() ||
      !tool->waitForRefreshes(tool->rowsInserted(), 2, 5000)) {
    return fail("polling did not start");
  }
  QTableWidget* list = tool->widget<QTableWidget>("超级列表框1");
  QWidget* indicator = tool->widget<QWidget>("外形框1");
  if (list == nullptr || indicator == nullptr) {
    return fail("the window lacks the list or the indicator");
  }
  std::optional<PaintCounter> trendPaints;
  if (o.trend) {
    // A minute of history first, as a window left running has: its one-minute span full.
    tool->runFor(61000);
    QWidget* trend = openTrend(*tool);
    // Its first paint draws the whole history: measured from the next reply on.
    if (trend == nullptr || !tool->waitForRefresh(tool->rowsInserted(), 5000)) {
      return fail("the trend window did not open");
    }
    trendPaints.emplace(*trend);
  }
  PaintCounter listPaints(*list->viewport());
  PaintCounter indicatorPaints(*indicator);
  const std::size_t first = at.size() - 1;
  const int before = tool->rowsInserted();
  std::printf("ready\n");
  std::fflush(stdout);
  QEventLoop loop;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &loop, [&loop] {
    char buffer[64];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      loop.quit();
    }
  });
  loop.exec();
  std::vector<double> perPoll;
  for (std::size_t i = first + 1; i < at.size(); ++i) {
    perPoll.push_back(at[i] - at[i - 1]);
  }
  std::printf("polls %d %d %d %d %.9f %.9f\n",
              (tool->rowsInserted() - before) / meter::kRegisterCount, listPaints.count,
              indicatorPaints.count, trendPaints ? trendPaints->count : -1,
              at[first] - at[first - 1], median(perPoll));
  return 0;
}

// A child process: its standard input and output are pipes to this one; standard error is
// passed on. -1 when it did not start.
struct Child {
  pid_t pid = -1;
  int input = -1;   // its standard input, written here
  int output = -1;  // its standard output, read here
};

Child spawnChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    return {};
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The environment with `extraEnv` in place of the variables of the same names.
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(extraEnv.begin(), extraEnv.end(),
                     [&name](const std::string& extra) { return extra.starts_with(name); })) {
      env.push_back(entry);
    }
  }
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (std::string& a : text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  Child child;
  if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (child.pid < 0) {
    close(in[1]);
    close(out[0]);
    return {};
  }
  child.input = in[1];
  child.output = out[0];
  return child;
}

// Reads `fd` up to the next line end, at most `timeoutMs`; nullopt on time-out or end of file.
std::optional<std::string> readLine(int fd, int timeoutMs) {
  std::string line;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char c = 0;
    if (read(fd, &c, 1) != 1) {
      return std::nullopt;
    }
    if (c == '\n') {
      return line;
    }
    line += c;
  }
}

// The CPU time of all threads of process `pid` so far, in seconds; nullopt once it is gone.
std::optional<double> processCpuSeconds(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) {
    return std::nullopt;
  }
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void endChild(Child& child, int timeoutMs) {
  if (child.input >= 0) {
    close(child.input);
    child.input = -1;
  }
  if (child.pid > 0) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
        break;
      }
      poll(nullptr, 0, 20);
    }
    child.pid = -1;
  }
  if (child.output >= 0) {
    close(child.output);
    child.output = -1;
  }
}

// An X server of its own (Xvfb), ended with this object; display() is empty when it did not
// start.
class VirtualScreen {
 public:
  VirtualScreen() {
    int fd[2];
    if (pipe2(fd, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"Xvfb", "-displayfd",   "3",         "-screen",
                                  "0",    "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fd[1]);
    if (m_pid > 0) {
      if (const std::optional<std::string> number = readLine(fd[0], 20000)) {
        m_display = ":" + *number;
      }
    }
    close(fd[0]);
  }
  ~VirtualScreen() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;
  const std::string& display() const { return m_display; }
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

// The CPU of the window's process, all its threads, read from outside over wall time: the real
// window on an X server of its own (so the cost of the X round trips of each paint counts), the
// virtual meter polled every second.
int idleCost(const IdleOptions& o, const std::string& self) {
  const std::string label = "Idle under X: CPU / wall, polling every 1 s at " +
                            std::to_string(o.baud) + " baud, values " +
                            (o.steady ? "steady" : "moving") + ", reply " +
                            (o.pace ? "paced (a wake-up a byte)" : "in one piece") +
                            (o.trend ? ", trend window open" : "");
  const VirtualScreen screen;
  if (screen.display().empty()) {
    printFailure(label, "Xvfb did not start");
    return 1;
  }
  std::vector<std::string> args{self, "idle-window"};
  const std::vector<std::string> flags = idleFlags(o);
  args.insert(args.end(), flags.begin(), flags.end());
  Child window = spawnChild(args, {"DISPLAY=" + screen.display(), "QT_QPA_PLATFORM=xcb"});
  if (window.pid < 0) {
    printFailure(label, "the window's process did not start");
    return 1;
  }
  const std::optional<std::string> ready = readLine(window.output, 120000);
  const std::optional<double> cpuStart = processCpuSeconds(window.pid);
  const std::optional<double> serverStart = processCpuSeconds(screen.pid());
  const Clock::time_point start = Clock::now();
  if (ready != "ready" || !cpuStart) {
    endChild(window, 5000);
    printFailure(label, ready && ready->starts_with("failed ") ? ready->substr(7)
                                                               : "the window did not get ready");
    return 1;
  }
  poll(nullptr, 0, static_cast<int>(o.seconds * 1000));
  const std::optional<double> cpuEnd = processCpuSeconds(window.pid);
  const std::optional<double> serverEnd = processCpuSeconds(screen.pid());
  const double wall = secondsBetween(start, Clock::now());
  close(window.input);
  window.input = -1;
  const std::optional<std::string> report = readLine(window.output, 10000);
  endChild(window, 10000);
  int polls = 0;
  int listPaints = 0;
  int indicatorPaints = 0;
  int trendPaints = -1;
  double fill = 0;
  double medianPoll = 0;
  if (!cpuEnd || !report ||
      std::sscanf(report->c_str(), "polls %d %d %d %d %lf %lf", &polls, &listPaints,
                  &indicatorPaints, &trendPaints, &fill, &medianPoll) != 6) {
    printFailure(label, "the window ended early");
    return 1;
  }
  if (polls < std::max(1, static_cast<int>(o.seconds) - 2)) {
    printFailure(label, "only " + std::to_string(polls) + " polls answered");
    return 1;
  }
  const double cpu = *cpuEnd - *cpuStart;
  const double server = serverStart && serverEnd ? *serverEnd - *serverStart : 0;
  const std::string repaints = "repaints: list " + std::to_string(listPaints) + ", indicator " +
                               std::to_string(indicatorPaints) +
                               (trendPaints >= 0 ? ", trend " + std::to_string(trendPaints) : "");
  std::fprintf(stderr,
               "%s: %d polls, CPU a poll median %.0f us (as the process counts it); the poll "
               "after the list filled %.0f us; %s; the X server %.3g ms CPU\n",
               label.c_str(), polls, medianPoll * 1e6, fill * 1e6, repaints.c_str(), server * 1e3);
  // Values that move cost what a live meter costs; steady values, a reply byte by byte and the
  // trend window each have a budget of their own.
  const double budget = o.pace || o.trend ? 0.001 : o.steady ? 0.0002 : 0.0005;
  printRow(label + " (" + std::to_string(polls) + " polls; " + repaints + ")",
           seconds(cpu) + " CPU", "wall time", seconds(wall), cpu / wall,
           Target::atMost(budget, RatioForm::Percent));
  if (!o.steady && !o.pace && !o.trend) {
    printRow("Idle: the poll after the first reply (the filled list painted whole)",
             seconds(fill) + " CPU", "median poll", seconds(medianPoll), fill / medianPoll,
             Target::none());
  }
  return 0;
}

// The CPU time between consecutive replies of `polls` polls: everything the tool does for one
// poll, the repaints the reply causes included. Empty when polling stopped.
std::vector<double> cpuPerPoll(test::ToolDriver& tool, int polls) {
  std::vector<double> at;
  tool.afterReply = [&at] { at.push_back(cpuSeconds()); };
  const bool answered = tool.waitForRefreshes(tool.rowsInserted(), polls + 1, polls * 1000 + 5000);
  tool.afterReply = nullptr;
  std::vector<double> perPoll;
  for (std::size_t i = 1; answered && i < at.size(); ++i) {
    perPoll.push_back(at[i] - at[i - 1]);
  }
  return perPoll;
}

int trendCost(int polls, int baud) {
  const std::string label = "Trend: CPU a poll every 0.25 s, trend window open";
  const std::unique_ptr<test::ToolDriver> tool = startTool({baud, false, false});
  if (!tool->click("联机按钮") || !tool->connected() || !tool->pollEvery("0.25") ||
      !tool->waitForRefreshes(tool->rowsInserted(), 2, 5000)) {
    printFailure(label, "polling did not start");
    return 1;
  }
  const std::vector<double> without = cpuPerPoll(*tool, polls);
  QWidget* trend = openTrend(*tool);
  // Its first paint draws the whole history: measured from the next reply on.
  if (without.empty() || trend == nullptr || !tool->waitForRefresh(tool->rowsInserted())) {
    printFailure(label, without.empty() ? "polling stopped" : "the trend window did not open");
    return 1;
  }
  PaintCounter trendPaints(*trend);
  const std::vector<double> with = cpuPerPoll(*tool, polls);
  if (with.empty()) {
    printFailure(label, "polling stopped");
    return 1;
  }
  std::fprintf(stderr,
               "%s: %d polls each; median without %.0f us, with %.0f us (max %.0f us); trend "
               "repaints %d\n",
               label.c_str(), polls, median(without) * 1e6, median(with) * 1e6,
               *std::max_element(with.begin(), with.end()) * 1e6, trendPaints.count);
  printRow(label + " (median of " + std::to_string(polls) + "; trend repaints " +
               std::to_string(trendPaints.count) + ")",
           seconds(median(with)) + " CPU", "the same polls before it was opened",
           seconds(median(without)), median(with) / median(without),
           Target::atMost(2.0, RatioForm::Times));
  return 0;
}

// Times each paint of a widget: the paint is run inside the filter and the event then taken.
class PaintTimer final : public QObject {
 public:
  explicit PaintTimer(QWidget& widget) : m_widget(widget) { widget.installEventFilter(this); }
  int count = 0;
  double longest = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &m_widget || event->type() != QEvent::Paint || m_inside) {
      return false;
    }
    m_inside = true;
    const Clock::time_point start = Clock::now();
    static_cast<QObject&>(m_widget).event(event);
    longest = std::max(longest, secondsBetween(start, Clock::now()));
    ++count;
    m_inside = false;
    return true;
  }

 private:
  QWidget& m_widget;
  bool m_inside = false;
};

// Reads back to back for `seconds`: how many, and the CPU they took in all (the repaints they
// cause included). Zero reads when a reply did not come.
struct ReadRun {
  int reads = 0;
  double cpu = 0;
  double longestCycle = 0;
};

ReadRun readFor(test::ToolDriver& tool, double duration) {
  ReadRun run;
  const double cpu = cpuSeconds();
  const Clock::time_point end =
      Clock::now() + std::chrono::milliseconds(std::llround(duration * 1e3));
  while (Clock::now() < end) {
    const std::optional<double> cycle = readCycle(tool);
    if (!cycle) {
      return {};
    }
    run.longestCycle = std::max(run.longestCycle, *cycle);
    ++run.reads;
  }
  run.cpu = cpuSeconds() - cpu;
  return run;
}

int trafficCost(double duration) {
  const std::string label = "Traffic: CPU a read back to back at 115200 baud, traffic window open";
  const std::unique_ptr<test::ToolDriver> tool = startTool({115200, false, true});
  if (!tool->click("联机按钮") || !tool->connected() || !readCycle(*tool)) {
    printFailure(label, "Read Data brought no reply");
    return 1;
  }
  const ReadRun closed = readFor(*tool, duration);
  if (closed.reads == 0 || !tool->chooseListMenuItem(QString::fromUtf8("Tr&affic\u2026"))) {
    printFailure(label, closed.reads == 0 ? "a reply did not come" : "no Traffic item");
    return 1;
  }
  QWidget* traffic = tool->trafficWindow();
  if (traffic == nullptr || !QTest::qWaitForWindowExposed(traffic)) {
    printFailure(label, "the traffic window did not open");
    return 1;
  }
  tool->runFor(200);
  PaintTimer paints(*traffic);
  const session::FrameLog& log = tool->session().frameLog();
  const std::uint64_t framesBefore = log.lastNumber();
  const ReadRun open = readFor(*tool, duration);
  tool->runFor(200);
  if (open.reads == 0) {
    printFailure(label, "a reply did not come");
    return 1;
  }
  const std::uint64_t captured = log.lastNumber() - framesBefore;
  const double closedEach = closed.cpu / closed.reads;
  const double openEach = open.cpu / open.reads;
  std::fprintf(stderr,
               "%s: %.1f s each; reads closed %d, open %d; CPU a read closed %.0f us, open %.0f "
               "us; longest cycle closed %.1f ms, open %.1f ms; %d paints, longest %.1f ms; %llu "
               "frames captured\n",
               label.c_str(), duration, closed.reads, open.reads, closedEach * 1e6, openEach * 1e6,
               closed.longestCycle * 1e3, open.longestCycle * 1e3, paints.count,
               paints.longest * 1e3, static_cast<unsigned long long>(captured));
  printRow("Traffic: frames captured in " + std::to_string(open.reads) + " reads, window open",
           std::to_string(captured) + " frames", "requests + replies",
           std::to_string(2 * open.reads), static_cast<double>(captured) / (2.0 * open.reads),
           Target::atLeast(1.0, RatioForm::Times));
  printRow("Traffic: the longest paint of the traffic window (" + std::to_string(paints.count) +
               " paints)",
           seconds(paints.longest), "the budget of a handler", seconds(0.016),
           paints.longest / 0.016, Target::atMost(1.0, RatioForm::Times));
  printRow(label + " (mean of " + std::to_string(open.reads) + ")", seconds(openEach) + " CPU",
           "the same reads before it was opened", seconds(closedEach), openEach / closedEach,
           Target::atMost(1.5, RatioForm::Times));
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: orven-bench-link roundtrip [--cycles N] [--baud B] [--pace] [--bare N]\n"
               "                                  [--mbpoll N] [--mbpoll-loop SECONDS]\n"
               "       orven-bench-link idle [--seconds S] [--baud B] [--pace] [--steady] "
               "[--trend]\n"
               "       orven-bench-link traffic [--seconds S]\n"
               "       orven-bench-link trend [--polls N] [--baud B]\n");
  return 2;
}

}  // namespace
}  // namespace orven::bench

int main(int argc, char** argv) {
  using namespace orven::bench;
  if (argc < 2) {
    return usage();
  }
  const std::string mode = argv[1];
  RoundTripOptions trip;
  IdleOptions idle;
  int trendPolls = 120;
  std::optional<int> baud;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
    if (arg == "--cycles") {
      trip.cycles = std::atoi(next());
    } else if (arg == "--baud") {
      baud = std::atoi(next());
    } else if (arg == "--pace") {
      trip.pace = true;
      idle.pace = true;
    } else if (arg == "--steady") {
      idle.steady = true;
    } else if (arg == "--trend") {
      idle.trend = true;
    } else if (arg == "--polls") {
      trendPolls = std::atoi(next());
    } else if (arg == "--bare") {
      trip.bareRuns = std::atoi(next());
    } else if (arg == "--mbpoll") {
      trip.mbpollRuns = std::atoi(next());
    } else if (arg == "--mbpoll-loop") {
      trip.mbpollLoopSeconds = std::atof(next());
    } else if (arg == "--seconds") {
      idle.seconds = std::atof(next());
    } else {
      return usage();
    }
  }
  if (mode == "idle") {
    idle.baud = baud.value_or(idle.baud);
    // The window runs as a process of its own: this program itself, as read from /proc.
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return idleCost(idle, self.empty() ? argv[0] : self);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The program's own command line, as QApplication expects it: it outlives the application.
  char name[] = "orven-m42";
  int qtArgc = 1;
  char* qtArgv[] = {name, nullptr};
  QApplication application(qtArgc, qtArgv);
  try {
    if (mode == "roundtrip") {
      trip.baud = baud.value_or(trip.baud);
      return roundTrip(trip);
    }
    if (mode == "idle-window") {
      idle.baud = baud.value_or(idle.baud);
      return idleWindow(idle);
    }
    if (mode == "traffic") {
      return trafficCost(idle.seconds);
    }
    if (mode == "trend") {
      return trendCost(trendPolls, baud.value_or(9600));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orven-bench-link: %s\n", e.what());
    return 1;
  }
  return usage();
}
