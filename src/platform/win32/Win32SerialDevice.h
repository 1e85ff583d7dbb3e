#pragma once
// A COM port on the Win32 comm API.
//
// The port is opened exclusively and overlapped. A reader thread keeps one ReadFile pending,
// with interval time-outs so that it returns one character time after bytes stop arriving
// (as near as the driver's milliseconds come) and now and then with nothing (WaitCommEvent is not
// used: under wine on a pseudo-terminal it completes over and over without data). Received chunks
// go into a locked queue, and one posted message per batch wakes the user-interface thread, which
// hands all of them to the handler in one chunk through the event gate, so never during a running
// handler. A read error (device removed, peer gone) ends the reader; isOpen() is false from then
// on, and the port is closed on the user-interface thread, which then raises the failed event.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/SerialDevice.h"
#include "platform/win32/MessageWindow.h"
#include "platform/win32/WindowEvents.h"

namespace orven::platform::win32 {

class Win32SerialDevice final : public SerialDevice {
 public:
  // Posted to the device's message window when received bytes wait in the queue.
  static constexpr UINT kBytesWaiting = WM_APP + 10;
  // Posted when the reader has ended on an error.
  static constexpr UINT kDeviceFailed = WM_APP + 11;

  explicit Win32SerialDevice(WindowEvents& events);
  ~Win32SerialDevice() override;
  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  bool open(std::string_view path, const LineSettings& settings) override;
  OpenFailure lastOpenFailure() const override { return m_openFailure; }
  void close() override;
  bool isOpen() const override;
  void purge() override;
  void purgeInput() override;
  bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override;
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override;
  void onFailed(std::function<void()> handler) override;

  // The window the wake-ups are posted to; tests look for them in the thread's queue.
  HWND messageWindow() const { return m_messages.handle(); }

 private:
  using Chunk = std::vector<std::uint8_t>;

  // False with the failure set.
  bool configure(const LineSettings& settings);
  void purgeBuffers(DWORD flags);
  // After a write: waits until the driver has sent the bytes or `deadline` (GetTickCount64) has
  // passed.
  bool drain(ULONGLONG deadline);
  void readLoop();
  // Reader thread: false when the port has failed.
  bool readOnce(OVERLAPPED& overlapped, std::span<std::uint8_t> buffer, int& quickEmptyReads);
  void queue(Chunk chunk, std::uint64_t purgesAtIssue);
  void failed();
  // User-interface thread: closes the failed port and raises the failed event.
  void closeOnFailure();
  // User-interface thread, on kBytesWaiting.
  void deliverWaiting();

  WindowEvents& m_events;
  MessageWindow m_messages;
  HANDLE m_port = INVALID_HANDLE_VALUE;
  HANDLE m_stopReading = nullptr;  // manual-reset event
  HANDLE m_writeDone = nullptr;    // manual-reset event of the overlapped writes
  OVERLAPPED m_read{};             // the reader's pending read, cancelled by the purges
  COMMTIMEOUTS m_timeouts{};
  DWORD m_baudRate = 0;
  OpenFailure m_openFailure;
  std::thread m_reader;
  std::atomic<bool> m_failed{false};
  // Changes on every close and purge: chunks handed to the gate for an earlier one are dropped.
  std::uint64_t m_session = 0;
  // Counts close() calls (open() closes first): a failed event waiting in the gate is dropped
  // once the core has opened or closed the port again.
  std::uint64_t m_closes = 0;

  std::mutex m_mutex;  // guards what follows, and the issue of each read
  std::vector<Chunk> m_waiting;
  bool m_wakePosted = false;
  std::uint64_t m_purges = 0;

  std::function<void(std::span<const std::uint8_t>)> m_received;
  std::function<void()> m_failedHandler;
};

// Why CreateFile failed on a COM port, from its error code. A port that another program has
// open gives ERROR_ACCESS_DENIED (serial drivers allow one handle at a time).
OpenFailure openFailureOf(DWORD error);

// COM n is what the value "COM<n>" of HKEY_CURRENT_USER\\Software\\ORVEN_G7\\Ports names (a
// network port such as rfc2217://shed-pi:4001, or another device), else the device \\.\COM<n>.
class Win32PortNames final : public PortNames {
 public:
  static constexpr const wchar_t* kMappingKey = L"Software\\ORVEN_G7\\Ports";

  std::string devicePath(int comNumber) const override;
  std::vector<MappedPort> mappedPorts() const override;
};

}  // namespace orven::platform::win32
