// The command-line tool's event loop on Win32: it waits no longer than the deadline and without
// using the processor, runs the events only inside its waits and none after the one it waited
// for, delivers a serial device's bytes (on the pseudo-terminal pair of run-with-pty-pair.sh),
// and ends a wait on Ctrl+C, which needs a console: those cases run in a copy of this program
// started in a console of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/MessageWindow.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32SerialDevice.h"
#include "platform/win32/WindowEvents.h"

namespace orven::test::win32 {
namespace {

using namespace std::chrono_literals;
using platform::win32::MessageWindow;
using platform::win32::widen;
using platform::win32::Win32EventLoop;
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

ULONGLONG processCpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return (ticks(kernel) + ticks(user)) / 10000;
}

TEST(EventLoop, ReturnsAtTheDeadlineWithoutUsingTheProcessor) {
  Win32EventLoop loop;
  const ULONGLONG cpuBefore = processCpuMs();
  const ULONGLONG wallBefore = GetTickCount64();
  const std::chrono::milliseconds deadline = loop.now() + 1s;
  EXPECT_FALSE(loop.runUntil([] { return false; }, deadline));
  EXPECT_GE(loop.now(), deadline);
  const ULONGLONG cpuMs = processCpuMs() - cpuBefore;
  const ULONGLONG wallMs = GetTickCount64() - wallBefore;
  RecordProperty("cpu_ms", std::to_string(cpuMs));
  // A fault check, not a speed target: a wait uses next to nothing, a loop that polls its
  // queue without waiting a good part of the time (under wine the wineserver takes the rest).
  EXPECT_LT(cpuMs, wallMs / 10) << cpuMs << " ms of CPU in " << wallMs << " ms";

  // With the deadline passed, done() is still asked, once.
  int checks = 0;
  EXPECT_TRUE(loop.runUntil(
      [&] {
        ++checks;
        return true;
      },
      loop.now() - 1s));
  EXPECT_EQ(checks, 1);
}

TEST(EventLoop, EventsRunOnlyInsideAWaitAndNoneAfterTheAwaitedOne) {
  Win32EventLoop loop;
  WindowEvents events(loop.gate());
  std::vector<int> log;
  // Outside any wait (a device that fails in a write raises its event so): it waits.
  events.raise([&] { log.push_back(1); });
  EXPECT_TRUE(log.empty());
  // One message whose handling raises two events, as a device's wake-up does for two chunks.
  MessageWindow device([&](UINT, WPARAM, LPARAM) {
    events.raise([&] { log.push_back(2); });
    events.raise([&] { log.push_back(3); });
  });
  ASSERT_TRUE(device.post(WM_APP));

  EXPECT_TRUE(loop.runUntil([&] { return log.size() >= 2; }, loop.now() + 10s));
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  EXPECT_TRUE(loop.runUntil([&] { return log.size() >= 3; }, loop.now() + 10s));
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

// On the pseudo-terminal pair: the loop's device on COM1, the peer on COM2 with blocking calls.
TEST(EventLoopOnPty, ReturnsOnceTheAwaitedBytesHaveArrived) {
  const std::string devicePath = environment("ORVEN_TEST_PORT");
  const std::string peerPath = environment("ORVEN_TEST_PEER_PORT");
  if (devicePath.empty() || peerPath.empty()) {
    GTEST_SKIP() << "needs the pseudo-terminal pair of run-with-pty-pair.sh";
  }
  Win32EventLoop loop;
  WindowEvents events(loop.gate());
  Win32SerialDevice device(events);
  Bytes received;
  device.onBytesReceived([&](std::span<const std::uint8_t> bytes) {
    received.insert(received.end(), bytes.begin(), bytes.end());
  });
  ASSERT_TRUE(device.open(devicePath, {}));
  HANDLE peer = CreateFileW(widen(peerPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(peer, INVALID_HANDLE_VALUE);
  COMMTIMEOUTS timeouts{};
  timeouts.WriteTotalTimeoutConstant = 5000;
  SetCommTimeouts(peer, &timeouts);

  // A reply's worth, written once the loop has begun to wait.
  Bytes sent(89);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    sent[i] = static_cast<std::uint8_t>(i * 37);
  }
  bool written = false;
  const bool done = loop.runUntil(
      [&] {
        if (!written) {
          DWORD count = 0;
          written =
              WriteFile(peer, sent.data(), static_cast<DWORD>(sent.size()), &count, nullptr) &&
              count == sent.size();
        }
        return received.size() >= sent.size();
      },
      loop.now() + 10s);
  EXPECT_TRUE(written);
  EXPECT_TRUE(done) << received.size() << " bytes";
  EXPECT_EQ(received, sent);
  device.close();
  CloseHandle(peer);
}

// Runs this program's case `test` in a console of its own, its output into a file; returns its
// exit code, and its output in `output`.
DWORD runInOwnConsole(const std::string& test, std::string& output) {
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  wchar_t folder[MAX_PATH] = {};
  wchar_t outputFile[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"orv", 0, outputFile);
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE file = CreateFileW(outputFile, GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_filter=" + widen(test);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = file;
  PROCESS_INFORMATION process{};
  SetEnvironmentVariableW(L"ORVEN_TEST_OWN_CONSOLE", L"1");
  const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(L"ORVEN_TEST_OWN_CONSOLE", nullptr);
  CloseHandle(file);
  DWORD code = 0xFFFFFFFF;
  if (started) {
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  std::ifstream saved(outputFile, std::ios::binary);
  std::ostringstream text;
  text << saved.rdbuf();
  output = text.str();
  saved.close();
  DeleteFileW(outputFile);
  return code;
}

TEST(EventLoop, CtrlCEndsTheWaitAndASecondOneEndsTheProgram) {
  std::string output;
  EXPECT_EQ(runInOwnConsole("InOwnConsole.CtrlCEndsTheWait", output), 0u) << output;
  // Ended by the system's handler before the case could end: Windows' exits with
  // STATUS_CONTROL_C_EXIT, wine's with 0.
  const DWORD code = runInOwnConsole("InOwnConsole.ASecondCtrlCEndsTheProgram", output);
  EXPECT_TRUE(code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT) || (underWine() && code == 0))
      << code << "\n"
      << output;
  EXPECT_EQ(output.find("[  PASSED  ]"), std::string::npos) << output;
  EXPECT_EQ(output.find("[  FAILED  ]"), std::string::npos) << output;
}

// Only in the console of runInOwnConsole().
class InOwnConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (environment("ORVEN_TEST_OWN_CONSOLE").empty()) {
      GTEST_SKIP() << "run in a console of its own by the case above";
    }
  }

  // Waits until Ctrl+C, generated for the console once the wait has begun, ends the wait.
  void interruptAWait() {
    bool generated = false;
    const std::chrono::milliseconds deadline = m_loop.now() + 30s;
    EXPECT_FALSE(m_loop.runUntil(
        [&] {
          if (!generated) {
            generated = true;
            EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
          }
          return false;
        },
        deadline));
    EXPECT_TRUE(m_loop.interruptRequested());
    EXPECT_LT(m_loop.now(), deadline);
  }

  Win32EventLoop m_loop;
};

TEST_F(InOwnConsole, CtrlCEndsTheWait) {
  ASSERT_NO_FATAL_FAILURE(interruptAWait());
  // It stays requested: a later wait returns at once.
  const std::chrono::milliseconds deadline = m_loop.now() + 30s;
  EXPECT_FALSE(m_loop.runUntil([] { return false; }, deadline));
  EXPECT_LT(m_loop.now(), deadline);
}

TEST_F(InOwnConsole, ASecondCtrlCEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(interruptAWait());
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // The system's handler ends the program meanwhile.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 20000);
  ADD_FAILURE() << "still running after the second Ctrl+C";
}

}  // namespace
}  // namespace orven::test::win32
