#pragma once
// The register list on the common list-view control ("SysListView32"): report view, column 0
// edited in place (LVS_EDITLABELS), single selection, full-row select, grid lines.
//
// The cells' texts are kept here, whole; the control shows each with its line breaks turned
// into blanks. The four events come from the control's notifications:
//   begin-edit           LVN_BEGINLABELEDIT
//   end-edit             LVN_ENDLABELEDIT; a confirmed text is stored after its handler
//   current-row-changed  LVN_ITEMCHANGED with LVIS_FOCUSED newly set
//   got-focus            NM_SETFOCUS
// While an edit is open the last two are held back and raised after the edit has ended and its
// text is stored, whichever order the control sends them in. Notifications caused by the row
// operations of this interface raise nothing.
//
// The context menu comes from WM_CONTEXTMENU, which the control sends after a right click has
// selected the row under the pointer (without starting an edit), and for the Menu key and
// Shift+F10. A right click takes the focus before it selects, a left click after: the events of
// a right click are held until the control has handled it and then raised in a left click's
// order (current-row-changed, got-focus, then the menu request). The menu is a TrackPopupMenu
// started from the message loop once the requesting handler has returned; it runs its own modal
// loop, in which the other events go on. Ctrl+C comes as LVN_KEYDOWN, which the open editor does
// not send; so does F2, which opens the focused row's editor. While the menu is open the row it
// acts on is drawn in the selection's colours (custom draw), whatever its state.
//
// A cell whose text is wider than the width LVSCW_AUTOSIZE would give its column (the text's
// width and the control's padding) shows as its tooltip the text, asked of the list's own
// ProvidedToolTip for the cell under the pointer; moving to another cell hides the tip.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Controls.h"
#include "platform/win32/Win32Controls.h"
#include "platform/win32/WindowEvents.h"

namespace orven::platform::win32 {

class Win32ReportList final : public ReportList, public ChildControl {
 public:
  Win32ReportList(HWND hwnd, WindowEvents& events, std::span<const ListColumn> columns);
  ~Win32ReportList() override { *m_alive = false; }
  Win32ReportList(const Win32ReportList&) = delete;
  Win32ReportList& operator=(const Win32ReportList&) = delete;

  int rowCount() const override { return static_cast<int>(m_rows.size()); }
  // A replaced row keeps its item: each cell whose text changed is set again. Its selection, its
  // focus and the selection mark go as after LVM_DELETEITEM and LVM_INSERTITEM; the list keeps
  // its scroll position. An open edit stays open unless the row the focus passes to lies out of
  // view: focusing it scrolls the list, which ends the edit, before the list is scrolled back.
  void setRow(int row, std::span<const std::string_view> cells) override;
  std::string cellText(int row, int column = 0) const override;
  void onBeginEdit(std::function<void(int row)> handler) override;
  void onEndEdit(
      std::function<void(int row, const std::optional<std::string>& confirmed)> handler) override;
  void onCurrentRowChanged(std::function<void()> handler) override;
  void onGotFocus(std::function<void()> handler) override;
  void onContextMenuRequested(std::function<void(std::optional<int> row)> handler) override;
  void showMenu(std::span<const MenuItem> items, std::optional<int> actedOn) override;
  void onMenuChosen(std::function<void(int item)> handler) override;
  void onCopyRequested(std::function<void()> handler) override;

  HWND handle() const override { return m_hwnd; }
  bool notify(const NMHDR& header, LRESULT& result) override;
  bool contextMenu(POINT at) override;

 private:
  // Marks a row operation of the program for as long as it lives.
  class ProgramChange {
   public:
    explicit ProgramChange(Win32ReportList& list) : m_list(list) { ++m_list.m_programChanges; }
    ~ProgramChange() { --m_list.m_programChanges; }
    ProgramChange(const ProgramChange&) = delete;
    ProgramChange& operator=(const ProgramChange&) = delete;

   private:
    Win32ReportList& m_list;
  };

  bool validRow(int row) const { return row >= 0 && row < rowCount(); }
  // What deleting the row would do to the control's state: the row is no longer selected, and
  // its focus and the selection mark pass to the row after it (the last row: the one before it).
  void forgetState(int row);
  // Gives `row` the focus; the list keeps its scroll position.
  void focusKeepingScrollPosition(int row);
  void setShownText(int row, int column, std::string_view text);
  LRESULT beginEdit(const NMLVDISPINFOW& info);
  LRESULT endEdit(NMLVDISPINFOW& info);
  // In the order a left click raises them.
  enum class Kind { RowChanged, GotFocus, Menu };
  // Raised now, or held back while an edit is open or a right click is handled.
  void raiseOrHold(Kind kind, std::function<void()> event);
  void releaseHeld();
  static LRESULT CALLBACK subclassProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR self);
  LRESULT rightButtonDown(UINT message, WPARAM wParam, LPARAM lParam);
  int selectedRow() const;
  // Where a menu asked for by a key opens: below the selected row's left end when it is in
  // view, else at the list's top-left corner; in screen coordinates.
  POINT keyboardMenuPosition() const;
  struct ShownItem {
    std::wstring text;  // with the shortcut after a tab, which the menu shows right-aligned
    bool enabled;
    bool separatorBefore;
  };
  void runMenu(const std::vector<ShownItem>& items, int actedOn);
  void setMarkedRow(int row);
  LRESULT customDraw(NMLVCUSTOMDRAW& draw) const;
  // The cell under the pointer, {-1, -1} for none.
  std::pair<int, int> cellUnderPointer() const;
  // The whole text of a cell the list cannot show whole, else empty.
  std::string cutText(int row, int column) const;
  void pointerMoved();

  HWND m_hwnd;
  WindowEvents& m_events;
  std::size_t m_columnCount;
  std::vector<std::vector<std::string>> m_rows;
  int m_programChanges = 0;
  bool m_editing = false;
  std::vector<std::function<void()>> m_held;
  bool m_rightClick = false;
  std::vector<std::pair<Kind, std::function<void()>>> m_rightClickHeld;
  std::function<void(int)> m_beginEdit;
  std::function<void(int row, const std::optional<std::string>& confirmed)> m_endEdit;
  std::function<void()> m_currentRowChanged;
  std::function<void()> m_gotFocus;
  std::function<void(std::optional<int>)> m_contextMenu;
  std::function<void(int)> m_menuChosen;
  std::function<void()> m_copy;
  POINT m_menuAt{};
  int m_markedRow = -1;  // drawn as selected while a menu acts on it
  ProvidedToolTip m_toolTip;
  std::pair<int, int> m_pointerCell{-1, -1};
  // Shared with a menu that is to open or is open: false once the list is gone.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace orven::platform::win32
