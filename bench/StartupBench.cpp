// Start-up: from process start to the first window shown and painted, and the peak memory up to
// then, of the tool beside a bare Qt Widgets window with one button. A third program, the
// controls of the tool's layout made directly as plain Qt widgets (ControlsWindow.cpp), splits
// the difference into what Qt spends on those controls and what the tool spends beyond them.
// All run unchanged on Qt's offscreen platform with the probe plugin (ShownProbe.cpp) loaded,
// which reports the moment and ends the process; the clock starts just before the process is
// spawned.
//
//   orven-bench-startup [--runs N] [--plugins DIR] [--tool PROGRAM] [--bare PROGRAM]
//                       [--controls PROGRAM]
// (by default the programs and the plugin of this build)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchTable.h"

extern char** environ;

namespace orven::bench {
namespace {

// A program that shows nothing within this is taken as failed.
constexpr int kShowTimeoutMs = 20000;

long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Start {
  double seconds = 0;  // spawn to first window painted
  double peakKiB = 0;  // ru_maxrss of the child
};

// One start of `program` in an empty configuration folder `config`.
std::optional<Start> startOnce(const std::string& program, const std::string& plugins,
                               const std::string& config) {
  int report[2];
  if (pipe(report) != 0) {
    return std::nullopt;
  }
  fcntl(report[0], F_SETFD, FD_CLOEXEC);  // only the write end goes to the child
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "QT_QPA_PLATFORM" && name != "QT_PLUGIN_PATH" && name != "QT_QPA_GENERIC_PLUGINS" &&
        name != "ORVEN_SHOWN_FD" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR") {
      env.push_back(entry);
    }
  }
  env.insert(env.end(), {"QT_QPA_PLATFORM=offscreen", "QT_PLUGIN_PATH=" + plugins,
                         "QT_QPA_GENERIC_PLUGINS=orvenshownprobe",
                         "ORVEN_SHOWN_FD=" + std::to_string(report[1]), "XDG_CONFIG_HOME=" + config,
                         "XDG_RUNTIME_DIR=" + config});
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  std::string programText = program;
  char* argv[] = {programText.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const long long started = monotonicNs();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  if (spawned != 0) {
    close(report[0]);
    return std::nullopt;
  }

  std::string line;
  pollfd fd{report[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&fd, 1, kShowTimeoutMs) > 0) {
    char buffer[64];
    const ssize_t n = read(report[0], buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(report[0]);
  if (line.find('\n') == std::string::npos) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (line.find('\n') == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  const long long shown = std::atoll(line.c_str());
  return Start{(shown - started) / 1e9, static_cast<double>(usage.ru_maxrss)};
}

int usage() {
  std::fprintf(stderr,
               "usage: orven-bench-startup [--runs N] [--plugins DIR] [--tool PROGRAM] "
               "[--bare PROGRAM] [--controls PROGRAM]\n");
  return 2;
}

}  // namespace
}  // namespace orven::bench

int main(int argc, char** argv) {
  using namespace orven::bench;
  int runs = 10;
  std::string plugins = ORVEN_PLUGIN_DIR;
  std::string tool = ORVEN_TOOL_PATH;
  std::string bare = ORVEN_BARE_PATH;
  std::string controls = ORVEN_CONTROLS_PATH;
  if (argc % 2 == 0) {
    return usage();
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--plugins") {
      plugins = argv[i + 1];
    } else if (arg == "--tool") {
      tool = argv[i + 1];
    } else if (arg == "--bare") {
      bare = argv[i + 1];
    } else if (arg == "--controls") {
      controls = argv[i + 1];
    } else {
      return usage();
    }
  }
  std::string config = (std::filesystem::temp_directory_path() / "orven-startup-XXXXXX").string();
  if (mkdtemp(config.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }

  // Taken in turn, so that a change in the machine's load touches all alike. The first start
  // of each only warms the file cache.
  struct Samples {
    std::vector<double> seconds;
    std::vector<double> kiB;
    double medianSeconds() const { return median(seconds); }
    double medianMiB() const { return median(kiB) / 1024; }
  };
  Samples toolRuns, bareRuns, controlsRuns;
  int failures = 0;
  for (int i = 0; i <= runs; ++i) {
    const std::optional<Start> t = startOnce(tool, plugins, config);
    const std::optional<Start> b = startOnce(bare, plugins, config);
    const std::optional<Start> c = startOnce(controls, plugins, config);
    if (!t || !b || !c) {
      ++failures;
      continue;
    }
    if (i == 0) {
      continue;
    }
    for (auto [samples, start] :
         {std::pair{&toolRuns, &*t}, {&bareRuns, &*b}, {&controlsRuns, &*c}}) {
      samples->seconds.push_back(start->seconds);
      samples->kiB.push_back(start->peakKiB);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  if (toolRuns.seconds.empty()) {
    printFailure("Start-up to window shown", "no start reported a shown window");
    return 1;
  }
  const std::string of = ", median of " + std::to_string(toolRuns.seconds.size()) +
                         (failures > 0 ? " (" + std::to_string(failures) + " failed)" : "");
  const char* bareName = "bare Qt Widgets window with one button";
  const char* controlsName = "the layout's controls as plain Qt widgets";
  printRow("Start-up: process start -> window shown and painted" + of,
           seconds(toolRuns.medianSeconds()), bareName, seconds(bareRuns.medianSeconds()),
           toolRuns.medianSeconds() / bareRuns.medianSeconds(),
           Target::atMost(1.15, RatioForm::Times));
  printRow("Peak RSS up to the window shown" + of, number(toolRuns.medianMiB(), "MiB"), bareName,
           number(bareRuns.medianMiB(), "MiB"), toolRuns.medianMiB() / bareRuns.medianMiB(),
           Target::atMost(1.2, RatioForm::Times));
  // Where the start-up time goes: Qt's for the controls the layout asks for, and the tool's own.
  printRow(std::string("Start-up of ") + controlsName + of, seconds(controlsRuns.medianSeconds()),
           bareName, seconds(bareRuns.medianSeconds()),
           controlsRuns.medianSeconds() / bareRuns.medianSeconds(), Target::none());
  printRow("Start-up: the tool beside its controls alone" + of, seconds(toolRuns.medianSeconds()),
           controlsName, seconds(controlsRuns.medianSeconds()),
           toolRuns.medianSeconds() / controlsRuns.medianSeconds(), Target::none());
  printRow(std::string("Peak RSS of ") + controlsName + of, number(controlsRuns.medianMiB(), "MiB"),
           bareName, number(bareRuns.medianMiB(), "MiB"),
           controlsRuns.medianMiB() / bareRuns.medianMiB(), Target::none());
  return 0;
}
