// The program's main window on Win32, built by the core from its control table: every control
// with its window class, place, visibility and initial state; the frame; Esc; Tab.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "Win32TestSupport.h"
#include "app/MainWindow.h"
#include "app/MainWindowLayout.h"
#include "fake/FakeStores.h"
#include "platform/win32/TickClock.h"
#include "platform/win32/Win32CodePage936.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32SerialDevice.h"
#include "platform/win32/Win32Timer.h"
#include "platform/win32/Win32Window.h"
#include "platform/win32/Win32WindowSystem.h"

namespace orven::test::win32 {
namespace {

// Builds the program's real main window afresh for each test and compares what its window handles
// report with the layout tables. The fixture wires the Win32 services and a fake settings store
// into one platform object, shows the window and drains the message queue before a test body runs.
// Tests then look controls up by table name and query them with window messages, read their
// pixels, or send key input and pump messages until it takes effect. The pixel helpers copy a
// device context into memory and search it for separately drawn text, so those tests compare
// rendered glyphs and not just window text.
std::string narrowForTrace(const wchar_t* text) {
  return platform::win32::narrow(text);
}

using app::layout::kControls;
using platform::ControlKind;
using platform::ControlLayout;
using platform::HAlign;

// The fixture holds everything the main window depends on, so each test starts from its own window
// and an empty settings store. Tests share no state, except that keyboard input goes through the
// one desktop.
class ProgramWindow : public ::testing::Test {
 protected:
  // Runs once, before the first window is built: the list view's class must be registered by then
  // or that control can't be created.
  static void SetUpTestSuite() { initCommonControls(); }

  void SetUp() override {
    m_window = std::make_unique<app::MainWindow>(m_platform);
    m_window->show();
    // Handles what creation and showing left in the queue, so the tests see a settled window.
    pumpPending(m_system);
  }

  // The cast is to a reference, so a window of another type throws std::bad_cast instead of
  // yielding a null handle.
  HWND main() { return dynamic_cast<platform::win32::Win32Window&>(m_window->window()).handle(); }
  HWND control(std::string_view name) {
    return dynamic_cast<platform::win32::Win32Window&>(m_window->window()).controlHandle(name);
  }
  // The table name of the control that has the keyboard focus; "" for none of them.
  std::string focused() {
    // Compares handles, not names: focus on the main window itself matches no control and gives
    // "".
    HWND focus = GetFocus();
    for (const ControlLayout* spec : windowedControls()) {
      if (control(spec->name) == focus) {
        return std::string(spec->name);
      }
    }
    return "";
  }
  // Presses Tab (Shift+Tab) and waits for the focus to move; the name of where it went.
  std::string tab(bool shift = false) {
    // Taken before the key is sent; the wait below ends when the focus differs from this.
    HWND before = GetFocus();
    pressKey(VK_TAB, shift);
    // SendInput only queues the key, so the focus moves once messages are pumped. If it stays put,
    // the wait gives up after two seconds and the unchanged name fails the caller's comparison.
    pumpUntil(
        m_system, [&] { return GetFocus() != before; }, 2s);
    // Lets messages that follow the focus change be handled before the next key or query.
    pumpPending(m_system);
    return focused();
  }
  // The controls that are windows, in table order.
  static std::vector<const ControlLayout*> windowedControls() {
    // Timers and serial ports have table entries but no window, so they are left out. copy_if
    // keeps the order, which the stacking and Tab tests rely on.
    std::vector<const ControlLayout*> result;
    std::copy_if(kControls.begin(), kControls.end(), std::back_inserter(result),
                 [](const ControlLayout* spec) {
                   return spec->kind != ControlKind::Timer && spec->kind != ControlKind::SerialPort;
                 });
    return result;
  }

  // Order matters from here to m_window: members are built top to bottom, m_timers needs
  // m_system's gate, and m_platform is built from the eight before it. Destruction runs in
  // reverse, so the main window goes first, while its services still exist.
  platform::win32::Win32WindowSystem m_system{GetModuleHandleW(nullptr)};
  fake::FakeSettingsStore m_settings;
  platform::win32::TickClock m_clock;
  platform::win32::Win32PortNames m_ports;
  platform::win32::Win32TimerFactory m_timers{m_system.gate()};
  platform::win32::Win32CodePage936Encoder m_codePage936;
  platform::SystemWallClock m_wallClock;
  platform::win32::Win32Files m_files;
  app::Platform m_platform{m_system, m_settings,    m_clock,     m_ports,
                           m_timers, m_codePage936, m_wallClock, m_files};
  // Empty until SetUp; main() and control() may be called only after that.
  std::unique_ptr<app::MainWindow> m_window;
};

// Maps a control kind to the window class name that GetClassNameW should report. Push buttons and
// check boxes share "Button" and are told apart by their style bits in a later test.
std::wstring expectedClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
      return L"Button";
    case ControlKind::EditBox:
      return L"Edit";
    case ControlKind::DropDownList:
      return L"ComboBox";
    case ControlKind::Label:
      return L"Static";
    case ControlKind::Shape:
      return L"OrvenM42Shape";
    case ControlKind::ReportList:
      return L"SysListView32";
    default:
      // No window has an empty class name, so a kind without a case here fails the comparison.
      return L"";
  }
}

TEST_F(ProgramWindow, EveryControlOfTheTableHasItsClassPlaceAndVisibility) {
  for (const ControlLayout* spec : windowedControls()) {
    SCOPED_TRACE(std::string(spec->name));
    HWND hwnd = control(spec->name);
    // Stops the test here, since the queries below mean nothing on a null handle.
    ASSERT_NE(hwnd, nullptr);
    // placement() measures against the direct parent, so this also establishes that the geometry
    // below is in the main window's client coordinates.
    EXPECT_EQ(GetParent(hwnd), main());
    EXPECT_EQ(className(hwnd), expectedClass(spec->kind));
    // A drop-down list's geometry is that of the closed box.
    EXPECT_EQ(placement(hwnd), spec->geometry);
    // IsWindowVisible also requires visible ancestors, so this holds only because SetUp has shown
    // the main window. Comparing with FALSE turns the BOOL into a bool.
    EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, spec->shown);
    EXPECT_TRUE(IsWindowEnabled(hwnd));
  }
}

TEST_F(ProgramWindow, ControlsListedEarlierLieAbove) {
  std::vector<HWND> stacking;
  // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it, so the handles are
  // collected from top to bottom.
  for (HWND child = GetWindow(main(), GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    stacking.push_back(child);
  }
  std::vector<HWND> table;
  for (const ControlLayout* spec : windowedControls()) {
    table.push_back(control(spec->name));
  }
  // Equality covers count as well as order: a child window that isn't in the table would fail it
  // too.
  EXPECT_EQ(stacking, table);
  // Where it matters: the interval box lies on the gap in the check box's caption.
  EXPECT_LT(std::find(stacking.begin(), stacking.end(), control("隔几秒")),
            std::find(stacking.begin(), stacking.end(), control("自动读取选择框")));
}

TEST_F(ProgramWindow, FrameIsFixedWithoutMaximiseBoxAndCentred) {
  const platform::WindowLayout& spec = app::layout::kWindow;
  EXPECT_EQ(windowText(main()), wide(spec.caption));
  const LONG_PTR frame = style(main());
  EXPECT_NE(frame & WS_CAPTION, 0);
  EXPECT_NE(frame & WS_SYSMENU, 0);
  EXPECT_NE(frame & WS_MINIMIZEBOX, 0);
  EXPECT_EQ(frame & WS_MAXIMIZEBOX, 0);
  EXPECT_EQ(frame & WS_THICKFRAME, 0);
  EXPECT_NE(GetWindowLongPtrW(main(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

  RECT outer;
  GetWindowRect(main(), &outer);
  RECT client;
  GetClientRect(main(), &client);
  // The frame needed around the client size, with no menu. AdjustWindowRectEx moves left and top
  // below zero, so the width is right minus left, not right alone.
  RECT needed{0, 0, spec.client.width, spec.client.height};
  AdjustWindowRectEx(&needed, static_cast<DWORD>(frame), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(main(), GWL_EXSTYLE)));
  // 775 x 614, unless this system's frame and caption need more for the client area.
  EXPECT_EQ(outer.right - outer.left, std::max<LONG>(spec.outer.width, needed.right - needed.left));
  EXPECT_EQ(outer.bottom - outer.top,
            std::max<LONG>(spec.outer.height, needed.bottom - needed.top));
  // At least, not exactly: when the outer size of the layout is the larger one, the client area
  // gets the surplus.
  EXPECT_GE(client.right, spec.client.width);
  EXPECT_GE(client.bottom, spec.client.height);
  // Centring uses the layout's outer size even if the window had to grow. On a 1920 x 1080 screen,
  // 775 x 614 gives left (1920 - 775) / 2 = 572 and top (1080 - 614) / 2 = 233.
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - spec.outer.width) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - spec.outer.height) / 2);
}

TEST_F(ProgramWindow, ButtonsAndCheckBoxStartAsTheTableSays) {
  for (const ControlLayout* spec : windowedControls()) {
    SCOPED_TRACE(std::string(spec->name));
    HWND hwnd = control(spec->name);
    if (spec->kind == ControlKind::PushButton) {
      // Owner-drawn for the flat theme; so none can be the default button either.
      EXPECT_EQ(style(hwnd) & BS_TYPEMASK, BS_OWNERDRAW);
      EXPECT_EQ(windowText(hwnd), wide(spec->text));
    } else if (spec->kind == ControlKind::CheckBox) {
      // The automatic type toggles its own check mark when clicked.
      EXPECT_EQ(style(hwnd) & BS_TYPEMASK, BS_AUTOCHECKBOX);
      EXPECT_EQ(SendMessageW(hwnd, BM_GETCHECK, 0, 0), BST_UNCHECKED);
      EXPECT_EQ(windowText(hwnd), wide(spec->text));
    }
  }
}

TEST_F(ProgramWindow, EditBoxesStartAsTheTableSays) {
  for (const ControlLayout* spec : windowedControls()) {
    if (spec->kind != ControlKind::EditBox) {
      continue;
    }
    SCOPED_TRACE(std::string(spec->name));
    HWND hwnd = control(spec->name);
    const LONG_PTR s = style(hwnd);
    // Each of these compares both ways: the style bit must be set when the table asks for it and
    // clear when it doesn't.
    EXPECT_EQ((s & ES_PASSWORD) != 0, spec->editStyle == platform::EditStyle::Password);
    EXPECT_EQ((s & ES_MULTILINE) != 0, spec->editStyle == platform::EditStyle::MultiLine);
    EXPECT_EQ((s & ES_CENTER) != 0, spec->align == HAlign::Centre);
    EXPECT_EQ(s & (WS_HSCROLL | WS_VSCROLL), 0);
    EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    if (spec->editStyle == platform::EditStyle::Password) {
      EXPECT_EQ(SendMessageW(hwnd, EM_GETPASSWORDCHAR, 0, 0), L'*');
      EXPECT_EQ(windowText(hwnd), L"0000");  // the default access code; the store is empty
    } else if (spec->editStyle == platform::EditStyle::SingleLine) {
      EXPECT_EQ(windowText(hwnd), wide(spec->text));
    }
  }
}

TEST_F(ProgramWindow, DropDownListsHoldTheirItemsAndSelection) {
  for (const ControlLayout* spec : windowedControls()) {
    if (spec->kind != ControlKind::DropDownList) {
      continue;
    }
    SCOPED_TRACE(std::string(spec->name));
    HWND hwnd = control(spec->name);
    // The combo box types are the values 1 to 3 in the two low bits. CBS_DROPDOWNLIST is 3, so
    // testing a single bit would also accept another type.
    EXPECT_EQ(style(hwnd) & 0x3, CBS_DROPDOWNLIST);
    // Must hold before the loop, which asks for each item by index.
    ASSERT_EQ(SendMessageW(hwnd, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(spec->items.size()));
    for (std::size_t i = 0; i < spec->items.size(); ++i) {
      // CB_GETLBTEXT takes no buffer length, so an item's text must stay below 32 characters to
      // leave room for the terminator.
      wchar_t text[32] = {};
      SendMessageW(hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      EXPECT_EQ(text, wide(spec->items[i].text));
    }
    // The empty settings store restores index 0 for both remembered lists.
    EXPECT_EQ(SendMessageW(hwnd, CB_GETCURSEL, 0, 0), spec->selectedIndex);
  }
  // For a drop-down list the window text is that of the selected item.
  EXPECT_EQ(windowText(control("波特率")), L"9600");
}

TEST_F(ProgramWindow, LabelsShowTheirTextInTheirFont) {
  HWND id = control("标签2");
  EXPECT_EQ(windowText(id), L"ID:");
  // The alignment is a value under SS_TYPEMASK, while SS_CENTERIMAGE is a separate flag outside
  // it.
  EXPECT_EQ(style(id) & SS_TYPEMASK, SS_CENTER);
  EXPECT_NE(style(id) & SS_CENTERIMAGE, 0);  // centred vertically as well
  // Compares the handle itself: the label must use the stock font, not a lookalike created from
  // the same description.
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(id, WM_GETFONT, 0, 0)),
            GetStockObject(DEFAULT_GUI_FONT));

  HWND com = control("标签7");
  EXPECT_EQ(windowText(com), L"COM:");
  EXPECT_EQ(style(com) & SS_TYPEMASK, SS_LEFT);
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(com, WM_GETFONT, 0, 0)), sizeof(font), &font);
  // This label has a font of its own, so its properties are read instead of its handle: bold or
  // heavier, with the face of the stock GUI font.
  EXPECT_GE(font.lfWeight, FW_BOLD);
  // lfHeight is negative for a character height and positive for a cell height; either form of 16
  // is accepted.
  EXPECT_EQ(std::abs(font.lfHeight), 16);
  LOGFONTW gui{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui);
  EXPECT_STREQ(font.lfFaceName, gui.lfFaceName);
}

TEST_F(ProgramWindow, RegisterListHasItsColumnsAndNoRows) {
  HWND list = control("超级列表框1");
  const LONG_PTR s = style(list);
  // The view mode is a value under LVS_TYPEMASK, so it is compared whole; the edit, selection and
  // border bits below are separate flags.
  EXPECT_EQ(s & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_NE(s & LVS_EDITLABELS, 0);
  EXPECT_NE(s & LVS_SINGLESEL, 0);
  EXPECT_NE(s & WS_BORDER, 0);
  EXPECT_EQ(s & (LVS_SORTASCENDING | LVS_SORTDESCENDING | LVS_NOCOLUMNHEADER), 0);
  // Extended list view styles are kept apart from the window's extended style and are read by
  // message, not with GetWindowLongPtrW.
  const auto extended = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_NE(extended & LVS_EX_FULLROWSELECT, 0);
  EXPECT_NE(extended & LVS_EX_GRIDLINES, 0);
  EXPECT_NE(extended & LVS_EX_HEADERDRAGDROP, 0);
  EXPECT_EQ(extended & (LVS_EX_CHECKBOXES | LVS_EX_SUBITEMIMAGES), 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);

  const auto& columns = app::layout::kListColumns;
  // The list view has no message for its column count, so the count comes from its header control.
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  ASSERT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(columns.size()));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(std::string(columns[i].title));
    wchar_t title[32] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    // The list copies the title into this buffer, and cchTextMax keeps it from writing past the
    // end.
    column.pszText = title;
    column.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::wstring(title), wide(columns[i].title));
    EXPECT_EQ(column.cx, columns[i].width);
    const int expected = columns[i].align == HAlign::Centre  ? LVCFMT_CENTER
                         : columns[i].align == HAlign::Right ? LVCFMT_RIGHT
                                                             : LVCFMT_LEFT;
    // The format can carry further flags, so only the justification bits are compared.
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, expected);
  }
}

TEST_F(ProgramWindow, IndicatorStartsBlackAndControlsAreFlat) {
  HWND indicator = control("外形框1");
  // pixelAt counts from the window's outer corner, so (10, 10) lies inside the shape, while (0, 0)
  // below is the corner of a control's frame.
  EXPECT_EQ(pixelAt(indicator, 10, 10), RGB(0, 0, 0));
  // The window-created handler switched the theme on: frames in its colour, the list as it is.
  const COLORREF frame = RGB(123, 158, 189);
  EXPECT_EQ(pixelAt(control("读取数据"), 0, 0), frame);
  EXPECT_EQ(pixelAt(control("隔几秒"), 0, 0), frame);
  EXPECT_EQ(pixelAt(control("波特率"), 0, 0), frame);
  EXPECT_NE(pixelAt(control("超级列表框1"), 0, 0), frame);
}

// A bitmap of 32-bit pixels, top row first.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> data;
  // Rows follow each other without padding: in a bitmap 200 wide, (4, 2) is element 2 * 200 + 4 =
  // 404. There is no bounds check, so callers keep x and y in range.
  std::uint32_t at(int x, int y) const { return data[static_cast<std::size_t>(y * width + x)]; }
};

// What `dc` shows in `rect` (the whole of it when `hwnd` is given: its client area).
Pixels grab(HDC dc, RECT rect) {
  Pixels pixels{rect.right - rect.left, rect.bottom - rect.top, {}};
  HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = pixels.width;
  // A negative height asks for the top row first, as Pixels stores it; a positive one would give
  // the picture upside down.
  info.bmiHeader.biHeight = -pixels.height;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel fills one uint32_t and rows need no alignment padding, so the bits can be
  // copied as one run.
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, pixels.width, pixels.height, dc, rect.left, rect.top, SRCCOPY);
  // GDI may batch its drawing, so the copy must be finished before the bits are read directly.
  GdiFlush();
  const auto* first = static_cast<const std::uint32_t*>(bits);
  // Copied out now, because the memory behind `bits` goes away with the bitmap.
  pixels.data.assign(first, first + pixels.width * pixels.height);
  // A bitmap can't be deleted properly while selected, so the old one goes back first, then the
  // bitmap and the context are freed.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return pixels;
}

// "seconds  ==>" drawn alone in the check box's font and colours, cut to its ink.
Pixels tailGlyphs(HWND box, const std::wstring& tail) {
  HDC screen = GetDC(box);
  HDC memory = CreateCompatibleDC(screen);
  // Made compatible with the screen, not with `memory`: a new memory context holds a one-pixel
  // monochrome bitmap, and the result would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 40);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  HGDIOBJ oldFont =
      SelectObject(memory, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
  RECT all{0, 0, 200, 40};
  // Same background and text colours as the check box, since findGlyphs needs equal pixels, not
  // just equal shapes.
  FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, GetSysColor(COLOR_BTNTEXT));
  // The margin of 4 keeps the ink off the corner pixel, which is taken as the background colour
  // below.
  RECT at{4, 4, 200, 40};
  DrawTextW(memory, tail.c_str(), static_cast<int>(tail.size()), &at, DT_SINGLELINE | DT_NOPREFIX);
  const Pixels drawn = grab(memory, all);
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(box, screen);
  const std::uint32_t background = drawn.at(0, 0);
  // Starts inside out, so the first ink pixel sets all four edges. With no ink at all the width
  // becomes -1 - 200 + 1 = -200, the copy loops don't run, and the caller's check for a positive
  // width fails.
  int left = drawn.width, top = drawn.height, right = -1, bottom = -1;
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      if (drawn.at(x, y) != background) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  Pixels ink{right - left + 1, bottom - top + 1, {}};
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      ink.data.push_back(drawn.at(x, y));
    }
  }
  return ink;
}

// The x (in `shown`) where `glyphs` appear whole with their left edge in [from, to), any row.
std::optional<int> findGlyphs(const Pixels& shown, const Pixels& glyphs, int from, int to) {
  for (int top = 0; top + glyphs.height <= shown.height; ++top) {
    for (int left = from; left < to && left + glyphs.width <= shown.width; ++left) {
      bool same = true;
      for (int y = 0; y < glyphs.height && same; ++y) {
        for (int x = 0; x < glyphs.width && same; ++x) {
          same = shown.at(left + x, top + y) == glyphs.at(x, y);
        }
      }
      if (same) {
        return left;
      }
    }
  }
  return std::nullopt;
}

// The interval box lies on the blanks of "Every      seconds  ==>": the words after it show
// whole, starting right of the box, before "Read Data".
TEST_F(ProgramWindow, CheckBoxWordsAfterTheIntervalBoxShowWhole) {
  HWND box = control("自动读取选择框");
  const platform::Geometry checkBox = placement(box);
  const platform::Geometry interval = placement(control("隔几秒"));
  // Both placements are relative to the main window. For example, a check box at x 100 and an
  // interval box at x 150, 30 wide, give 150 + 30 - 100 = 80.
  const int coverRight = interval.x + interval.width - checkBox.x;  // in the box's coordinates
  const int buttonLeft = placement(control("读取数据")).x - checkBox.x;
  // Otherwise the search range [coverRight, buttonLeft) would be empty and the search below could
  // not succeed.
  ASSERT_GT(buttonLeft, coverRight);
  // Paints the window and its children at once, so the pixels read next are current.
  RedrawWindow(main(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT client;
  GetClientRect(box, &client);
  HDC dc = GetDC(box);
  const Pixels shown = grab(dc, client);
  ReleaseDC(box, dc);
  const Pixels glyphs = tailGlyphs(box, L"seconds  ==>");
  ASSERT_GT(glyphs.width, 0);
  const std::optional<int> left = findGlyphs(shown, glyphs, coverRight, buttonLeft);
  ASSERT_TRUE(left.has_value()) << "\"seconds  ==>\" is covered or clipped";
  // The search limits only where the words start; this checks that they also end before the
  // button.
  EXPECT_LE(*left + glyphs.width, buttonLeft);
  EXPECT_EQ(windowText(box), wide(app::layout::kPollingBox.text));
}

// Within its place and size of the layout, the interval box shows each of these texts whole:
// as wide in ink as the text drawn alone in the font the box shows it in, and inside the frame.
TEST_F(ProgramWindow, IntervalBoxShowsItsTextsWholeInItsPlace) {
  HWND box = control("隔几秒");
  EXPECT_EQ(placement(box), app::layout::kIntervalBox.geometry);
  const COLORREF frame = RGB(123, 158, 189);
  const COLORREF paper = GetSysColor(COLOR_WINDOW);
  // The columns holding ink in rows 1 to height - 2: neither paper nor frame.
  const auto inkColumns = [&](HDC dc, int from, int to, int height) {
    std::pair<int, int> ink{-1, -1};
    for (int x = from; x <= to; ++x) {
      for (int y = 1; y + 1 < height; ++y) {
        const COLORREF c = GetPixel(dc, x, y);
        if (c != paper && c != frame) {
          ink = {ink.first < 0 ? x : ink.first, x};
          break;
        }
      }
    }
    return ink;
  };
  for (const wchar_t* text : {L"0.5", L"0.25", L"2.5", L"9999", L"3"}) {
    SCOPED_TRACE(narrowForTrace(text));
    SetWindowTextW(box, text);  // as typing it does: EN_CHANGE
    pumpPending(m_system);
    RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ERASE);
    const platform::Geometry g = placement(box);
    HDC dc = GetWindowDC(box);
    // Leaves out the first and last column, which belong to the frame. Text that runs over them is
    // caught by the frame checks below.
    const auto [left, right] = inkColumns(dc, 1, g.width - 2, g.height);
    for (int y = 0; y < g.height; ++y) {
      EXPECT_EQ(GetPixel(dc, 0, y), frame) << "left frame, y " << y;
      EXPECT_EQ(GetPixel(dc, g.width - 1, y), frame) << "right frame, y " << y;
    }
    ReleaseDC(box, dc);
    // The text alone, in the box's font.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, g.height);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    RECT all{0, 0, 100, g.height};
    FillRect(memory, &all, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont =
        SelectObject(memory, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
    SetTextColor(memory, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(memory, TRANSPARENT);
    // Row 1 because inkColumns skips row 0. The x of 5 is free to differ from the box's own
    // margin, as only ink widths are compared.
    TextOutW(memory, 5, 1, text, static_cast<int>(wcslen(text)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(memory, &metrics);
    const auto [aloneLeft, aloneRight] = inkColumns(memory, 0, 99, g.height);
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::printf("interval box %ls: font %ld px high, ink %d px, box %d px\n", text,
                static_cast<long>(metrics.tmHeight), right - left + 1, g.width);
    // With no ink both ends are -1 and the difference below would be a harmless-looking 0. The
    // check comes after the GDI objects are released, as a failed ASSERT leaves the function.
    ASSERT_GE(left, 0);
    // The text starts at different x positions in the two drawings; a difference of one pixel is
    // allowed.
    EXPECT_NEAR(right - left, aloneRight - aloneLeft, 1);
  }
}

// The shown controls that take the focus, in table order: no label, no shape, nothing hidden.
const std::vector<std::string> kTabOrder{"读取数据",       "串口模式切换", "隔几秒",
                                         "自动读取选择框", "波特率",       "超级列表框1",
                                         "设备ID",         "串口号",       "联机按钮"};

TEST_F(ProgramWindow, TabAndShiftTabGoThroughTheShownControlsInTableOrderAndWrap) {
  // Keyboard input goes to the foreground window, so without this the keys would reach some other
  // window.
  ASSERT_EQ(GetForegroundWindow(), main());
  ASSERT_EQ(GetFocus(), main());  // no control has the focus yet
  std::vector<std::string> forward;
  // One press more than there are controls: nine visit each once and the tenth shows the wrap to
  // the first.
  for (std::size_t i = 0; i <= kTabOrder.size(); ++i) {
    forward.push_back(tab());
    if (forward.back() == "隔几秒") {
      // Reached by Tab, an edit box has its text selected, ready to be typed over.
      DWORD start = 1;
      DWORD end = 0;
      SendMessageW(control("隔几秒"), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(start, 0u);
      // The box holds one character at this point, so a full selection runs from 0 to 1.
      EXPECT_EQ(end, 1u);
    }
  }
  std::vector<std::string> expected = kTabOrder;
  expected.push_back(kTabOrder.front());
  EXPECT_EQ(forward, expected);

  std::vector<std::string> backward;
  // The forward run ended on the first control, so the first Shift+Tab wraps to the last. Nine
  // presses lead back to the first and the tenth wraps again, which is why the expected list ends
  // with the last name.
  for (std::size_t i = 0; i <= kTabOrder.size(); ++i) {
    backward.push_back(tab(true));
  }
  expected.assign(kTabOrder.rbegin(), kTabOrder.rend());
  expected.push_back(kTabOrder.back());
  EXPECT_EQ(backward, expected);
}

TEST_F(ProgramWindow, TabFromAnOpenDropDownListClosesItAndMovesOn) {
  HWND combo = control("波特率");
  SetFocus(combo);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  // The list follows this drop-down in kTabOrder. Opening and leaving the drop-down must not
  // change its selection, which the last line checks.
  EXPECT_EQ(tab(), "超级列表框1");
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(windowText(combo), L"9600");
}

TEST_F(ProgramWindow, EscWithADropDownListOpenClosesTheWindow) {
  HWND combo = control("串口号");
  SetFocus(combo);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  // Posted, not sent, so the key passes through the message loop as a typed one would; a sent
  // message would go straight to the combo box's window procedure. The 1 is the repeat count.
  PostMessageW(combo, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_TRUE(pumpUntil(m_system, [&] { return !IsWindow(main()); }));
}

}  // namespace
}  // namespace orven::test::win32
