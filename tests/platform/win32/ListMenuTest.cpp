// What the register list's menu needs of the Win32 window: "Copy" from the menu puts the rows
// on the clipboard, as plain text with CR LF line ends; the save dialog, owned by the window,
// asks before replacing a file only when told to, and holds the events while it is open; the
// warning box returns at once and the window's events go on while it is shown.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "Win32TestSupport.h"
#include "app/MainWindowLayout.h"
#include "app/RegisterListMenu.h"
#include "platform/WallClock.h"
#include "platform/win32/Text.h"
#include "platform/win32/TickClock.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Window.h"
#include "platform/win32/Win32WindowSystem.h"

namespace orven::test::win32 {
namespace {

namespace layout = app::layout;
using platform::win32::Win32Window;

std::optional<std::wstring> clipboardText() {
  std::optional<std::wstring> text;
  if (!OpenClipboard(nullptr)) {
    return text;
  }
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void emptyClipboard() {
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
}

class WindowForTheMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initCommonControls(); }

  void SetUp() override {
    m_window.reset(static_cast<Win32Window*>(m_system.createWindow(layout::kWindow).release()));
    m_window->show();
    SetForegroundWindow(m_window->handle());
    pumpPending(m_system);
  }

  HWND main() const { return m_window->handle(); }

  platform::win32::Win32WindowSystem m_system{GetModuleHandleW(nullptr)};
  std::unique_ptr<Win32Window> m_window;
};

// The register list with three rows and the core's menu on it.
class CopyFromTheMenu : public WindowForTheMenu {
 protected:
  void SetUp() override {
    WindowForTheMenu::SetUp();
    m_list = &m_window->addReportList(layout::kRegisterList);
    m_menu.emplace(*m_window, *m_list, layout::kListColumns, m_wallClock, m_files, m_clock,
                   nullptr);
    const std::vector<std::vector<std::string_view>> rows = {
        {"2300", "0000H", "Address", "230.0 V", "Voltage"},
        {"15", "0001H", "Baud", "9600", "Speed"},
        {"7", "0002H", "Unit", "\u2103", "Temperature unit"}};
    for (const auto& cells : rows) {
      m_list->setRow(m_list->rowCount(), cells);
    }
    emptyClipboard();
    SetFocus(list());
    pumpPending(m_system);
  }
  HWND list() const { return m_window->controlHandle(layout::kRegisterList.name); }
  // Chooses "Copy" by its mnemonic once the menu is open; the menu's item texts.
  std::vector<std::wstring> copyWhenOpen() {
    std::vector<std::wstring> items;
    WhileModal inMenu([&items] {
      if (openMenu() == nullptr) {
        return false;
      }
      items = openMenuItems();
      pressKey('C');
      return true;
    });
    pumpUntil(m_system, [&] { return inMenu.done() && !openMenu() && clipboardText(); });
    return items;
  }
  std::wstring expected(std::optional<int> row) const {
    return platform::win32::crLfLineEnds(
        wide(app::tabSeparatedRows(*m_list, layout::kListColumns, row)));
  }

  platform::SystemWallClock m_wallClock;
  platform::win32::Win32Files m_files;
  platform::win32::TickClock m_clock;
  platform::ReportList* m_list = nullptr;
  std::optional<app::RegisterListMenu> m_menu;
};

TEST_F(CopyFromTheMenu, ARightClickedRowGoesOnTheClipboard) {
  RECT row{};
  row.left = LVIR_LABEL;
  SendMessageW(list(), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  clickAt(list(), {(row.left + row.right) / 2, (row.top + row.bottom) / 2}, true);
  const std::vector<std::wstring> items = copyWhenOpen();
  ASSERT_FALSE(items.empty());
  // The menu's key beside Copy, after a tab as Windows menus take it.
  EXPECT_EQ(items.front(), L"&Copy\tCtrl+C");
  const std::optional<std::wstring> text = clipboardText();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, expected(1));
  EXPECT_EQ(text->find(L"15\t0001H\tBaud\t9600\tSpeed\r\n"), text->find(L'\n') + 1);
}

TEST_F(CopyFromTheMenu, WithNoRowSelectedShiftF10CopiesEveryRow) {
  pressKeys({VK_SHIFT, VK_F10});
  copyWhenOpen();
  const std::optional<std::wstring> text = clipboardText();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, expected(std::nullopt));
  EXPECT_NE(text->find(L"\u2103"), std::wstring::npos);
}

TEST_F(WindowForTheMenu, ClipboardTakesUnicodeTextWithCrLfLineEnds) {
  emptyClipboard();
  m_window->setClipboardText("Value\tUnit\n230.0\t\u2103\r\n");
  EXPECT_EQ(clipboardText(), std::optional<std::wstring>(L"Value\tUnit\r\n230.0\t\u2103\r\n"));
}

struct SaveCase {
  const char* name;
  platform::Window::SaveMode mode;
  bool exists;
  bool asksToReplace;
};

class SaveDialog : public WindowForTheMenu, public ::testing::WithParamInterface<SaveCase> {
 protected:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }
  std::filesystem::path m_path = std::filesystem::temp_directory_path() / "orven-save-test.csv";
};

// The dialog's file name box: a combo box in the explorer-style dialog, an edit box in others.
HWND fileNameBox(HWND dialog) {
  for (int id : {0x47c /* cmb13 */, 0x480 /* edt1 */}) {
    if (HWND box = GetDlgItem(dialog, id)) {
      return box;
    }
  }
  return nullptr;
}

// A shown dialog box of this thread other than `besides`, null for none.
HWND otherDialog(HWND besides) {
  std::pair<HWND, HWND> search{besides, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto& [skip, found] = *reinterpret_cast<std::pair<HWND, HWND>*>(param);
        wchar_t name[16] = {};
        GetClassNameW(hwnd, name, 16);
        if (hwnd != skip && std::wstring_view(name) == L"#32770" && IsWindowVisible(hwnd)) {
          found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.second;
}

// The name is typed into the dialog and confirmed; an existing file is replaced only after the
// dialog has asked (SaveMode::Replace), and the answer "Yes" is given. Meanwhile the ticks of
// the window's timer wait.
TEST_P(SaveDialog, ReturnsTheChosenNameAndAsksBeforeReplacingOnlyWhenTold) {
  const SaveCase& c = GetParam();
  if (c.exists) {
    std::ofstream(m_path) << "kept\n";
  }
  platform::Timer& timer = m_window->addTimer(layout::kPollTimer);
  int ticks = 0;
  timer.onTick([&ticks] { ++ticks; });
  timer.start(std::chrono::milliseconds(20));

  HWND dialog = nullptr;
  HWND owner = nullptr;
  bool asked = false;
  int steps = 0;
  WhileModal inDialog([&] {
    if (dialog == nullptr) {
      dialog = openDialog(L"Save as CSV");
      if (dialog != nullptr) {
        owner = GetWindow(dialog, GW_OWNER);
        SetWindowTextW(fileNameBox(dialog), m_path.wstring().c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      }
      return false;
    }
    ++steps;
    if (HWND question = otherDialog(dialog)) {
      asked = true;
      PostMessageW(question, WM_COMMAND, IDYES, 0);
    }
    return false;
  });
  const std::optional<std::string> chosen =
      m_window->askSaveFileName("Save as CSV", "reading.csv", c.mode);
  EXPECT_FALSE(inDialog.timedOut());
  EXPECT_EQ(owner, main());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(std::filesystem::path(wide(*chosen)), m_path);
  EXPECT_EQ(asked, c.asksToReplace);
  EXPECT_EQ(ticks, 0) << "after " << steps << " steps in the dialog";
  EXPECT_TRUE(pumpUntil(m_system, [&] { return ticks > 0; }));
}

TEST_F(SaveDialog, CancelledReturnsNone) {
  WhileModal inDialog([] {
    HWND dialog = openDialog(L"Log to CSV");
    if (dialog != nullptr) {
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    return dialog != nullptr;
  });
  EXPECT_EQ(m_window->askSaveFileName("Log to CSV", "log.csv", platform::Window::SaveMode::Append),
            std::nullopt);
  EXPECT_TRUE(inDialog.done());
}

INSTANTIATE_TEST_SUITE_P(
    Win32, SaveDialog,
    ::testing::Values(
        SaveCase{"ReplaceANewFile", platform::Window::SaveMode::Replace, false, false},
        SaveCase{"ReplaceAnExistingFile", platform::Window::SaveMode::Replace, true, true},
        SaveCase{"AppendToAnExistingFile", platform::Window::SaveMode::Append, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The box is started from the message loop; while it is open the window's timer goes on ticking.
TEST_F(WindowForTheMenu, AWarningReturnsAtOnceAndTheWindowsEventsGoOn) {
  platform::Timer& timer = m_window->addTimer(layout::kPollTimer);
  int ticks = 0;
  timer.onTick([&ticks] { ++ticks; });
  timer.start(std::chrono::milliseconds(20));

  m_window->showWarning("Log stopped", "Could not write C:\\log.csv: the disk is full");
  EXPECT_EQ(openDialog(L"Log stopped"), nullptr);
  HWND box = nullptr;
  HWND owner = nullptr;
  std::wstring texts;
  int ticksWhenShown = -1;
  WhileModal whileShown([&] {
    if (box == nullptr) {
      box = openDialog(L"Log stopped");
      if (box != nullptr) {
        owner = GetWindow(box, GW_OWNER);
        ticksWhenShown = ticks;
        EnumChildWindows(
            box,
            [](HWND child, LPARAM all) -> BOOL {
              *reinterpret_cast<std::wstring*>(all) += windowText(child) + L"|";
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&texts));
      }
      return false;
    }
    if (ticks >= ticksWhenShown + 3) {
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return true;
    }
    return false;
  });
  EXPECT_TRUE(pumpUntil(m_system, [&] { return whileShown.done() && !IsWindow(box); }));
  EXPECT_EQ(owner, main());
  EXPECT_NE(texts.find(L"Could not write C:\\log.csv: the disk is full|"), std::wstring::npos)
      << platform::win32::narrow(texts);
  EXPECT_GE(ticks, ticksWhenShown + 3);
}

// The question before a settings file is written: its buttons read "Write" and "Cancel", only
// "Write" says yes, and the window's timer waits while it is open.
TEST_F(WindowForTheMenu, AConfirmationSaysYesOnlyThroughItsWriteButton) {
  platform::Timer& timer = m_window->addTimer(layout::kPollTimer);
  int ticks = 0;
  timer.onTick([&ticks] { ++ticks; });
  timer.start(std::chrono::milliseconds(20));
  for (const int answer : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(answer);
    std::wstring write;
    std::wstring cancel;
    HWND owner = nullptr;
    WhileModal inBox([&] {
      HWND box = openDialog(L"Load meter settings");
      if (box == nullptr) {
        return false;
      }
      owner = GetWindow(box, GW_OWNER);
      write = windowText(GetDlgItem(box, IDOK));
      cancel = windowText(GetDlgItem(box, IDCANCEL));
      PostMessageW(box, WM_COMMAND, answer, 0);
      return true;
    });
    const int ticksBefore = ticks;
    EXPECT_EQ(m_window->askConfirmation("Load meter settings",
                                        "0x0018  75mV75.0A \u2192 75mV100.0A", "Write"),
              answer == IDOK);
    EXPECT_TRUE(inBox.done());
    EXPECT_EQ(owner, main());
    EXPECT_EQ(write, L"Write");
    EXPECT_EQ(cancel, L"Cancel");
    EXPECT_EQ(ticks, ticksBefore);
  }
}

}  // namespace
}  // namespace orven::test::win32
