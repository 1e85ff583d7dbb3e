// Soak run: polls two virtual meters every 0.25 s for a set time through the whole stack, one
// answering at once and one paced at 2400 baud (its replies outlast the polling period), and
// reports requests sent, replies shown and lost for each, and the resident memory at the start
// and the end. Exits non-zero when a reply was lost or memory kept growing.
//
//   soak [seconds]   (default 1800)

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "ToolHarness.h"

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

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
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
    std::unique_ptr<orven::test::Tool> tool;
  };
  Line lines[] = {
      {"unpaced", std::make_unique<orven::test::Tool>(std::vector<std::string>{"--static"},
                                                      /*quiet=*/false)},
      {"paced at 2400 baud",
       std::make_unique<orven::test::Tool>(
           std::vector<std::string>{"--static", "--pace", "--baud", "2400"}, /*quiet=*/false)},
  };
  for (Line& line : lines) {
    orven::test::Tool& tool = *line.tool;
    if (!tool.simRunning()) {
      std::fprintf(stderr, "soak: the virtual meter did not start\n");
      return 2;
    }
    tool.click("联机按钮");
    tool.pollEvery("0.25");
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
    line.tool->click("自动读取选择框");  // stop polling, then let the last reply arrive
  }
  QTest::qWait(1000);
  const long rssEnd = residentKiB();

  std::printf("soak: %d s polling every 0.25 s\n", seconds);
  std::size_t lostInAll = 0;
  for (Line& line : lines) {
    const std::size_t requests = count(line.tool->simLog(), "read addr");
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
