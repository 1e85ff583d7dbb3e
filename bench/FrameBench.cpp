// CPU cost of one read-all reply: its 89 bytes through the meter session (framing, the reply
// check, decoding) and into the register list, once with no list behind it, once into the fake
// list and once into the Qt list (offscreen). Each is set beside the time the same reply takes
// on the wire at 115200 baud, the fastest line the tool offers.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <array>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "app/MainWindowLayout.h"
#include "app/RegisterListView.h"
#include "fake/FakeControls.h"
#include "fake/FakeEventLoop.h"
#include "fake/FakeTextEncoding.h"
#include "platform/qt/QtWindow.h"
#include "protocol/ReadAllReply.h"
#include "session/MeterSession.h"
#include "support/MeterReplies.h"

namespace orven::bench {
namespace {

constexpr double kWireBaud = 115200;
// 8N1: ten bits a byte.
constexpr double kFrameWireSeconds = protocol::kReadAllReplyLength * 10 / kWireBaud;

// A list that only counts the rows the decoder sets: the core's own cost.
class NullList final : public platform::ReportList {
 public:
  int rowCount() const override { return 0; }
  void setRow(int, std::span<const std::string_view>) override { ++inserted; }
  std::string cellText(int, int) const override { return {}; }
  void onBeginEdit(std::function<void(int)>) override {}
  void onEndEdit(
      std::function<void(int row, const std::optional<std::string>& confirmed)>) override {}
  void onCurrentRowChanged(std::function<void()>) override {}
  void onGotFocus(std::function<void()>) override {}

  long inserted = 0;
};

// What the session needs of its platform, doing nothing: an open port whose received bytes the
// benchmark hands over itself.
class BenchSerial final : public platform::SerialDevice {
 public:
  bool open(std::string_view, const platform::LineSettings&) override { return m_open = true; }
  void close() override { m_open = false; }
  bool isOpen() const override { return m_open; }
  void purge() override {}
  void purgeInput() override {}
  bool write(std::span<const std::uint8_t>, std::chrono::milliseconds) override { return true; }
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override {
    m_received = std::move(handler);
  }
  void onFailed(std::function<void()>) override {}
  void receive(std::span<const std::uint8_t> bytes) { m_received(bytes); }

 private:
  bool m_open = false;
  std::function<void(std::span<const std::uint8_t>)> m_received;
};

class NullPorts final : public platform::PortNames {
 public:
  std::string devicePath(int) const override { return "bench"; }
};

class NullClock final : public platform::Clock {
 public:
  std::chrono::milliseconds now() const override { return std::chrono::milliseconds(0); }
  void sleep(std::chrono::milliseconds) override {}
};

class NullSettings final : public platform::SettingsStore {
 public:
  std::string readText(int, std::string_view, std::string_view) const override { return {}; }
  bool writeText(int, std::string_view, std::string_view, std::string_view) override {
    return true;
  }
  std::optional<platform::StoreFailure> lastFailure() const override { return std::nullopt; }
};

class NullTimer final : public platform::Timer {
 public:
  void start(std::chrono::milliseconds) override {}
  void stop() override {}
  void onTick(std::function<void()>) override {}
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

// The reply path of the main window, without the window: the session, connected, shows each
// decoded reply in `list`.
class ReplyPath final : private session::SessionObserver {
 public:
  explicit ReplyPath(platform::ReportList& list)
      : m_list(list),
        m_session({m_serial, m_ports, m_clock, m_settings, m_pollTimer, m_followUpTimer,
                   m_reopenTimer, m_codePage936},
                  *this) {
    m_session.connectClicked(115200);
  }

  void feed(std::span<const std::uint8_t> bytes) { m_serial.receive(bytes); }

 private:
  void linkStateChanged(session::LinkState) override {}
  void connectionChanged(session::Connection) override {}
  void rowsDecoded(const meter::RegisterRows& rows) override { app::showRows(m_list, rows); }
  void deviceSelectionChanged(int) override {}
  void pollingCleared() override {}
  void editStateChanged(session::EditState) override {}

  platform::ReportList& m_list;
  BenchSerial m_serial;
  NullPorts m_ports;
  NullClock m_clock;
  NullSettings m_settings;
  NullTimer m_pollTimer;
  NullTimer m_followUpTimer;
  NullTimer m_reopenTimer;
  fake::AsciiCodePage936Encoder m_codePage936;
  session::MeterSession m_session;
};

// Feeds one reply per iteration. The list starts with its 42 rows, as after the first read.
// `rebuilt` tells whether the last reply really reached the list: a reply the check rejected
// would make the figure meaningless.
void runReplies(benchmark::State& state, platform::ReportList& list,
                const std::function<bool(const std::vector<std::uint8_t>&)>& rebuilt,
                const std::function<void()>& afterReply = {}) {
  ReplyPath path(list);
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
  runReplies(state, list, [&](const std::vector<std::uint8_t>&) {
    // Every reply, the one before the loop included, set its 42 rows.
    return list.inserted == (static_cast<long>(state.iterations()) + 1) * meter::kRegisterCount;
  });
}

void fakeList(benchmark::State& state) {
  fake::FakeEventLoop loop;
  fake::FakeReportList list(loop, app::layout::kRegisterList);
  runReplies(state, list, [&](const std::vector<std::uint8_t>& last) {
    return list.rowCount() == meter::kRegisterCount && list.cellText(0, 0) == firstCell(last);
  });
}

// The list and the indicator as the main window has them: created through the window system,
// flat theme on. `shown`: the window is on the (offscreen) screen and the events the rebuild
// posted are handled after each reply, layout and painting included.
void qtList(benchmark::State& state, bool shown) {
  platform::qt::QtWindowSystem windows;
  windows.enableFlatTheme(app::layout::kThemeFrame);
  const std::unique_ptr<platform::Window> window = windows.createWindow(app::layout::kWindow);
  platform::ReportList& list = window->addReportList(app::layout::kRegisterList);
  std::function<void()> afterReply;
  if (shown) {
    window->show();
    QCoreApplication::processEvents();
    afterReply = [] { QCoreApplication::processEvents(); };
  }
  runReplies(
      state, list,
      [&](const std::vector<std::uint8_t>& last) {
        return list.rowCount() == meter::kRegisterCount && list.cellText(0, 0) == firstCell(last);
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
    {"frame/core_null_list", "CPU per reply: session (framing, check, decoding), no list", false},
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
