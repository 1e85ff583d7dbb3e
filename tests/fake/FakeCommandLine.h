#pragma once
// What the command-line tool needs from its platform, in memory and on the virtual clock:
// the event loop that waits, the wall clock, the list of serial devices, the servers of
// `serve`, standard output and error as texts. Typical use:
//   FakeCommandLine cli;
//   ScriptedMeter meter(cli.loop, cli.serial);
//   EXPECT_EQ(cli.run({"read", "--port", "1"}), 0);

#include <chrono>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Program.h"
#include "fake/FakeControls.h"
#include "fake/FakeEventLoop.h"
#include "fake/FakeMqttClient.h"
#include "fake/FakeServers.h"
#include "fake/FakeStores.h"
#include "fake/FakeWallClock.h"
#include "fake/SystemFiles.h"

namespace orven::fake {

// runUntil() on the virtual clock: runs the loop's events in order until done() holds or the
// next one falls after the deadline; the clock then stands at the deadline.
class FakeCommandLoop final : public platform::EventLoop {
 public:
  explicit FakeCommandLoop(FakeEventLoop& loop) : m_loop(loop) {}
  bool runUntil(const std::function<bool()>& done, milliseconds deadline) override;
  // To the microsecond of the virtual clock.
  bool runFor(const std::function<bool()>& done, std::chrono::microseconds wait) override;
  bool interruptRequested() const override { return m_interrupted; }
  // Ctrl+C at `at`.
  void interruptAt(milliseconds at);

 private:
  bool runTo(const std::function<bool()>& done, std::chrono::microseconds deadline);

  FakeEventLoop& m_loop;
  bool m_interrupted = false;
};

class FakeSerialPortList final : public platform::SerialPortList {
 public:
  std::vector<platform::SerialPortInfo> list() const override { return ports; }
  std::vector<platform::SerialPortInfo> ports;
};

struct FakeCommandLine {
  FakeEventLoop loop;
  FakeSerialDevice serial{
      loop, platform::ControlLayout{.name = "serial", .kind = platform::ControlKind::SerialPort}};
  FakePortNames ports;
  FakeSerialPortList portList;
  FakeCommandLoop commandLoop{loop};
  FakeWallClock wallClock{loop};
  FakeSettingsStore settings;
  SystemFiles files;
  std::ostringstream out;
  std::ostringstream err;
  // Standard output when set (a stream that fails, say), else `out`.
  std::ostream* standardOutput = nullptr;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  FakeMqttClient mqtt{loop};
  FakeTcpServer tcp;
  FakeMetricsServer metrics;
  std::string hostName = "bench-pc";
  std::size_t outColumns = 0;

  // Runs the command line from a fresh output; the exit code.
  int run(std::vector<std::string> args);
};

}  // namespace orven::fake
