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
  // The only timer the core makes beside the layout's: it tries a lost device again.
  fake::FakeTimer& reopenTimer() const { return *fake.timers.created().at(0); }
  fake::FakeSerialDevice& serial() const { return window().serial("端口1"); }
  const std::vector<Bytes>& writes() const { return serial().writes(); }

  void connect() { button("联机按钮").click(); }
  void readData() { button("读取数据").click(); }

  // The meter's side: answers every read-all request with a reply of `registers` after
  // `turnaround`, and echoes writes (storing them), unless `silent` is set.
  void attachMeter(std::chrono::milliseconds turnaround = 20ms) {
    m_turnaround = turnaround;
    serial().onWrite([this](std::span<const std::uint8_t> bytes) { answer(bytes); });
  }
  Registers meterRegisters = sampleRegisters();
  bool meterSilent = false;  // drops every request while set
  int meterDropNext = 0;     // drops this many requests, then answers again

  // Row `row`'s column-0 text, and the whole row.
  std::string data(int row) const { return list().cellText(row, 0); }

  app::ProgramState& state() { return m_state; }
  editing::EditFlow::State editState() const { return m_window->editState(); }
  void advance(std::chrono::milliseconds d) { fake.loop.advance(d); }

  fake::FakePlatform fake;

 private:
  void create() {
    m_platform = std::make_unique<app::Platform>(fake.platform());
    m_window = std::make_unique<app::MainWindow>(*m_platform, m_state);
    m_window->show();
  }

  void answer(std::span<const std::uint8_t> request) {
    if (request.size() != 8 || meterSilent) {
      return;
    }
    if (meterDropNext > 0) {
      --meterDropNext;
      return;
    }
    const std::uint8_t address = request[0];
    Bytes reply;
    if (request[1] == 0x03) {
      reply = readAllReply(meterRegisters, address);
    } else if (request[1] == 0x06) {
      meterRegisters[request[3] % meterRegisters.size()] =
          static_cast<std::uint16_t>(request[4] * 256 + request[5]);
      reply.assign(request.begin(), request.end());
    } else {
      return;
    }
    serial().injectAt(fake.loop.now() + m_turnaround, reply);
  }

  app::ProgramState m_state;
  std::unique_ptr<app::Platform> m_platform;
  std::unique_ptr<app::MainWindow> m_window;
  std::chrono::milliseconds m_turnaround = 20ms;
};

// The read-all request for `address`.
inline Bytes readAllRequest(std::uint8_t address = 1) {
  Bytes frame{address, 0x03, 0x00, 0x00, 0x00, 0x2A};
  appendCrc(frame);
  return frame;
}

// The write-register request for `address`, register `reg`, value `value`.
inline Bytes writeRequest(std::uint8_t address, std::uint8_t reg, std::uint16_t value) {
  Bytes frame{address,
              0x06,
              0x00,
              reg,
              static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value & 0xFF)};
  appendCrc(frame);
  return frame;
}

}  // namespace orven::test
