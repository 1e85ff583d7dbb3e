// CPU cost of one read-all reply: its 89 bytes through the reply accumulator, the reply check
// and the decoder into the register list, once with no list behind the decoder, once into the
// fake list and once into the Qt list (offscreen). Each is set beside the time the same reply
// takes on the wire at 115200 baud, the fastest line the tool offers.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <array>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "app/MainWindowLayout.h"
#include "fake/FakeControls.h"
#include "fake/FakeEventLoop.h"
#include "link/LinkIndicator.h"
#include "platform/qt/QtWindow.h"
#include "registers/RegisterDecoder.h"
#include "registers/RegisterTable.h"
#include "registers/ReplyAccumulator.h"
#include "support/MeterReplies.h"

namespace orven::bench {
namespace {

constexpr double kWireBaud = 115200;
// 8N1: ten bits a byte.
constexpr double kFrameWireSeconds = registers::kReplyLength * 10 / kWireBaud;

// A list that only counts the rows the decoder inserts: the core's own cost.
class NullList final : public platform::ReportList {
 public:
  int rowCount() const override { return 0; }
  void deleteRow(int) override {}
  void insertRow(int, std::string_view) override { ++inserted; }
  void setCellText(int, int, std::string_view) override {}
  std::string cellText(int, int) const override { return {}; }
  void onBeginEdit(std::function<void(int)>) override {}
  void onEndEdit(std::function<void(int)>) override {}
  void onCurrentRowChanged(std::function<void()>) override {}
  void onGotFocus(std::function<void()>) override {}

  long inserted = 0;
};

class NullShape final : public platform::Shape {
 public:
  platform::Colorref fillColour() const override { return m_fill; }
  void setFillColour(platform::Colorref colour) override { m_fill = colour; }

 private:
  platform::Colorref m_fill = 0;
};

// Two valid replies with different register values, taken in turn, so that every cell gets a
// text other than the one it had.
std::array<std::vector<std::uint8_t>, 2> replies() {
  const test::Registers first = test::sampleRegisters();
  test::Registers second = first;
  for (std::size_t i = 0; i < second.size(); ++i) {
    if (i != 0x0002) {  // keep the scaling register: both replies show the same decimals
      second[i] = static_cast<std::uint16_t>(second[i] ^ 0x0505);
    }
  }
  return {test::readAllReply(first), test::readAllReply(second)};
}

// Column 0 of register 0 as the decoder writes it: five digits.
std::string firstCell(const std::vector<std::uint8_t>& reply) {
  std::string text = std::to_string(reply[3] * 256 + reply[4]);
  text.insert(0, 5 - text.size(), '0');
  return text;
}

// The reply path of the main window, without the window.
class ReplyPath {
 public:
  ReplyPath(platform::ReportList& list, platform::Shape& shape)
      : m_indicator(shape),
        m_decoder(list, m_table),
        m_accumulator(m_reply, m_indicator,
                      [this](std::string_view buffer) { m_decoder.decodeReply(buffer); }) {
    m_table.load();
  }

  void feed(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
      m_accumulator.acceptByte(b);
    }
  }

 private:
  registers::RegisterTable m_table;
  registers::ReplyState m_reply;
  link::LinkIndicator m_indicator;
  registers::RegisterDecoder m_decoder;
  registers::ReplyAccumulator m_accumulator;
};

// Feeds one reply per iteration. The list starts with its 42 rows, as after the first read.
// `rebuilt` tells whether the last reply really reached the list: a reply the check rejected
// would make the figure meaningless.
void runReplies(benchmark::State& state, platform::ReportList& list, platform::Shape& shape,
                const std::function<bool(const std::vector<std::uint8_t>&)>& rebuilt,
                const std::function<void()>& afterReply = {}) {
  ReplyPath path(list, shape);
  const auto frames = replies();
  path.feed(frames[1]);
  std::size_t n = 0;
  for (auto _ : state) {
    path.feed(frames[n & 1U]);
    ++n;
    if (afterReply) {
      afterReply();
    }
  }
  if (n > 0 && !rebuilt(frames[(n - 1) & 1U])) {
    state.SkipWithError("the replies did not rebuild the list");
  }
  state.SetItemsProcessed(state.iterations());
}

void coreOnly(benchmark::State& state) {
  NullList list;
  NullShape shape;
  runReplies(state, list, shape, [&](const std::vector<std::uint8_t>&) {
    // Every reply, the one before the loop included, inserted its 42 rows.
    return list.inserted == (static_cast<long>(state.iterations()) + 1) * registers::kRegisterCount;
  });
}

void fakeList(benchmark::State& state) {
  fake::FakeEventLoop loop;
  fake::FakeReportList list(loop, app::layout::超级列表框1);
  fake::FakeShape shape(loop, app::layout::外形框1);
  runReplies(state, list, shape, [&](const std::vector<std::uint8_t>& last) {
    return list.rowCount() == registers::kRegisterCount && list.cellText(0, 0) == firstCell(last);
  });
}

// The list and the indicator as the main window has them: created through the window system,
// flat theme on. `shown`: the window is on the (offscreen) screen and the events the rebuild
// posted are handled after each reply, layout and painting included.
void qtList(benchmark::State& state, bool shown) {
  platform::qt::QtWindowSystem windows;
  windows.enableFlatTheme(app::layout::kThemeFrame);
  const std::unique_ptr<platform::Window> window = windows.createWindow(app::layout::kWindow);
  platform::ReportList& list = window->addReportList(app::layout::超级列表框1);
  platform::Shape& shape = window->addShape(app::layout::外形框1);
  std::function<void()> afterReply;
  if (shown) {
    window->show();
    QCoreApplication::processEvents();
    afterReply = [] { QCoreApplication::processEvents(); };
  }
  runReplies(
      state, list, shape,
      [&](const std::vector<std::uint8_t>& last) {
        return list.rowCount() == registers::kRegisterCount &&
               list.cellText(0, 0) == firstCell(last);
      },
      afterReply);
}

void qtListHidden(benchmark::State& state) {
  qtList(state, false);
}
void qtListShown(benchmark::State& state) {
  qtList(state, true);
}

BENCHMARK(coreOnly)->Name("frame/core_null_list")->Unit(benchmark::kMicrosecond);
BENCHMARK(fakeList)->Name("frame/fake_list")->Unit(benchmark::kMicrosecond);
BENCHMARK(qtListHidden)->Name("frame/qt_list")->Unit(benchmark::kMicrosecond);
BENCHMARK(qtListShown)->Name("frame/qt_list_shown_painted")->Unit(benchmark::kMicrosecond);

struct Measure {
  const char* benchmark;
  const char* label;
  bool hasTarget;
};

constexpr std::array<Measure, 4> kMeasures{{
    {"frame/core_null_list", "CPU per reply: accumulator + check + decoder, no list", false},
    {"frame/fake_list", "CPU per reply into the fake list", true},
    {"frame/qt_list", "CPU per reply into the Qt list (rows rebuilt, no paint)", true},
    {"frame/qt_list_shown_painted", "CPU per reply into the shown Qt list + layout + paint", false},
}};

// Prints the usual console report and keeps each benchmark's CPU time per iteration: the
// median of the repetitions when there are several.
class TableReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        m_failed[run.run_name.function_name] = run.error_message;
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) {
        m_cpuSeconds[run.run_name.function_name] =
            run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
  }

  void printTable() const {
    for (const Measure& m : kMeasures) {
      if (const auto failed = m_failed.find(m.benchmark); failed != m_failed.end()) {
        printFailure(m.label, failed->second);
        continue;
      }
      const auto found = m_cpuSeconds.find(m.benchmark);
      if (found == m_cpuSeconds.end()) {
        continue;  // filtered out
      }
      printRow(m.label, seconds(found->second), "reply on the wire at 115200 baud (89 x 10 bit)",
               seconds(kFrameWireSeconds), found->second / kFrameWireSeconds,
               m.hasTarget ? Target::atMost(0.02, RatioForm::Percent)
                           : Target::none(RatioForm::Percent));
    }
  }

 private:
  std::map<std::string, double> m_cpuSeconds;
  std::map<std::string, std::string> m_failed;
};

}  // namespace
}  // namespace orven::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 2;
  }
  // The console report goes to standard error: standard output carries the table rows only.
  orven::bench::TableReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable();
  benchmark::Shutdown();
  return 0;
}
