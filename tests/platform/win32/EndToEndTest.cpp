// orven-m42.exe itself against the virtual meter, from the outside, as a user would drive it:
// run-end-to-end.sh puts the meter on the pseudo-terminal that COM1 is mapped to and starts
// this test, which starts the program, clicks "Connect" and "Read Data" in its window and reads
// the register list, and unplugs the meter and plugs in another one at the same path while the
// program polls. Without the script's environment it is skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Text.h"
#include "platform/win32/WinApi.h"

namespace orven::test::win32 {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::wstring textOf(HWND hwnd) {
  wchar_t text[256] = {};
  // WM_GETTEXT rather than GetWindowText, which does not ask another process's window.
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      nullptr);
  return text;
}

struct Search {
  const wchar_t* className;
  std::wstring text;  // empty: any
  HWND found = nullptr;
};

HWND findChild(HWND parent, const wchar_t* className, const std::wstring& text = {}) {
  Search search{className, text};
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (std::wstring(name) == s.className && (s.text.empty() || textOf(hwnd) == s.text)) {
          s.found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string program = environment("ORVEN_TEST_PROGRAM");
    if (program.empty()) {
      GTEST_SKIP() << "needs the virtual meter of run-end-to-end.sh";
    }
    std::wstring commandLine = L"\"" + widen(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &m_process));
    ASSERT_TRUE(waitFor([&] {
      m_window = programWindow();
      return m_window != nullptr && IsWindowVisible(m_window);
    })) << "no window";
  }

  void TearDown() override {
    if (m_process.hProcess != nullptr) {
      if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process.hProcess, 1);
      }
      CloseHandle(m_process.hThread);
      CloseHandle(m_process.hProcess);
    }
  }

  // The main window of the program started here (other tests' windows have its class too).
  HWND programWindow() const {
    struct Search {
      DWORD process;
      HWND found = nullptr;
    } search{m_process.dwProcessId};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(data);
          DWORD process = 0;
          GetWindowThreadProcessId(hwnd, &process);
          wchar_t name[64] = {};
          GetClassNameW(hwnd, name, 64);
          if (process == s.process && std::wstring(name) == L"OrvenM42Window") {
            s.found = hwnd;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // Polls `done` for up to `limit` ms; the pause between polls waits on the program's exit.
  template <class Done>
  bool waitFor(Done done, DWORD limit = 10000) {
    const ULONGLONG deadline = GetTickCount64() + limit;
    while (!done()) {
      if (GetTickCount64() >= deadline ||
          WaitForSingleObject(m_process.hProcess, 50) == WAIT_OBJECT_0) {
        return done();
      }
    }
    return true;
  }

  void click(HWND button) {
    SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
  }

  // A cell of the program's list, read through memory of the program's process.
  std::wstring cell(HWND list, int row, int column) {
    constexpr SIZE_T kChars = 128;
    void* remote = VirtualAllocEx(m_process.hProcess, nullptr, sizeof(LVITEMW) + kChars * 2,
                                  MEM_COMMIT, PAGE_READWRITE);
    if (remote == nullptr) {
      return L"(no memory)";
    }
    auto* remoteText = reinterpret_cast<wchar_t*>(static_cast<LVITEMW*>(remote) + 1);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = remoteText;
    item.cchTextMax = kChars;
    WriteProcessMemory(m_process.hProcess, remote, &item, sizeof(item), nullptr);
    SendMessageTimeoutW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000, nullptr);
    wchar_t text[kChars] = {};
    ReadProcessMemory(m_process.hProcess, remoteText, text, sizeof(text) - 2, nullptr);
    VirtualFreeEx(m_process.hProcess, remote, 0, MEM_RELEASE);
    return text;
  }

  // The raw values the program's list shows, row by row. Each cell is a message the program
  // answers between its own; under wine that is slow enough to read no more than these.
  std::vector<std::wstring> rawValues(HWND list) {
    std::vector<std::wstring> cells;
    const auto rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
      cells.push_back(cell(list, row, 0));
    }
    return cells;
  }

  PROCESS_INFORMATION m_process{};
  HWND m_window = nullptr;
};

// The script acts when the file named in `variable` appears.
bool requestFromScript(const char* variable, std::wstring& file) {
  file = widen(environment(variable));
  HANDLE request = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (request == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(request);
  return true;
}

TEST_F(Program, ConnectAndReadDataFillTheListWithTheMetersRegisters) {
  HWND connect = findChild(m_window, L"Button", L"Connect");
  HWND readData = findChild(m_window, L"Button", L"Read Data");
  HWND list = findChild(m_window, L"SysListView32");
  ASSERT_NE(connect, nullptr);
  ASSERT_NE(readData, nullptr);
  ASSERT_NE(list, nullptr);

  click(connect);
  ASSERT_TRUE(waitFor([&] { return textOf(connect) == L"DisConnect"; })) << "COM1 did not open";
  click(readData);
  ASSERT_TRUE(waitFor([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 42; }))
      << SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) << " rows";
  // Register 0 is the meter's own address, 1.
  EXPECT_EQ(std::wcstol(cell(list, 0, 0).c_str(), nullptr, 10), 1);
  EXPECT_FALSE(cell(list, 41, 4).empty());

  // The successful Connect saved both selections.
  wchar_t saved[8] = {};
  DWORD size = sizeof(saved);
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\ORVEN_G7", L"Modbus_com", RRF_RT_REG_SZ,
                         nullptr, saved, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(saved, L"0");

  PostMessageW(m_window, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(m_process.hProcess, 10000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeProcess(m_process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(Program, AMeterPluggedInAgainIsReopenedAndPollingGoesOn) {
  HWND connect = findChild(m_window, L"Button", L"Connect");
  HWND pollingBox = findChild(m_window, L"Button", L"Every      seconds  ==>");
  HWND interval = findChild(m_window, L"Edit", L"3");
  HWND list = findChild(m_window, L"SysListView32");
  ASSERT_NE(connect, nullptr);
  ASSERT_NE(pollingBox, nullptr);
  ASSERT_NE(interval, nullptr);
  ASSERT_NE(list, nullptr);

  click(connect);
  ASSERT_TRUE(waitFor([&] { return textOf(connect) == L"DisConnect"; })) << "COM1 did not open";
  // As typed: the box raises its text-changed event; then polling is ticked, every 2 s (under
  // wine a reply takes the program about a second to show).
  SendMessageTimeoutW(interval, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"2"), SMTO_ABORTIFHUNG,
                      5000, nullptr);
  click(pollingBox);
  ASSERT_TRUE(waitFor([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 42; }))
      << "no poll answered";
  const std::vector<std::wstring> before = rawValues(list);

  std::wstring unplug;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_UNPLUG", unplug));
  ASSERT_TRUE(waitFor([&] {
    return GetFileAttributesW(unplug.c_str()) == INVALID_FILE_ATTRIBUTES;
  })) << "the meter was not unplugged";
  // Unplugged for a while: the program finds the line gone and tries its path in vain.
  ASSERT_EQ(WaitForSingleObject(m_process.hProcess, 2500), WAIT_TIMEOUT) << "the program exited";
  EXPECT_EQ(textOf(connect), L"DisConnect");

  std::wstring replug;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_REPLUG", replug));
  // The meter plugged in now has other values: once they show, the program has opened its
  // path again by itself and a poll has been answered.
  EXPECT_TRUE(waitFor([&] { return rawValues(list) != before; }, 15000))
      << "not reopened, or polling stopped";
  EXPECT_EQ(SendMessageW(pollingBox, BM_GETCHECK, 0, 0), BST_CHECKED);

  PostMessageW(m_window, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(m_process.hProcess, 10000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace orven::test::win32
