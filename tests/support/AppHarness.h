#pragma once
// The whole tool on the fake platform: the main window built as at program start, with typed
// access to its controls and a scripted meter on its serial port.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "fake/FakePlatform.h"
#include "support/MeterReplies.h"
#include "support/ScriptedMeter.h"

namespace orven::test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class App {
 public:
  App() { create(); }
  explicit App(std::function<void(fake::FakePlatform&)> beforeCreate) {
    beforeCreate(fake);
    create();
  }

  fake::FakeWindow& window() const { return fake.window(); }
  fake::FakePushButton& button(std::string_view name) const { return window().button(name); }
  fake::FakeEditBox& edit(std::string_view name) const { return window().edit(name); }
  fake::FakeCheckBox& check(std::string_view name) const { return window().check(name); }
  fake::FakeDropDownList& combo(std::string_view name) const { return window().combo(name); }
  fake::FakeShape& indicator() const { return window().shape("外形框1"); }
  fake::FakeReportList& list() const { return window().list("超级列表框1"); }
  fake::FakeTimer& pollingTimer() const { return window().timer("时钟2"); }
  fake::FakeTimer& followUpTimer() const { return window().timer("时钟1"); }
  // The first timer the core makes beside the layout's: it tries a lost device again.
  fake::FakeTimer& reopenTimer() const { return *fake.timers.created().at(0); }
  fake::FakeSerialDevice& serial() const { return window().serial("端口1"); }
  const std::vector<Bytes>& writes() const { return serial().writes(); }

  void connect() { button("联机按钮").click(); }
  void readData() { button("读取数据").click(); }

  // The meter's side: answers every read-all request with a reply of its registers after
  // `turnaround` and echoes writes (see ScriptedMeter). With `perByte` set, the reply's bytes
  // arrive one at a time that far apart, as on a slow line.
  ScriptedMeter& attachMeter(std::chrono::milliseconds turnaround = 20ms,
                             std::chrono::milliseconds perByte = 0ms) {
    m_meter = std::make_unique<ScriptedMeter>(fake.loop, serial(), turnaround, perByte);
    return *m_meter;
  }
  ScriptedMeter& meter() { return *m_meter; }

  // Row `row`'s column-0 text.
  std::string data(int row) const { return list().cellText(row, 0); }

  const session::MeterSession& session() const { return m_window->session(); }
  const app::MainWindow& mainWindow() const { return *m_window; }
  session::EditState editState() const { return session().editState(); }
  void advance(std::chrono::milliseconds d) { fake.loop.advance(d); }

  fake::FakePlatform fake;

 private:
  void create() {
    m_platform = std::make_unique<app::Platform>(fake.platform());
    m_window = std::make_unique<app::MainWindow>(*m_platform);
    m_window->show();
  }

  std::unique_ptr<app::Platform> m_platform;
  std::unique_ptr<app::MainWindow> m_window;
  std::unique_ptr<ScriptedMeter> m_meter;
};

}  // namespace orven::test
