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

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Controls.h"
#include "platform/win32/WindowEvents.h"

namespace orven::platform::win32 {

class Win32ReportList final : public ReportList, public ChildControl {
 public:
  Win32ReportList(HWND hwnd, WindowEvents& events, std::span<const ListColumn> columns);

  int rowCount() const override { return static_cast<int>(m_rows.size()); }
  // A replaced row keeps its item: each cell whose text changed is set again. Its selection, its
  // focus and the selection mark go as after LVM_DELETEITEM and LVM_INSERTITEM; an open edit
  // stays open unless handing on the focus scrolls the list, which ends the edit.
  void setRow(int row, std::span<const std::string_view> cells) override;
  std::string cellText(int row, int column = 0) const override;
  void onBeginEdit(std::function<void(int row)> handler) override;
  void onEndEdit(
      std::function<void(int row, const std::optional<std::string>& confirmed)> handler) override;
  void onCurrentRowChanged(std::function<void()> handler) override;
  void onGotFocus(std::function<void()> handler) override;

  HWND handle() const override { return m_hwnd; }
  bool notify(const NMHDR& header, LRESULT& result) override;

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
  void setShownText(int row, int column, std::string_view text);
  LRESULT beginEdit(const NMLVDISPINFOW& info);
  LRESULT endEdit(NMLVDISPINFOW& info);
  // Raised now, or held back while an edit is open.
  void raiseOrHold(std::function<void()> event);
  void releaseHeld();

  HWND m_hwnd;
  WindowEvents& m_events;
  std::size_t m_columnCount;
  std::vector<std::vector<std::string>> m_rows;
  int m_programChanges = 0;
  bool m_editing = false;
  std::vector<std::function<void()>> m_held;
  std::function<void(int)> m_beginEdit;
  std::function<void(int row, const std::optional<std::string>& confirmed)> m_endEdit;
  std::function<void()> m_currentRowChanged;
  std::function<void()> m_gotFocus;
};

}  // namespace orven::platform::win32
