// orven-m42.exe itself against the virtual meter, from the outside, as a user would drive it:
// run-end-to-end.sh puts the meter on the pseudo-terminal that COM1 is mapped to and starts
// this test, which starts the program, clicks "Connect" and "Read Data" in its window and reads
// the register list, unplugs the meter and plugs in another one at the same path while the
// program polls, and opens the trend window from the list's menu and reads its curves off the
// screen. Without the script's environment it is skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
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

  // The controls a polling test uses.
  struct PollingControls {
    HWND connect = nullptr;
    HWND pollingBox = nullptr;
    HWND list = nullptr;
  };
  // Connects COM1 and polls every `seconds` — typed into the interval box, so it raises its
  // text-changed event, then the box ticked — until a reply fills the list.
  void connectAndPoll(const wchar_t* seconds, PollingControls& controls) {
    controls.connect = findChild(m_window, L"Button", L"Connect");
    controls.pollingBox = findChild(m_window, L"Button", L"Every      seconds  ==>");
    HWND interval = findChild(m_window, L"Edit", L"3");
    controls.list = findChild(m_window, L"SysListView32");
    ASSERT_NE(controls.connect, nullptr);
    ASSERT_NE(controls.pollingBox, nullptr);
    ASSERT_NE(interval, nullptr);
    ASSERT_NE(controls.list, nullptr);
    click(controls.connect);
    ASSERT_TRUE(waitFor([&] { return textOf(controls.connect) == L"DisConnect"; }))
        << "COM1 did not open";
    SendMessageTimeoutW(interval, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(seconds),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
    click(controls.pollingBox);
    ASSERT_TRUE(waitFor([&] { return SendMessageW(controls.list, LVM_GETITEMCOUNT, 0, 0) == 42; }))
        << "no poll answered";
  }

  PROCESS_INFORMATION m_process{};
  HWND m_window = nullptr;
};

// A top-level window of `process` of class `className` that is shown, null for none.
HWND shownWindowOf(DWORD process, const wchar_t* className) {
  struct Search {
    DWORD process;
    const wchar_t* className;
    HWND found = nullptr;
  } search{process, className};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (owner == s.process && std::wstring(name) == s.className && IsWindowVisible(hwnd)) {
          s.found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The client area of `hwnd` as the screen shows it, one 0x00RRGGBB value per pixel, row by row.
std::vector<std::uint32_t> screenPixels(HWND hwnd, SIZE& size) {
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  size = {client.right, client.bottom};
  std::vector<std::uint32_t> pixels;
  if (size.cx <= 0 || size.cy <= 0) {
    return pixels;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = -size.cy;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, size.cx, size.cy, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    const auto* data = static_cast<const std::uint32_t*>(bits);
    pixels.assign(data, data + static_cast<std::size_t>(size.cx) * size.cy);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The longest horizontal run of pixels of `rgb` (0x00RRGGBB) in `pixels`: a curve across the
// time axis makes long ones, the glyphs of a text in that colour only short ones.
int longestRun(const std::vector<std::uint32_t>& pixels, SIZE size, std::uint32_t rgb) {
  int longest = 0;
  for (int y = 0; y < size.cy; ++y) {
    int run = 0;
    for (int x = 0; x < size.cx; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * size.cx + x] & 0x00FFFFFF;
      run = p == rgb ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

// Real input: a click of the right mouse button at a point of the screen.
void rightClickAt(POINT at) {
  SetCursorPos(at.x, at.y);
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

void pressKey(WORD key) {
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = inputs[1].ki.wVk = key;
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}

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
  // Every 2 s: under wine a reply takes the program about a second to show.
  PollingControls controls;
  ASSERT_NO_FATAL_FAILURE(connectAndPoll(L"2", controls));
  HWND connect = controls.connect;
  HWND pollingBox = controls.pollingBox;
  HWND list = controls.list;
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

// The list's menu opens on a right click and "Trend…" (its mnemonic T) opens the trend window,
// which fills from the polls: each of the four curves shows as a line across the time axis.
TEST_F(Program, TheTrendWindowOpensFromTheListsMenuAndDrawsTheCurves) {
  PollingControls controls;
  ASSERT_NO_FATAL_FAILURE(connectAndPoll(L"1", controls));
  HWND list = controls.list;

  RECT listRect{};
  GetWindowRect(list, &listRect);
  rightClickAt({(listRect.left + listRect.right) / 2, listRect.top + 40});
  HWND menu = nullptr;
  ASSERT_TRUE(waitFor([&] {
    menu = FindWindowW(L"#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu);
  })) << "no menu";
  pressKey('T');
  HWND trend = nullptr;
  ASSERT_TRUE(waitFor([&] {
    trend = shownWindowOf(m_process.dwProcessId, L"OrvenM42Plot");
    return trend != nullptr;
  })) << "no trend window";
  EXPECT_EQ(textOf(trend).rfind(L"Trend", 0), 0u) << narrow(textOf(trend));
  EXPECT_EQ(GetWindow(trend, GW_OWNER), m_window);

  // Voltage, current, power and temperature, as 0x00RRGGBB.
  constexpr std::array<std::uint32_t, 4> kCurves{0x1F77B4, 0xD62728, 0x2CA02C, 0xFF7F0E};
  constexpr int kLine = 20;
  std::array<int, 4> runs{};
  const bool drawn = waitFor(
      [&] {
        SIZE size{};
        const std::vector<std::uint32_t> pixels = screenPixels(trend, size);
        for (std::size_t q = 0; q < kCurves.size(); ++q) {
          runs[q] = pixels.empty() ? 0 : longestRun(pixels, size, kCurves[q]);
        }
        return std::all_of(runs.begin(), runs.end(), [](int run) { return run >= kLine; });
      },
      30000);
  EXPECT_TRUE(drawn) << "longest runs: " << runs[0] << " " << runs[1] << " " << runs[2] << " "
                     << runs[3];

  PostMessageW(m_window, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(m_process.hProcess, 10000), WAIT_OBJECT_0);
}

// "Traffic…" (its mnemonic A) opens the traffic window: the polls' frames as rows, requests in
// their colour; Pause holds the picture while the polls go on, and a second click lets it move.
TEST_F(Program, TheTrafficWindowListsTheFramesAndPauseHoldsIt) {
  PollingControls controls;
  ASSERT_NO_FATAL_FAILURE(connectAndPoll(L"0.5", controls));
  RECT listRect{};
  GetWindowRect(controls.list, &listRect);
  rightClickAt({(listRect.left + listRect.right) / 2, listRect.top + 40});
  ASSERT_TRUE(waitFor([&] {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu);
  })) << "no menu";
  pressKey('A');
  HWND traffic = nullptr;
  ASSERT_TRUE(waitFor([&] {
    traffic = shownWindowOf(m_process.dwProcessId, L"OrvenM42Plot");
    return traffic != nullptr;
  })) << "no traffic window";
  EXPECT_EQ(textOf(traffic).rfind(L"Traffic", 0), 0u) << narrow(textOf(traffic));

  // The requests' text colour, 0x0040A0, on several rows.
  const auto rowsOf = [](const std::vector<std::uint32_t>& pixels, SIZE size, std::uint32_t rgb) {
    int rows = 0;
    for (int y = 0; y < size.cy; ++y) {
      for (int x = 0; x < size.cx; ++x) {
        if ((pixels[static_cast<std::size_t>(y) * size.cx + x] & 0x00FFFFFF) == rgb) {
          ++rows;
          break;
        }
      }
    }
    return rows;
  };
  SIZE size{};
  ASSERT_TRUE(waitFor(
      [&] {
        const std::vector<std::uint32_t> pixels = screenPixels(traffic, size);
        return !pixels.empty() && rowsOf(pixels, size, 0x0040A0) >= 20;
      },
      30000))
      << "no rows of requests";

  // Pause is the first button on top.
  PostMessageW(traffic, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(14, 14));
  Sleep(500);
  const std::vector<std::uint32_t> held = screenPixels(traffic, size);
  Sleep(1500);  // three polls
  EXPECT_TRUE(screenPixels(traffic, size) == held) << "the paused list moved";
  PostMessageW(traffic, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(14, 14));
  EXPECT_TRUE(waitFor([&] { return screenPixels(traffic, size) != held; })) << "it stays still";

  PostMessageW(m_window, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(m_process.hProcess, 10000), WAIT_OBJECT_0);
}

// COM1 mapped to the RFC 2217 port of the ser2net that run-end-to-end.sh starts in front of the
// same meter: the program polls over the network, and a restart of ser2net (with another meter
// plugged in meanwhile, so that its values tell a reply after the restart) is reconnected
// without a click.
class NetworkProgram : public Program {
 protected:
  void SetUp() override {
    m_url = widen(environment("ORVEN_TEST_RFC2217"));
    if (m_url.empty()) {
      GTEST_SKIP() << "needs the ser2net of run-end-to-end.sh";
    }
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPorts, L"COM1", REG_SZ, m_url.c_str(),
                              static_cast<DWORD>((m_url.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    Program::SetUp();
  }
  void TearDown() override {
    Program::TearDown();
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPorts, L"COM1");
  }

  static constexpr const wchar_t* kPorts = L"Software\\ORVEN_G7\\Ports";
  std::wstring m_url;
};

TEST_F(NetworkProgram, AServerRestartedIsReconnectedAndPollingGoesOn) {
  PollingControls controls;
  ASSERT_NO_FATAL_FAILURE(connectAndPoll(L"2", controls));
  const std::vector<std::wstring> before = rawValues(controls.list);

  std::wstring stop;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_STOP_SERVER", stop));
  ASSERT_TRUE(waitFor([&] { return GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES; }))
      << "ser2net was not stopped";
  std::wstring unplug;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_UNPLUG", unplug));
  ASSERT_TRUE(waitFor([&] {
    return GetFileAttributesW(unplug.c_str()) == INVALID_FILE_ATTRIBUTES;
  })) << "the meter was not unplugged";
  std::wstring replug;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_REPLUG", replug));
  // Down for a while: the program finds the connection gone and tries the URL in vain. The new
  // meter is there, but only through ser2net: its values must not show yet.
  ASSERT_EQ(WaitForSingleObject(m_process.hProcess, 5000), WAIT_TIMEOUT) << "the program exited";
  EXPECT_EQ(textOf(controls.connect), L"DisConnect");
  EXPECT_EQ(rawValues(controls.list), before) << "a reply came past the stopped server";

  std::wstring start;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_START_SERVER", start));
  EXPECT_TRUE(waitFor([&] { return rawValues(controls.list) != before; }, 15000))
      << "not reconnected, or polling stopped";
  EXPECT_EQ(SendMessageW(controls.pollingBox, BM_GETCHECK, 0, 0), BST_CHECKED);

  PostMessageW(m_window, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(m_process.hProcess, 10000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace orven::test::win32
