#pragma once
// The Win32 serial device in the contract suite (SerialDeviceContractTest.cpp), on the
// pseudo-terminal pair run-with-pty-pair.sh makes: the device opens one end as COM1, the
// harness plays the peer on the other end, COM2, with plain blocking calls. The script stops
// relaying between the ends while the harness holds the peer, takes the pair away when asked
// and makes a new one at the same paths when asked again (once a run: the contract's last
// case). Without the script's environment the cases are skipped.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32SerialDevice.h"
#include "platform/win32/Win32Timer.h"
#include "platform/win32/Win32WindowSystem.h"

namespace orven::test {

class Win32SerialDeviceHarness {
 public:
  using Bytes = std::vector<std::uint8_t>;
  static constexpr std::chrono::milliseconds kIdleFor{1000};
  // An idle process uses next to nothing, a reader that spins on the failing reads about half
  // the time (under wine the wineserver spends the rest).
  static constexpr double kCpuShare = 0.25;

  Win32SerialDeviceHarness()
      : m_devicePath(environment("ORVEN_TEST_PORT")),
        m_peerPath(environment("ORVEN_TEST_PEER_PORT")) {
    if (!m_devicePath.empty() && !m_peerPath.empty()) {
      m_peerOpened = openPeer();
    }
  }
  ~Win32SerialDeviceHarness() {
    releasePeer();
    m_device.close();
    if (m_peer != INVALID_HANDLE_VALUE) {
      // What a case left on the way is not the next one's.
      COMMTIMEOUTS timeouts{};
      timeouts.ReadIntervalTimeout = MAXDWORD;
      timeouts.ReadTotalTimeoutConstant = 100;
      SetCommTimeouts(m_peer, &timeouts);
      std::uint8_t buffer[4096];
      DWORD n = 0;
      while (ReadFile(m_peer, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      }
      CloseHandle(m_peer);
    }
  }
  Win32SerialDeviceHarness(const Win32SerialDeviceHarness&) = delete;
  Win32SerialDeviceHarness& operator=(const Win32SerialDeviceHarness&) = delete;

  std::string skipReason() const {
    return m_devicePath.empty() || m_peerPath.empty()
               ? "needs the pseudo-terminal pair of run-with-pty-pair.sh"
               : "";
  }
  bool isValid() const { return m_peerOpened; }
  platform::SerialDevice& device() { return m_device; }
  std::unique_ptr<platform::SerialDevice> makeDevice() {
    return std::make_unique<platform::win32::Win32SerialDevice>(m_events);
  }
  const std::string& path() const { return m_devicePath; }
  std::vector<std::string> sameDevicePaths() const { return {m_devicePath}; }
  std::string missingPath() const { return "\\\\.\\COM9"; }
  platform::LineSettings refusedSettings() const { return {.dataBits = 3}; }
  std::string refusedReason() const { return "refused the line settings (9600 baud, 3N1)"; }
  std::string busyReason() const { return "in use by another program"; }
  std::string secondOpenSkipReason() const {
    return underWine() ? "wine does not refuse a second open of a COM port" : "";
  }

  bool send(const Bytes& bytes) {
    DWORD written = 0;
    return WriteFile(m_peer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }
  // Blocking reads, each bounded by `timeout`.
  Bytes receive(std::size_t size,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    setPeerReadTimeout(timeout);
    Bytes bytes(size);
    std::size_t got = 0;
    while (got < size) {
      DWORD n = 0;
      if (!ReadFile(m_peer, bytes.data() + got, static_cast<DWORD>(size - got), &n, nullptr) ||
          n == 0) {
        break;
      }
      got += n;
    }
    bytes.resize(got);
    return bytes;
  }
  Bytes receiveThrough(std::uint8_t last) {
    Bytes got;
    while (got.empty() || got.back() != last) {
      const Bytes next = receive(1);
      if (next.empty()) {
        break;
      }
      got.push_back(next.front());
    }
    return got;
  }

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return win32::pumpUntil(m_system, done, limit);
  }
  void runFor(std::chrono::milliseconds duration) { win32::pumpFor(m_system, duration); }
  void insideAHandler(const std::function<void()>& body) { m_system.gate().raise(this, body); }
  // The device's reader has posted its wake-up for the bytes, which waits undelivered.
  bool inputWaits() { return pumpUntilQueued(platform::win32::Win32SerialDevice::kBytesWaiting); }
  // Inside a handler: the device has taken the bytes off its wake-up, and their delivery waits
  // in the gate.
  bool inputTaken() {
    if (!inputWaits()) {
      return false;
    }
    win32::pumpPending(m_system);
    return true;
  }

  // Asks the script to stop relaying between the two ends and waits until it has: what the
  // device writes then waits, unread, in its own end, as before a peer that does not read yet.
  bool holdPeer() {
    m_holdRequest = platform::win32::widen(environment("ORVEN_TEST_HOLD_PEER"));
    const std::wstring held = platform::win32::widen(environment("ORVEN_TEST_PEER_HELD"));
    HANDLE request =
        CreateFileW(m_holdRequest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (request == INVALID_HANDLE_VALUE) {
      return false;
    }
    CloseHandle(request);
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (GetFileAttributesW(held.c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (GetTickCount64() >= deadline) {
        return false;
      }
      Sleep(10);  // another process's file: nothing to wait on
    }
    return true;
  }
  void releasePeer() {
    if (!m_holdRequest.empty()) {
      DeleteFileW(m_holdRequest.c_str());
      m_holdRequest.clear();
    }
  }
  void dropPeer() { requestFromScript("ORVEN_TEST_DROP_PEER"); }
  // The pair is made once more per run, by reopen().
  void renewPeer() {}
  std::optional<std::string> spareDevice() { return std::nullopt; }

  // A new pair at the same paths: both ends are tried every 100 ms until they open, as the tool
  // tries a lost device, on a timer of the core's own.
  bool reopen() {
    CloseHandle(m_peer);
    m_peer = INVALID_HANDLE_VALUE;
    requestFromScript("ORVEN_TEST_RESTORE_PEER");
    platform::win32::Win32TimerFactory timers(m_system.gate());
    std::unique_ptr<platform::Timer> retry = timers.createTimer();
    int tries = 0;
    bool back = false;
    retry->onTick([&] {
      ++tries;
      if ((m_device.isOpen() || m_device.open(m_devicePath, {})) && openPeer()) {
        retry->stop();
        back = true;
      }
    });
    retry->start(std::chrono::milliseconds(100));
    const bool done = win32::pumpUntil(
        m_system, [&] { return back; }, std::chrono::seconds(10));
    EXPECT_TRUE(done) << tries << " tries; device " << (m_device.isOpen() ? "open" : "not open");
    return done;
  }

  double cpuSeconds() const {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& t) {
      return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
  }

 private:
  static std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }
  static bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  }
  // The script acts when the file named in `variable` appears.
  static void requestFromScript(const char* variable) {
    const std::string file = environment(variable);
    ASSERT_FALSE(file.empty()) << variable;
    HANDLE request = CreateFileW(platform::win32::widen(file).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(request, INVALID_HANDLE_VALUE);
    CloseHandle(request);
  }

  // The peer's end of the pair, opened with plain blocking calls.
  bool openPeer() {
    m_peer = CreateFileW(platform::win32::widen(m_peerPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                         0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_peer == INVALID_HANDLE_VALUE) {
      return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    GetCommState(m_peer, &dcb);
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    SetCommState(m_peer, &dcb);
    setPeerReadTimeout(std::chrono::milliseconds(5000));
    return true;
  }
  void setPeerReadTimeout(std::chrono::milliseconds timeout) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeout.count());
    timeouts.WriteTotalTimeoutConstant = 5000;
    SetCommTimeouts(m_peer, &timeouts);
  }
  bool pumpUntilQueued(UINT message) {
    const ULONGLONG deadline = GetTickCount64() + 5000;
    MSG m;
    while (!PeekMessageW(&m, m_device.messageWindow(), message, message, PM_NOREMOVE)) {
      if (GetTickCount64() >= deadline) {
        return false;
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
    }
    return true;
  }

  platform::win32::Win32WindowSystem m_system{GetModuleHandleW(nullptr)};
  platform::win32::WindowEvents m_events{m_system.gate()};
  platform::win32::Win32SerialDevice m_device{m_events};
  std::string m_devicePath;
  std::string m_peerPath;
  HANDLE m_peer = INVALID_HANDLE_VALUE;
  bool m_peerOpened = false;
  std::wstring m_holdRequest;
};

using SerialDeviceHarnesses = ::testing::Types<Win32SerialDeviceHarness>;

}  // namespace orven::test
