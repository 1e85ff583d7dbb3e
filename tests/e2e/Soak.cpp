// Soak run: polls two virtual meters every 0.25 s for a set time through the whole stack, one
// answering at once and one paced at 2400 baud (its replies outlast the polling period), and
// reports requests sent, replies shown and lost for each, and the resident memory at the start
// and the end (the traffic log filled to its bound before). Exits non-zero when a reply was
// lost or memory kept growing.
//
//   soak [seconds]   (default 1800)

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/ToolDriver.h"

namespace {

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 1800;

  struct Line {
    const char* name;
    std::unique_ptr<orven::test::ToolDriver> tool;
  };
  Line lines[] = {
      {"unpaced", std::make_unique<orven::test::ToolDriver>(std::vector<std::string>{"--static"},
                                                            /*quiet=*/false)},
      {"paced at 2400 baud",
       std::make_unique<orven::test::ToolDriver>(
           std::vector<std::string>{"--static", "--pace", "--baud", "2400"}, /*quiet=*/false)},
  };
  for (Line& line : lines) {
    orven::test::ToolDriver& tool = *line.tool;
    if (!tool.startError().empty()) {
      std::fprintf(stderr, "soak: %s\n", tool.startError().c_str());
      return 2;
    }
    if (!tool.click("联机按钮") || !tool.pollEvery("0.25")) {
      std::fprintf(stderr, "soak: the window lacks the link button or the polling controls\n");
      return 2;
    }
  }

  // The traffic log keeps the last frames up to its bound: filled to it first, as in a tool
  // that has run for hours, its frames are replaced from then on and hold no more memory.
  for (Line& line : lines) {
    orven::session::FrameLog& log = line.tool->frameLog();
    const std::vector<std::uint8_t> request(8, 0x01);
    const std::vector<std::uint8_t> reply(89, 0x01);
    for (std::size_t i = 0; i < orven::session::FrameLog::kCapacity; ++i) {
      const std::chrono::microseconds at{i};
      log.sent(i % 2 == 0 ? request : reply, at, at);
    }
  }
  // Memory is taken once the lists and every cache are warm.
  const int warmUpMs = std::min(10000, seconds * 1000 / 4);
  QTest::qWait(warmUpMs);
  const long rssStart = residentKiB();
  QElapsedTimer wall;
  wall.start();
  while (wall.elapsed() < seconds * 1000 - warmUpMs) {
    QTest::qWait(1000);
    for (Line& line : lines) {
      line.tool->simLog();  // keeps the meter's log pipe from filling
    }
  }
  for (Line& line : lines) {
    // Stop polling, then let the last reply arrive.
    if (!line.tool->click("自动读取选择框")) {
      std::fprintf(stderr, "soak: the window lacks the polling box\n");
      return 2;
    }
  }
  QTest::qWait(1000);
  const long rssEnd = residentKiB();

  std::printf("soak: %d s polling every 0.25 s\n", seconds);
  std::size_t lostInAll = 0;
  for (Line& line : lines) {
    const std::size_t requests = line.tool->readRequestsLogged();
    const auto shown = static_cast<std::size_t>(line.tool->replies());
    const std::size_t lost = requests > shown ? requests - shown : 0;
    lostInAll += lost;
    std::printf("  %s\n    requests sent  %zu\n    replies shown  %zu\n    replies lost   %zu\n",
                line.name, requests, shown, lost);
  }
  std::printf("  RSS start      %ld KiB\n  RSS end        %ld KiB\n", rssStart, rssEnd);
  // Flat: allocator noise, no growth per reply (thousands of replies would show as megabytes).
  const bool flat = rssEnd <= rssStart + 1024;
  const bool pass = lostInAll == 0 && flat;
  std::printf("  result         %s\n", pass ? "pass" : "FAIL");
  return pass ? 0 : 1;
}
