// Start-up: from process start to the first window shown and painted, and the peak memory up to
// then, of the tool beside a bare Qt Widgets window with one button. Both run unchanged on Qt's
// offscreen platform with the probe plugin (ShownProbe.cpp) loaded, which reports the moment
// and ends the process; the clock starts just before the process is spawned.
//
//   orven-bench-startup [--runs N] [--plugins DIR] [--tool PROGRAM] [--bare PROGRAM]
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
               "[--bare PROGRAM]\n");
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
    } else {
      return usage();
    }
  }
  std::string config = (std::filesystem::temp_directory_path() / "orven-startup-XXXXXX").string();
  if (mkdtemp(config.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }

  // Taken in turn, so that a change in the machine's load touches both alike. The first start
  // of each only warms the file cache.
  std::vector<double> toolSeconds, toolKiB, bareSeconds, bareKiB;
  int failures = 0;
  for (int i = 0; i <= runs; ++i) {
    const std::optional<Start> t = startOnce(tool, plugins, config);
    const std::optional<Start> b = startOnce(bare, plugins, config);
    if (!t || !b) {
      ++failures;
      continue;
    }
    if (i == 0) {
      continue;
    }
    toolSeconds.push_back(t->seconds);
    toolKiB.push_back(t->peakKiB);
    bareSeconds.push_back(b->seconds);
    bareKiB.push_back(b->peakKiB);
  }
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  if (toolSeconds.empty()) {
    printFailure("Start-up to window shown", "no start reported a shown window");
    return 1;
  }
  const std::string of = ", median of " + std::to_string(toolSeconds.size()) +
                         (failures > 0 ? " (" + std::to_string(failures) + " failed)" : "");
  printRow("Start-up: process start -> window shown and painted" + of, seconds(median(toolSeconds)),
           "bare Qt Widgets window with one button", seconds(median(bareSeconds)),
           median(toolSeconds) / median(bareSeconds), Target::none());
  printRow("Peak RSS up to the window shown" + of, number(median(toolKiB) / 1024, "MiB"),
           "bare Qt Widgets window with one button", number(median(bareKiB) / 1024, "MiB"),
           median(toolKiB) / median(bareKiB), Target::none());
  return 0;
}
