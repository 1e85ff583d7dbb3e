// The Win32 serial device on a pseudo-terminal pair made by run-with-pty-pair.sh: the device
// under test opens one end as COM1, the test plays the peer on the other end, COM2, with plain
// blocking calls. The script takes the peer away (ends the pair) when the test asks for it, and
// makes a new pair at the same paths when asked again.
// Without the script's environment the tests are skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32SerialDevice.h"
#include "platform/win32/Win32Timer.h"
#include "platform/win32/Win32WindowSystem.h"
#include "session/SerialChannel.h"

namespace orven::test::win32 {
namespace {

using platform::win32::Win32SerialDevice;
using platform::win32::WindowEvents;
using Bytes = std::vector<std::uint8_t>;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Every byte value, several times over.
Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
  }
  return bytes;
}

class SerialDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    m_devicePath = environment("ORVEN_TEST_PORT");
    m_peerPath = environment("ORVEN_TEST_PEER_PORT");
    if (m_devicePath.empty() || m_peerPath.empty()) {
      GTEST_SKIP() << "needs the pseudo-terminal pair of run-with-pty-pair.sh";
    }
    ASSERT_TRUE(openPeer()) << m_peerPath;
    m_device.onBytesReceived([this](std::span<const std::uint8_t> bytes) {
      m_deliveredOnThisThread = m_deliveredOnThisThread && GetCurrentThreadId() == m_thread;
      m_received.insert(m_received.end(), bytes.begin(), bytes.end());
    });
    ASSERT_TRUE(m_device.open(m_devicePath, {}));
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
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = 5000;  // bounds every read of the peer
    timeouts.WriteTotalTimeoutConstant = 5000;
    SetCommTimeouts(m_peer, &timeouts);
    return true;
  }

  void TearDown() override {
    releasePeer();
    m_device.close();
    if (m_peer != INVALID_HANDLE_VALUE) {
      CloseHandle(m_peer);
    }
  }

  void peerWrites(const Bytes& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(m_peer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }
  Bytes peerReads(std::size_t size) {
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
  // True once the device has posted its wake-up for received bytes, which waits undelivered.
  bool bytesWaiting() { return pumpUntilQueued(Win32SerialDevice::kBytesWaiting); }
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
  WindowEvents m_events{m_system.gate()};
  Win32SerialDevice m_device{m_events};
  std::string m_devicePath;
  std::string m_peerPath;
  HANDLE m_peer = INVALID_HANDLE_VALUE;
  std::wstring m_holdRequest;
  Bytes m_received;
  DWORD m_thread = GetCurrentThreadId();
  bool m_deliveredOnThisThread = true;
};

TEST_F(SerialDevice, ReceivedBytesArriveInOrderOnTheUserInterfaceThread) {
  const Bytes sent = pattern(4096);
  for (std::size_t at = 0; at < sent.size(); at += 512) {
    peerWrites(Bytes(sent.begin() + static_cast<std::ptrdiff_t>(at),
                     sent.begin() + static_cast<std::ptrdiff_t>(at + 512)));
  }
  ASSERT_TRUE(pumpUntil(
      m_system, [&] { return m_received.size() >= sent.size(); }, 10s))
      << m_received.size() << " bytes";
  EXPECT_EQ(m_received, sent);
  EXPECT_TRUE(m_deliveredOnThisThread);
}

TEST_F(SerialDevice, WriteSendsAllBytesAsTheyAre) {
  const Bytes frame = pattern(300);
  EXPECT_TRUE(m_device.write(frame, std::chrono::milliseconds(2000)));
  EXPECT_EQ(peerReads(frame.size()), frame);
  EXPECT_TRUE(m_device.write({}, std::chrono::milliseconds(1000)));
}

TEST_F(SerialDevice, PurgeDropsUndeliveredBytesAndReceivingGoesOn) {
  for (const auto purge : {&Win32SerialDevice::purge, &Win32SerialDevice::purgeInput}) {
    m_received.clear();
    peerWrites(pattern(100));
    ASSERT_TRUE(bytesWaiting());
    (m_device.*purge)();
    pumpPending(m_system);
    EXPECT_TRUE(m_received.empty());
    ASSERT_TRUE(m_device.isOpen());

    const Bytes next{1, 2, 3, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF};
    peerWrites(next);
    ASSERT_TRUE(pumpUntil(m_system, [&] { return m_received.size() >= next.size(); }));
    EXPECT_EQ(m_received, next);
  }
}

// Every port number names the device's end of the pair.
class ThePair final : public platform::PortNames {
 public:
  explicit ThePair(std::string path) : m_path(std::move(path)) {}
  std::string devicePath(int) const override { return m_path; }

 private:
  std::string m_path;
};

TEST_F(SerialDevice, CommandsSentBackToBackThroughTheChannelReachThePeerWhole) {
  const ThePair ports(m_devicePath);
  session::SerialChannel channel(m_device, ports);
  ASSERT_TRUE(channel.open());
  // The pair relays nothing until the end, and a backlog fills the device's end: what is sent
  // after it stays queued on the way, where an output purge reaches it, as bytes still going
  // out on a real line do. Then the password command and the read-all request, back to back:
  // no send may discard what an earlier one sent.
  const Bytes backlog = pattern(8192);
  const Bytes password{'p', 'w', 'd', '=', '0', '0', '0', '0'};
  const Bytes readAll{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x15};
  ASSERT_TRUE(holdPeer());
  Bytes all;
  for (const Bytes* sent : {&backlog, &password, &readAll}) {
    ASSERT_TRUE(channel.send(*sent));
    all.insert(all.end(), sent->begin(), sent->end());
  }
  releasePeer();
  EXPECT_EQ(peerReads(all.size()), all);
}

TEST_F(SerialDevice, CloseDropsUndeliveredBytes) {
  peerWrites(pattern(50));
  ASSERT_TRUE(bytesWaiting());
  m_device.close();
  pumpPending(m_system);
  EXPECT_TRUE(m_received.empty());
  EXPECT_FALSE(m_device.isOpen());
  EXPECT_FALSE(m_device.write(pattern(3), std::chrono::milliseconds(1000)));
}

TEST_F(SerialDevice, OpenFailsOnAMissingPortAndLeavesNothingOpen) {
  m_device.close();
  EXPECT_FALSE(m_device.open("\\\\.\\COM9", {}));
  EXPECT_FALSE(m_device.isOpen());
  EXPECT_TRUE(m_device.open(m_devicePath, {}));
}

TEST_F(SerialDevice, LineSettingsTheDeviceRefusesFailTheOpenAndSayWhich) {
  m_device.close();
  platform::LineSettings settings;
  settings.dataBits = 3;
  EXPECT_FALSE(m_device.open(m_devicePath, settings));
  EXPECT_FALSE(m_device.isOpen());
  EXPECT_EQ(m_device.lastOpenFailure().cause, platform::OpenFailure::Cause::Refused);
  EXPECT_EQ(m_device.lastOpenFailure().reason, "refused the line settings (9600 baud, 3N1)");
  // A later open that succeeds leaves no failure behind.
  EXPECT_TRUE(m_device.open(m_devicePath, {}));
  EXPECT_EQ(m_device.lastOpenFailure().cause, platform::OpenFailure::Cause::Unknown);
  EXPECT_TRUE(m_device.lastOpenFailure().reason.empty());
}

TEST_F(SerialDevice, PortIsNotShared) {
  if (underWine()) {
    GTEST_SKIP() << "wine does not refuse a second open of a COM port";
  }
  Win32SerialDevice second(m_events);
  EXPECT_FALSE(second.open(m_devicePath, {}));
  EXPECT_FALSE(second.isOpen());
}

// The script acts when the file named in `variable` appears.
void requestFromScript(const char* variable) {
  const std::string file = environment(variable);
  ASSERT_FALSE(file.empty()) << variable;
  HANDLE request = CreateFileW(platform::win32::widen(file).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(request, INVALID_HANDLE_VALUE);
  CloseHandle(request);
}

// Last: it takes the peer away, then has the pair made again at the same paths.
TEST_F(SerialDevice, VanishedPeerFailsTheDeviceOnceWithoutSpinningAndItOpensAgainWhenBack) {
  int failures = 0;
  m_device.onFailed([&] {
    EXPECT_FALSE(m_device.isOpen());
    ++failures;
  });
  FILETIME created, exited, kernelBefore, userBefore, kernelAfter, userAfter;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelBefore, &userBefore);
  ASSERT_NO_FATAL_FAILURE(requestFromScript("ORVEN_TEST_DROP_PEER"));
  ASSERT_TRUE(pumpUntil(
      m_system, [&] { return !m_device.isOpen(); }, 10s));
  const ULONGLONG measured = GetTickCount64();
  pumpFor(m_system, 1s);
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelAfter, &userAfter);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const ULONGLONG cpuMs =
      (ticks(kernelAfter) - ticks(kernelBefore) + ticks(userAfter) - ticks(userBefore)) / 10000;
  const ULONGLONG wallMs = GetTickCount64() - measured + 1;
  RecordProperty("cpu_ms", std::to_string(cpuMs));
  RecordProperty("wall_ms", std::to_string(wallMs));
  // A fault check, not a speed target: an idle process uses next to nothing, a reader that
  // spins on the failing reads about half the time (under wine the wineserver spends the rest).
  EXPECT_LT(cpuMs, wallMs / 4) << cpuMs << " ms of CPU";
  EXPECT_FALSE(m_device.write(pattern(8), std::chrono::milliseconds(500)));
  EXPECT_EQ(failures, 1);

  // A new pair at the same paths: both ends are tried every 100 ms until they open, as the
  // tool tries a lost device, on a timer of the core's own.
  CloseHandle(m_peer);
  m_peer = INVALID_HANDLE_VALUE;
  ASSERT_NO_FATAL_FAILURE(requestFromScript("ORVEN_TEST_RESTORE_PEER"));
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
  ASSERT_TRUE(pumpUntil(
      m_system, [&] { return back; }, 10s))
      << tries << " tries; device " << (m_device.isOpen() ? "open" : "not open");
  peerWrites(Bytes{7, 8});
  ASSERT_TRUE(pumpUntil(m_system, [&] { return m_received.size() >= 2; }));
  EXPECT_EQ(m_received, (Bytes{7, 8}));
  EXPECT_TRUE(m_device.write(Bytes{9}, std::chrono::milliseconds(1000)));
  EXPECT_EQ(peerReads(1), Bytes{9});
  m_device.close();
  pumpPending(m_system);
  EXPECT_EQ(failures, 1);  // closing is no failure
}

}  // namespace
}  // namespace orven::test::win32
