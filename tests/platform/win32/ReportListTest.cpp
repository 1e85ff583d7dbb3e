// The register list on the Win32 list view: the order of its events for each way an in-place
// edit ends (Tab among them), when the edited text is stored, setting rows, which raises
// nothing, and the context menu: how the mouse and the keys open it, what it shows and raises.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MessagePump.h"
#include "Win32TestSupport.h"
#include "app/MainWindowLayout.h"
#include "platform/win32/Win32Window.h"
#include "platform/win32/Win32WindowSystem.h"
#include "support/InfoTexts.h"

namespace orven::test::win32 {
namespace {

namespace layout = app::layout;
using platform::win32::Win32Window;

// One raised event, with the text row 1 had when its handler ran.
struct Event {
  std::string name;
  std::string row1;
  friend bool operator==(const Event&, const Event&) = default;
};

void PrintTo(const Event& e, std::ostream* os) {
  *os << e.name << "(row 1 = \"" << e.row1 << "\")";
}

void setRow(platform::ReportList& list, int row, std::initializer_list<std::string_view> cells) {
  list.setRow(row, std::span<const std::string_view>(cells.begin(), cells.size()));
}

class ReportList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initCommonControls(); }

  void SetUp() override {
    m_window.reset(static_cast<Win32Window*>(m_system.createWindow(layout::kWindow).release()));
    // A tab stop on either side of the list.
    m_window->addDropDownList(layout::kBaudList);
    m_list = &m_window->addReportList(layout::kRegisterList);
    m_other = &m_window->addEditBox(layout::kIntervalBox);
    m_window->show();
    for (const char* text : {"10", "20", "30"}) {
      setRow(*m_list, m_list->rowCount(), {text});
    }
    m_list->onBeginEdit([this](int row) { record("begin " + std::to_string(row)); });
    m_list->onEndEdit([this](int row, const std::optional<std::string>& confirmed) {
      record("end " + std::to_string(row) + (confirmed ? " ->" + *confirmed : ""));
    });
    m_list->onCurrentRowChanged([this] { record("row changed"); });
    m_list->onGotFocus([this] { record("got focus"); });
  }

  void record(std::string name) { m_events.push_back({std::move(name), m_list->cellText(1)}); }
  HWND list() const { return m_window->controlHandle("超级列表框1"); }
  HWND otherControl() const { return m_window->controlHandle("隔几秒"); }

  // The list focused, row 1 focused and selected, nothing recorded yet.
  void focusRow1() { focusRow(1); }
  void focusRow(int row) {
    SetFocus(list());
    setState(row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    pumpPending(m_system);
    m_events.clear();
  }
  void setState(int row, UINT mask, UINT state) {
    LVITEMW item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageW(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
  }
  // The first row with all of `state`, -1 for none.
  int rowWith(UINT state) const {
    return static_cast<int>(SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), state));
  }
  std::wstring shownText(int row, int column) const {
    wchar_t shown[64] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = shown;
    item.cchTextMax = 64;
    SendMessageW(list(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return shown;
  }

  platform::win32::Win32WindowSystem m_system{GetModuleHandleW(nullptr)};
  std::unique_ptr<Win32Window> m_window;
  platform::ReportList* m_list = nullptr;
  platform::EditBox* m_other = nullptr;
  std::vector<Event> m_events;
};

// The width of the ink in `rect` of `hwnd`'s client area: the columns with a pixel of another
// colour than the list's background.
int inkWidth(HWND hwnd, RECT rect) {
  UpdateWindow(hwnd);
  HDC dc = GetDC(hwnd);
  const COLORREF paper = GetPixel(dc, rect.left + 1, rect.top + 1);
  int first = -1;
  int last = -1;
  for (LONG x = rect.left + 1; x < rect.right - 1; ++x) {
    for (LONG y = rect.top + 1; y < rect.bottom - 1; ++y) {
      if (GetPixel(dc, x, y) != paper) {
        first = first < 0 ? static_cast<int>(x) : first;
        last = static_cast<int>(x);
        break;
      }
    }
  }
  ReleaseDC(hwnd, dc);
  return first < 0 ? 0 : last - first + 1;
}

// The same for `text` drawn alone in `hwnd`'s font.
int inkWidthAlone(HWND hwnd, const std::wstring& text) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 30);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  RECT all{0, 0, 200, 30};
  FillRect(memory, &all, GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ oldFont =
      SelectObject(memory, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, GetSysColor(COLOR_WINDOWTEXT));
  TextOutW(memory, 10, 5, text.c_str(), static_cast<int>(text.size()));
  int first = -1;
  int last = -1;
  for (int x = 0; x < 200; ++x) {
    for (int y = 0; y < 30; ++y) {
      if (GetPixel(memory, x, y) != GetSysColor(COLOR_WINDOW)) {
        first = first < 0 ? x : first;
        last = x;
        break;
      }
    }
  }
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return first < 0 ? 0 : last - first + 1;
}

// The widest Info text of each register at the list's font, as the list measures it: it fits
// the 80-pixel column with the control's padding, or the cell under the pointer gives it whole
// as its tooltip. The widths are printed: the default font does not fit all of them.
TEST_F(ReportList, EveryInfoTextShowsWholeOrAsTheCellsToolTip) {
  const auto widthOf = [this](const std::wstring& text) {
    return static_cast<int>(
        SendMessageW(list(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
  };
  for (wchar_t digit = L'1'; digit <= L'9'; ++digit) {
    ASSERT_EQ(widthOf(std::wstring(1, digit)), widthOf(L"0"))
        << "the shapes measure every text only where the digits share one advance";
  }
  std::vector<std::pair<int, std::string>> widest;
  for (const InfoShapes& shapes : infoTextShapes()) {
    std::string text;
    for (const std::string& candidate : shapes.texts) {
      if (widthOf(wide(candidate)) > widthOf(wide(text))) {
        text = candidate;
      }
    }
    widest.emplace_back(shapes.reg, text);
    setRow(*m_list, shapes.reg, {"", text});
  }
  const int column = static_cast<int>(SendMessageW(list(), LVM_GETCOLUMNWIDTH, 1, 0));
  ASSERT_EQ(column, 80);
  int cut = 0;
  for (const auto& [reg, text] : widest) {
    SCOPED_TRACE(text);
    SendMessageW(list(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(reg), FALSE);
    RECT cell{};
    cell.top = 1;
    cell.left = LVIR_BOUNDS;
    SendMessageW(list(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(reg),
                 reinterpret_cast<LPARAM>(&cell));
    POINT at{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    ClientToScreen(list(), &at);
    SetCursorPos(at.x, at.y);
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_GETDISPINFOW;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(list());
    info.uFlags = TTF_IDISHWND;
    SendMessageW(m_window->handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(info.lpszText, nullptr);
    const int width = widthOf(wide(text));
    // The width LVSCW_AUTOSIZE gives a column for a text: 12 pixels more.
    const bool fits = width + 12 <= column;
    // A text that fits is drawn whole: as wide in ink as drawn alone, within the one pixel by
    // which a glyph taken from a linked font ("℃") may differ between the two drawings; an
    // elided text loses at least a character to the ellipsis. (wine pads subitems by less than
    // Windows does, so it may draw a text whole that Windows elides.)
    const int drawn = inkWidth(list(), cell);
    const int whole = inkWidthAlone(list(), wide(text));
    if (fits) {
      EXPECT_NEAR(drawn, whole, 1);
    }
    std::printf("Info 0x%04X %-16s %3d px + 12 of padding, column %d px, drawn %d of %d px%s\n",
                static_cast<unsigned>(reg), text.c_str(), width, column, drawn, whole,
                fits ? "" : "  -> tooltip");
    if (fits) {
      EXPECT_STREQ(info.lpszText, L"");
    } else {
      ++cut;
      EXPECT_EQ(std::wstring(info.lpszText), wide(text));
    }
  }
  std::printf("%d of %zu registers have an Info text wider than the column\n", cut, widest.size());
}

struct EndCase {
  const char* name;
  void (*finish)(HWND list, HWND editor, HWND otherControl);
  bool stored;
  // Events that must follow the end of the edit (in this order, others may come between).
  std::vector<std::string> then;
};

class EditEnds : public ReportList, public ::testing::WithParamInterface<EndCase> {};

void pressEnter(HWND, HWND editor, HWND) {
  PostMessageW(editor, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(editor, WM_KEYUP, VK_RETURN, 0xC0000001);
}

void clickRow2(HWND list, HWND, HWND) {
  RECT rect{};
  rect.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect));
  const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(list, WM_LBUTTONUP, 0, at);
}

void focusOtherControl(HWND, HWND, HWND otherControl) {
  SetFocus(otherControl);
}

// The editor's own cancel: Esc sent straight to it, past the message loop, whose Esc rule
// would close the window instead. (LVM_CANCELEDITLABEL would do on Windows, but wine 8 stores
// the text on it.)
void cancelInTheEditor(HWND, HWND editor, HWND) {
  SendMessageW(editor, WM_KEYDOWN, VK_ESCAPE, 1);
}

TEST_P(EditEnds, EndEditComesFirstAndTheTextIsStoredBeforeLaterEvents) {
  const EndCase& c = GetParam();
  focusRow1();
  HWND editor = reinterpret_cast<HWND>(SendMessageW(list(), LVM_EDITLABELW, 1, 0));
  ASSERT_NE(editor, nullptr);
  SetWindowTextW(editor, L"77");
  c.finish(list(), editor, otherControl());
  const std::size_t expected = 2 + c.then.size();
  pumpUntil(m_system, [&] { return m_events.size() >= expected; });
  pumpPending(m_system);

  ASSERT_GE(m_events.size(), 2u);
  EXPECT_EQ(m_events[0], (Event{"begin 1", "20"}));
  // Stored once the end-edit handler has returned, not before; the handler is told the text.
  EXPECT_EQ(m_events[1], (Event{c.stored ? "end 1 ->77" : "end 1", "20"}));
  const std::string after = c.stored ? "77" : "20";
  std::vector<std::string> later;
  for (std::size_t i = 2; i < m_events.size(); ++i) {
    EXPECT_EQ(m_events[i].row1, after) << m_events[i].name;
    EXPECT_NE(m_events[i].name.rfind("end", 0), 0u);
    if (std::find(c.then.begin(), c.then.end(), m_events[i].name) != c.then.end()) {
      later.push_back(m_events[i].name);
    }
  }
  EXPECT_EQ(later, c.then);
  EXPECT_EQ(m_list->cellText(1), after);
  EXPECT_EQ(shownText(1, 0), wide(after));
}

INSTANTIATE_TEST_SUITE_P(
    Win32, EditEnds,
    ::testing::Values(EndCase{"Enter", &pressEnter, true, {"got focus"}},
                      EndCase{"ClickOnAnotherRow", &clickRow2, true, {"row changed"}},
                      EndCase{"FocusToAnotherControl", &focusOtherControl, true, {}},
                      EndCase{"CancelledInTheEditor", &cancelInTheEditor, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TabCase {
  const char* name;
  bool shift;
  const char* lands;  // the control that takes the focus from the editor
};

class TabFromTheEditor : public ReportList, public ::testing::WithParamInterface<TabCase> {};

// The editor claims every key, Tab included; the window takes Tab first. The focus leaves the
// list, so the list reports neither the focus nor a row; it does so once Tab brings the focus
// back, with the text stored.
TEST_P(TabFromTheEditor, EndsTheEditConfirmedAndMovesTheFocusOutOfTheList) {
  const TabCase& c = GetParam();
  focusRow1();
  HWND editor = reinterpret_cast<HWND>(SendMessageW(list(), LVM_EDITLABELW, 1, 0));
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(GetFocus(), editor);
  SetWindowTextW(editor, L"77");
  pressKey(VK_TAB, c.shift);
  HWND lands = m_window->controlHandle(c.lands);
  pumpUntil(
      m_system, [&] { return GetFocus() == lands && !IsWindow(editor); }, 2s);
  pumpPending(m_system);

  EXPECT_EQ(GetFocus(), lands);
  EXPECT_FALSE(IsWindow(editor));
  EXPECT_EQ(m_events, (std::vector<Event>{{"begin 1", "20"}, {"end 1 ->77", "20"}}));
  EXPECT_EQ(m_list->cellText(1), "77");

  m_events.clear();
  pressKey(VK_TAB, !c.shift);
  pumpUntil(
      m_system, [&] { return !m_events.empty(); }, 2s);
  pumpPending(m_system);
  EXPECT_EQ(GetFocus(), list());
  EXPECT_EQ(m_events, (std::vector<Event>{{"got focus", "77"}}));
}

INSTANTIATE_TEST_SUITE_P(Win32, TabFromTheEditor,
                         ::testing::Values(TabCase{"Tab", false, "隔几秒"},
                                           TabCase{"ShiftTab", true, "波特率"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportList, SetRowReplacesOrAppendsAndRaisesNothing) {
  focusRow1();
  setRow(*m_list, 0, {"5", "info"});
  setRow(*m_list, 3, {"end", "", "", "", "note"});  // appended
  setRow(*m_list, 5, {"past the end"});
  setRow(*m_list, -1, {"negative"});
  setRow(*m_list, 2, {"30", "1", "2", "3", "4", "no such column"});
  pumpPending(m_system);
  EXPECT_TRUE(m_events.empty());

  std::vector<std::string> column0;
  for (int row = 0; row < m_list->rowCount(); ++row) {
    column0.push_back(m_list->cellText(row));
  }
  EXPECT_EQ(column0, (std::vector<std::string>{"5", "20", "30", "end"}));
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 4);
  EXPECT_EQ(m_list->cellText(3, 4), "note");
  EXPECT_EQ(shownText(3, 4), L"note");
  EXPECT_EQ(shownText(2, 4), L"4");
  setRow(*m_list, 0, {"x"});  // replaced whole: the cells not given are emptied
  EXPECT_EQ(m_list->cellText(0, 1), "");
  EXPECT_EQ(shownText(0, 1), L"");
  EXPECT_EQ(shownText(0, 0), L"x");
  EXPECT_EQ(m_list->cellText(4), "");
  EXPECT_EQ(m_list->cellText(0, 5), "");
}

// A replaced row invalidates the cells whose text changed and nothing else: a reply that
// leaves a row as it was costs no paint.
TEST_F(ReportList, AReplacedRowInvalidatesOnlyTheCellsWhoseTextChanged) {
  struct Case {
    const char* what;
    std::vector<std::string_view> cells;
    std::vector<int> changed;  // the columns whose text differs from the row before
  };
  const std::vector<Case> cases{
      {"unchanged", {"20", "a", "b", "c", "d"}, {}},
      {"one cell", {"20", "a", "B", "c", "d"}, {2}},
      {"column 0 and another", {"21", "a", "B", "c", "D"}, {0, 4}},
      {"unchanged again", {"21", "a", "B", "c", "D"}, {}},
  };
  setRow(*m_list, 1, {"20", "a", "b", "c", "d"});
  UpdateWindow(list());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_list->setRow(1, c.cells);
    HRGN invalid = CreateRectRgn(0, 0, 0, 0);
    HRGN cells = CreateRectRgn(0, 0, 0, 0);
    const int kind = GetUpdateRgn(list(), invalid, FALSE);
    for (const int column : c.changed) {
      RECT cell{};
      cell.top = column;
      // Column 0's bounds would be the whole row; its label is the cell.
      cell.left = column == 0 ? LVIR_LABEL : LVIR_BOUNDS;
      ASSERT_TRUE(SendMessageW(list(), LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell)));
      HRGN one = CreateRectRgnIndirect(&cell);
      CombineRgn(cells, cells, one, RGN_OR);
      DeleteObject(one);
    }
    EXPECT_EQ(kind != NULLREGION, !c.changed.empty());
    // Nothing outside the changed cells, and each of them.
    HRGN outside = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(outside, invalid, cells, RGN_DIFF), NULLREGION);
    EXPECT_EQ(CombineRgn(outside, cells, invalid, RGN_DIFF), NULLREGION);
    DeleteObject(outside);
    DeleteObject(cells);
    DeleteObject(invalid);
    UpdateWindow(list());
  }
}

struct ReplaceCase {
  const char* name;
  int focused;   // focused and selected before
  int selected;  // then selected alone, when not `focused`
  std::vector<int> replaced;
  int focusedAfter;  // also the selection mark
  int selectedAfter;
};

class ReplacedRow : public ReportList, public ::testing::WithParamInterface<ReplaceCase> {};

// As after deleting the row and inserting it again: the row is not selected, and its focus and
// the selection mark pass to the row after it, or to the one before it for the last row.
TEST_P(ReplacedRow, LosesSelectionAndFocusAsADeletedRow) {
  const ReplaceCase& c = GetParam();
  focusRow(c.focused);
  if (c.selected != c.focused) {
    setState(c.focused, LVIS_SELECTED, 0);
    setState(c.selected, LVIS_SELECTED, LVIS_SELECTED);
  }
  pumpPending(m_system);
  m_events.clear();
  for (int row : c.replaced) {
    setRow(*m_list, row, {"new"});
  }
  pumpPending(m_system);
  EXPECT_TRUE(m_events.empty());
  EXPECT_EQ(rowWith(LVNI_FOCUSED), c.focusedAfter);
  EXPECT_EQ(rowWith(LVNI_SELECTED), c.selectedAfter);
  EXPECT_EQ(SendMessageW(list(), LVM_GETSELECTIONMARK, 0, 0), c.focusedAfter);
  EXPECT_EQ(GetFocus(), list());
}

INSTANTIATE_TEST_SUITE_P(
    Win32, ReplacedRow,
    ::testing::Values(ReplaceCase{"TheFocusedRow", 1, 1, {1}, 2, -1},
                      ReplaceCase{"TheLastRow", 2, 2, {2}, 1, -1},
                      ReplaceCase{"EveryRow", 0, 0, {0, 1, 2}, 1, -1},
                      ReplaceCase{"OtherRows", 0, 0, {1, 2}, 0, 0},
                      ReplaceCase{"TheSelectedRowWithTheFocusElsewhere", 0, 2, {2}, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Replacing rows leaves an open edit alone, until the focus handed on from row to row takes the
// list past its visible rows: a decoded reply replaces all 42 rows of the register list, and the
// list view then scrolls, which ends the edit unseen (the core is not told, nothing is stored),
// as it did when each row was deleted and inserted again.
TEST_F(ReportList, AnEditOfAReplacedRowEndsWithoutAnEvent) {
  while (m_list->rowCount() < 42) {
    setRow(*m_list, m_list->rowCount(), {"row"});
  }
  focusRow1();
  HWND editor = reinterpret_cast<HWND>(SendMessageW(list(), LVM_EDITLABELW, 1, 0));
  ASSERT_NE(editor, nullptr);
  SetWindowTextW(editor, L"77");
  pumpPending(m_system);
  m_events.clear();
  setRow(*m_list, 2, {"other"});
  pumpPending(m_system);
  EXPECT_TRUE(IsWindow(editor));
  for (int row = 0; row < 42; ++row) {
    setRow(*m_list, row, {row == 1 ? "21" : "new"});
  }
  pumpPending(m_system);
  EXPECT_FALSE(IsWindow(editor));
  EXPECT_TRUE(m_events.empty());
  EXPECT_EQ(m_list->cellText(1), "21");
  EXPECT_EQ(shownText(1, 0), L"21");
  EXPECT_EQ(rowWith(LVNI_FOCUSED), 40);
  EXPECT_EQ(GetFocus(), list());

  // The list edits again as before.
  focusRow1();
  editor = reinterpret_cast<HWND>(SendMessageW(list(), LVM_EDITLABELW, 1, 0));
  ASSERT_NE(editor, nullptr);
  SetWindowTextW(editor, L"78");
  pressEnter(list(), editor, otherControl());
  EXPECT_TRUE(pumpUntil(m_system, [&] { return m_list->cellText(1) == "78"; }));
  ASSERT_GE(m_events.size(), 2u);
  EXPECT_EQ(m_events[0], (Event{"begin 1", "21"}));
  EXPECT_EQ(m_events[1], (Event{"end 1 ->78", "21"}));
}

struct ScrollCase {
  const char* name;
  int focused;
  int top;  // the first row in view, before and after
};

class ReplacingEveryRow : public ReportList, public ::testing::WithParamInterface<ScrollCase> {
 protected:
  void SetUp() override {
    ReportList::SetUp();
    while (m_list->rowCount() < 42) {
      setRow(*m_list, m_list->rowCount(), {"row"});
    }
  }
  int topRow() const { return static_cast<int>(SendMessageW(list(), LVM_GETTOPINDEX, 0, 0)); }
  int rowsPerPage() const {
    return static_cast<int>(SendMessageW(list(), LVM_GETCOUNTPERPAGE, 0, 0));
  }
  // Scrolls the list, as the user does, until `row` is the first row in view.
  void scrollTo(int row) {
    SendMessageW(list(), WM_VSCROLL, SB_TOP, 0);
    for (int i = 0; i < row; ++i) {
      SendMessageW(list(), WM_VSCROLL, SB_LINEDOWN, 0);
    }
  }
};

// A decoded reply replaces all 42 rows, one after the other: the focus passes from row to row
// down to row 40, while the list stays where the user scrolled it.
TEST_P(ReplacingEveryRow, KeepsTheListWhereTheUserScrolledIt) {
  const ScrollCase& c = GetParam();
  const int top = c.top;
  ASSERT_LE(top + rowsPerPage(), 40);  // row 40, focused at the end, lies below the rows in view
  focusRow(c.focused);
  scrollTo(top);
  pumpPending(m_system);
  ASSERT_EQ(topRow(), top);
  for (int reply = 0; reply < 3; ++reply) {
    for (int row = 0; row < 42; ++row) {
      setRow(*m_list, row, {std::to_string(reply), "info"});
    }
    pumpPending(m_system);
    EXPECT_EQ(topRow(), top) << "after reply " << reply;
  }
  EXPECT_EQ(rowWith(LVNI_FOCUSED), 40);
  EXPECT_TRUE(m_events.empty());
  EXPECT_EQ(shownText(top, 0), L"2");
  EXPECT_EQ(shownText(41, 1), L"info");
}

INSTANTIATE_TEST_SUITE_P(Win32, ReplacingEveryRow,
                         ::testing::Values(ScrollCase{"AtTheTop", 1, 0},
                                           ScrollCase{"InTheMiddle", 8, 2},
                                           ScrollCase{"WithTheFocusAboveTheRowsInView", 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// F2 opens the editor of the focused row, as a click on its text does; without a focused row
// it does nothing.
TEST_F(ReportList, F2EditsTheFocusedRow) {
  focusRow(2);
  pressKey(VK_F2);
  pumpUntil(m_system, [&] { return SendMessageW(list(), LVM_GETEDITCONTROL, 0, 0) != 0; });
  auto editor = reinterpret_cast<HWND>(SendMessageW(list(), LVM_GETEDITCONTROL, 0, 0));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(windowText(editor), L"30");
  EXPECT_EQ(m_events, (std::vector<Event>{{"begin 2", "20"}}));
  SetWindowTextW(editor, L"77");
  pressKey(VK_RETURN);
  EXPECT_TRUE(pumpUntil(m_system, [&] { return m_list->cellText(2) == "77"; }));
  EXPECT_FALSE(IsWindow(editor));

  setState(2, LVIS_FOCUSED, 0);
  pumpPending(m_system);
  m_events.clear();
  bool copied = false;
  m_list->onCopyRequested([&copied] { copied = true; });
  pressKey(VK_F2);
  pressKeys({VK_CONTROL, 'C'});  // keys come in order: once Ctrl+C is seen, F2 was handled
  pumpUntil(m_system, [&] { return copied; });
  pumpPending(m_system);
  EXPECT_TRUE(copied);
  EXPECT_EQ(SendMessageW(list(), LVM_GETEDITCONTROL, 0, 0), 0);
  EXPECT_EQ(m_events, std::vector<Event>{});
}

// The ink of a cell's text as the screen shows it: the pixels unlike the cell's background,
// cut to their bounding box.
struct Ink {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  friend bool operator==(const Ink&, const Ink&) = default;
};

void PrintTo(const Ink& ink, std::ostream* os) {
  *os << ink.width << " x " << ink.height << " pixels of ink";
}

Ink cellInk(HWND list, int row, int column) {
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  RECT cell{};
  cell.top = column;
  cell.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
  InflateRect(&cell, -2, -2);  // inside the grid lines
  const int width = cell.right - cell.left;
  const int height = cell.bottom - cell.top;
  HDC screen = GetDC(list);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, cell.left, cell.top, SRCCOPY);
  GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  const std::uint32_t background = pixels[width - 1];  // the cell's top right corner
  int left = width;
  int top = height;
  int right = -1;
  int bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixels[y * width + x] != background) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  Ink ink;
  if (right >= 0) {
    ink.width = right - left + 1;
    ink.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y) {
      ink.pixels.insert(ink.pixels.end(), pixels + y * width + left,
                        pixels + y * width + right + 1);
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(list, screen);
  return ink;
}

// The register notes hold full-width punctuation ("TTL Mode：0:HEX，1:TXT") and "℃", which the
// default GUI font lacks: Windows draws them from a CJK font through its font links. Drawn in a
// cell of the list, neither is the box that stands for a missing glyph, as an unassigned code
// point (U+0378) is.
TEST_F(ReportList, FullWidthPunctuationAndDegreeCelsiusAreNotDrawnAsMissingGlyphs) {
  setRow(*m_list, 0, {"10", "", "", "", "\uFF1A"});
  setRow(*m_list, 1, {"20", "", "", "", "\u2103"});
  setRow(*m_list, 2, {"30", "", "", "", "\u0378"});
  pumpPending(m_system);
  const Ink missing = cellInk(list(), 2, 4);
  ASSERT_GT(missing.width, 0) << "the missing glyph draws nothing to compare with";
  const Ink colon = cellInk(list(), 0, 4);
  const Ink celsius = cellInk(list(), 1, 4);
  EXPECT_GT(colon.width, 0);
  EXPECT_NE(colon, missing) << "\"\uFF1A\" is drawn as a missing glyph";
  EXPECT_GT(celsius.width, 0);
  EXPECT_NE(celsius, missing) << "\"\u2103\" is drawn as a missing glyph";
}

TEST_F(ReportList, CellsKeepLineBreaksButShowOnOneLine) {
  const std::string text = "0009H Set \r\r\nvalue";
  setRow(*m_list, 0, {"10", "", "", "", text});
  EXPECT_EQ(m_list->cellText(0, 4), text);
  EXPECT_EQ(shownText(0, 4), L"0009H Set    value");
}

TEST_F(ReportList, GotFocusAndRowChangeFromTheUser) {
  SetFocus(otherControl());
  pumpPending(m_system);
  m_events.clear();
  clickRow2(list(), nullptr, nullptr);
  pumpUntil(m_system, [&] { return m_events.size() >= 2; });
  pumpPending(m_system);
  std::vector<std::string> names;
  for (const Event& e : m_events) {
    names.push_back(e.name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "got focus"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "row changed"), names.end());
}

constexpr platform::MenuItem kMenuItems[] = {
    {.text = "&Copy", .shortcut = "Ctrl+C"},
    {.text = "Save as CS&V\u2026"},
    {.text = "&Greyed", .enabled = false, .separatorBefore = true}};

// Each context-menu request shows the menu; each event is recorded by name.
class ContextMenu : public ReportList {
 protected:
  void SetUp() override {
    ReportList::SetUp();
    m_list->onContextMenuRequested([this](std::optional<int> row) {
      record("menu " + (row ? std::to_string(*row) : std::string("none")));
      m_list->showMenu(kMenuItems, row);
    });
    m_list->onMenuChosen([this](int item) { record("chosen " + std::to_string(item)); });
    m_list->onCopyRequested([this] { record("copy"); });
  }

  // The rectangle of a row's column-0 text, in the list's client coordinates.
  RECT rowRect(int row, int part = LVIR_LABEL) const {
    RECT rect{};
    rect.left = part;
    SendMessageW(list(), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  POINT rowCentre(int row) const {
    const RECT rect = rowRect(row);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const Event& e : m_events) {
      result.push_back(e.name);
    }
    return result;
  }
  bool recorded(std::string_view name) const {
    return std::any_of(m_events.begin(), m_events.end(),
                       [name](const Event& e) { return e.name == name; });
  }
  // Waits for the menu to open, notes where and with which items, then presses `key` in it.
  struct Shown {
    std::vector<std::wstring> items;
    RECT place{};
    bool greyedLast = false;
    bool separatorBeforeLast = false;
  };
  Shown pressInMenu(WORD key) {
    Shown shown;
    m_inMenu = std::make_unique<WhileModal>([&shown, key] {
      HWND window = openMenu();
      if (window == nullptr) {
        return false;
      }
      shown.items = openMenuItems();
      GetWindowRect(window, &shown.place);
      auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
      shown.separatorBeforeLast = (GetMenuState(menu, 2, MF_BYPOSITION) & MF_SEPARATOR) != 0;
      shown.greyedLast = (GetMenuState(menu, 3, MF_BYPOSITION) & MF_GRAYED) != 0;
      pressKey(key);
      return true;
    });
    return shown;
  }
  // Pumps until the menu has come and gone and `name` was recorded (or 5 s).
  void waitFor(std::string_view name) {
    pumpUntil(m_system, [&] { return m_inMenu->done() && !openMenu() && recorded(name); });
    pumpPending(m_system);
  }

  std::unique_ptr<WhileModal> m_inMenu;
};

// The row's events as a left click has them; a right click adds the menu request, after them.
TEST_F(ContextMenu, ARightClickSelectsTheRowAsALeftClickDoes) {
  const auto fromTheOtherControl = [this] {
    focusRow1();
    SetFocus(otherControl());
    pumpPending(m_system);
    m_events.clear();
  };
  fromTheOtherControl();
  clickAt(list(), rowCentre(2));
  pumpUntil(m_system, [&] { return recorded("row changed") && recorded("got focus"); });
  pumpPending(m_system);
  const std::vector<std::string> left = names();
  ASSERT_FALSE(left.empty());

  fromTheOtherControl();
  pressInMenu(VK_ESCAPE);
  clickAt(list(), rowCentre(2), true);
  waitFor("menu 2");
  std::vector<std::string> expected = left;
  expected.push_back("menu 2");
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(rowWith(LVNI_FOCUSED | LVNI_SELECTED), 2);
}

// A left click on the focused row starts an edit (after the double-click time); a right click
// never does.
TEST_F(ContextMenu, ARightClickOnTheSelectedRowStartsNoEdit) {
  focusRow1();
  Shown shown = pressInMenu(VK_ESCAPE);
  clickAt(list(), rowCentre(1), true);
  waitFor("menu 1");
  pumpFor(m_system, std::chrono::milliseconds(GetDoubleClickTime() + 300));
  EXPECT_EQ(names(), std::vector<std::string>{"menu 1"});
  EXPECT_EQ(SendMessageW(list(), LVM_GETEDITCONTROL, 0, 0), 0);
}

// As a left click on another row does: the edit ends confirmed, its text is stored, then the row
// changes; the menu request comes last.
TEST_F(ContextMenu, ARightClickOnAnotherRowEndsAnOpenEditFirst) {
  focusRow1();
  HWND editor = reinterpret_cast<HWND>(SendMessageW(list(), LVM_EDITLABELW, 1, 0));
  ASSERT_NE(editor, nullptr);
  SetWindowTextW(editor, L"77");
  pressInMenu(VK_ESCAPE);
  clickAt(list(), rowCentre(2), true);
  waitFor("menu 2");
  ASSERT_GE(m_events.size(), 3u);
  EXPECT_EQ(m_events[0], (Event{"begin 1", "20"}));
  EXPECT_EQ(m_events[1], (Event{"end 1 ->77", "20"}));
  EXPECT_EQ(m_events.back(), (Event{"menu 2", "77"}));
  EXPECT_TRUE(recorded("row changed"));
  for (std::size_t i = 2; i < m_events.size(); ++i) {
    EXPECT_EQ(m_events[i].row1, "77") << m_events[i].name;
  }
  EXPECT_FALSE(IsWindow(editor));
}

TEST_F(ContextMenu, OpensAtThePointerAndChoosingRaisesOnlyMenuChosen) {
  focusRow1();
  const POINT at = rowCentre(1);
  Shown shown = pressInMenu('V');  // the mnemonic of the second item
  clickAt(list(), at, true);
  waitFor("chosen 1");
  EXPECT_EQ(names(), (std::vector<std::string>{"menu 1", "chosen 1"}));
  // The shortcut after a tab, which the menu shows right-aligned; a separator before the last.
  EXPECT_EQ(shown.items,
            (std::vector<std::wstring>{L"&Copy\tCtrl+C", L"Save as CS&V\u2026", L"", L"&Greyed"}));
  EXPECT_TRUE(shown.separatorBeforeLast);
  EXPECT_TRUE(shown.greyedLast);
  POINT screen = at;
  ClientToScreen(list(), &screen);
  EXPECT_NEAR(shown.place.left, screen.x, 2);
  EXPECT_NEAR(shown.place.top, screen.y, 2);
}

// While the menu is open the row it acts on shows in the selection's colours, though a reply
// replacing it took its selection; once the menu has closed it shows as its state says.
TEST_F(ContextMenu, TheActedOnRowShowsHighlightedWhileTheMenuIsOpen) {
  const auto colourIn = [this](int row) {
    RECT cell{};
    cell.top = 3;  // column 3: no text
    cell.left = LVIR_BOUNDS;
    SendMessageW(list(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&cell));
    UpdateWindow(list());
    HDC dc = GetDC(list());
    const COLORREF colour =
        GetPixel(dc, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    ReleaseDC(list(), dc);
    return colour;
  };
  focusRow1();
  COLORREF whileOpen = 0;
  COLORREF belowWhileOpen = 0;
  bool selectedWhileOpen = true;
  m_inMenu = std::make_unique<WhileModal>([&] {
    if (openMenu() == nullptr) {
      return false;
    }
    setRow(*m_list, 1, {"21"});  // as a reply does: the row is no longer selected
    selectedWhileOpen = rowWith(LVNI_SELECTED) == 1;
    whileOpen = colourIn(1);
    belowWhileOpen = colourIn(2);
    pressKey(VK_ESCAPE);
    return true;
  });
  clickAt(list(), rowCentre(1), true);
  waitFor("menu 1");
  EXPECT_FALSE(selectedWhileOpen);
  EXPECT_EQ(whileOpen, GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(belowWhileOpen, GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(colourIn(1), GetSysColor(COLOR_WINDOW));
}

TEST_F(ContextMenu, DismissingRaisesNothing) {
  focusRow1();
  pressInMenu(VK_ESCAPE);
  clickAt(list(), rowCentre(1), true);
  waitFor("menu 1");
  pumpPending(m_system);
  EXPECT_EQ(names(), std::vector<std::string>{"menu 1"});
  EXPECT_TRUE(IsWindow(m_window->handle()));  // Esc in the menu is the menu's
}

struct KeyCase {
  const char* name;
  std::vector<WORD> keys;
  int selected;  // -1: none
};

class MenuByKey : public ContextMenu, public ::testing::WithParamInterface<KeyCase> {};

// Beside the selected row (below its left end), or at the list's corner without one.
TEST_P(MenuByKey, OpensBesideTheSelectedRowOrAtTheListsCorner) {
  const KeyCase& c = GetParam();
  focusRow1();
  if (c.selected < 0) {
    setState(1, LVIS_SELECTED, 0);
  }
  pumpPending(m_system);
  m_events.clear();
  Shown shown = pressInMenu(VK_ESCAPE);
  pressKeys(c.keys);
  const std::string request = c.selected < 0 ? "menu none" : "menu " + std::to_string(c.selected);
  waitFor(request);
  EXPECT_EQ(names(), std::vector<std::string>{request});
  POINT expected{0, 0};
  if (c.selected >= 0) {
    const RECT row = rowRect(c.selected, LVIR_BOUNDS);
    expected = {std::max(0L, row.left), row.bottom};
  }
  ClientToScreen(list(), &expected);
  EXPECT_NEAR(shown.place.left, expected.x, 2);
  EXPECT_NEAR(shown.place.top, expected.y, 2);
}

INSTANTIATE_TEST_SUITE_P(Win32, MenuByKey,
                         ::testing::Values(KeyCase{"ShiftF10", {VK_SHIFT, VK_F10}, 1},
                                           KeyCase{"MenuKey", {VK_APPS}, 1},
                                           KeyCase{"NoRowSelected", {VK_SHIFT, VK_F10}, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextMenu, CtrlCInTheListAsksForACopyButNotInTheEditor) {
  focusRow1();
  pressKeys({VK_CONTROL, 'C'});
  pumpUntil(m_system, [&] { return recorded("copy"); });
  EXPECT_EQ(names(), std::vector<std::string>{"copy"});

  m_events.clear();
  HWND editor = reinterpret_cast<HWND>(SendMessageW(list(), LVM_EDITLABELW, 1, 0));
  ASSERT_NE(editor, nullptr);
  SetWindowTextW(editor, L"77");
  pressKeys({VK_CONTROL, 'C'});
  pressKey(VK_RETURN);
  // Keys come in order: once the edit has ended, Ctrl+C has been handled.
  pumpUntil(m_system, [&] { return recorded("end 1 ->77"); });
  pumpPending(m_system);
  EXPECT_FALSE(recorded("copy"));
  EXPECT_TRUE(recorded("end 1 ->77")) << ::testing::PrintToString(names());
}

}  // namespace
}  // namespace orven::test::win32
