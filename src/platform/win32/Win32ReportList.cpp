/*
 * Keeps the rows of a report-view list control and turns its notifications into events for the
 * handlers set here. m_rows holds each cell's full text, while the control gets it on one line;
 * setRow brings both up to date and repaints little more than what changed. Notifications arrive
 * through notify and mouse messages through a window subclass; the events they cause go to the
 * gate at once or are held until a label edit or the handling of a right click is over. A context
 * menu takes two steps: contextMenu asks the handler, and showMenu posts the menu that runMenu
 * then shows. While m_programChanges is above zero, changes of row and focus raise no event.
 */
#include "platform/win32/Win32ReportList.h"

#include <algorithm>
#include <utility>

#include "platform/win32/Text.h"

namespace orven::platform::win32 {
namespace {

int columnFormat(HAlign align) {
  switch (align) {
    case HAlign::Centre:
      return LVCFMT_CENTER;
    case HAlign::Right:
      return LVCFMT_RIGHT;
    // Shares the return below the switch, which also serves a value outside the enumeration.
    case HAlign::Left:
      break;
  }
  return LVCFMT_LEFT;
}

}  // namespace

Win32ReportList::Win32ReportList(HWND hwnd, WindowEvents& events,
                                 std::span<const ListColumn> columns)
    : m_hwnd(hwnd), m_events(events), m_columnCount(columns.size()), m_toolTip(events) {
  const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP;
  // The same bits as mask and value switch these styles on and leave other extended styles alone.
  SendMessageW(m_hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  int index = 0;
  for (const ListColumn& spec : columns) {
    std::wstring title = widen(spec.title);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = columnFormat(spec.align);
    column.cx = spec.width;
    column.pszText = title.data();
    // The subitem number equals the index into m_rows' cells. It stays so when the user drags a
    // header to another place, because only the display order changes.
    column.iSubItem = index;
    SendMessageW(m_hwnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&column));
    ++index;
  }
  // The object's address is the reference data, so the object must stay where it is while the
  // subclass is installed. Removing it takes the same procedure and the same id, 1.
  SetWindowSubclass(m_hwnd, &subclassProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
  m_toolTip.setProvider(m_hwnd, [this] {
    const auto [row, column] = cellUnderPointer();
    return cutText(row, column);
  });
}

// Returns {-1, -1} when the pointer is on no item. cellText answers that pair with an empty text,
// so no tip appears there.
std::pair<int, int> Win32ReportList::cellUnderPointer() const {
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(m_hwnd, &at);
  LVHITTESTINFO hit{};
  hit.pt = at;
  if (SendMessageW(m_hwnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0 ||
      hit.iItem < 0 || (hit.flags & LVHT_ONITEM) == 0) {
    return {-1, -1};
  }
  return {hit.iItem, hit.iSubItem};
}

std::string Win32ReportList::cutText(int row, int column) const {
  const std::string text = cellText(row, column);
  if (text.empty()) {
    return {};
  }
  // The width LVSCW_AUTOSIZE gives a column for a text: its width and 12 pixels of padding.
  constexpr int kPadding = 12;
  const std::wstring shown = oneLine(widen(text));
  const auto width = static_cast<int>(
      SendMessageW(m_hwnd, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(shown.c_str())));
  const auto columnWidth =
      static_cast<int>(SendMessageW(m_hwnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
  // Measures the text as the control shows it, on one line. In a column of 100 pixels a text of 89
  // needs 101 and gets a tip; one of 88 fits exactly and gets none.
  return width + kPadding > columnWidth ? narrow(shown) : std::string();
}

void Win32ReportList::pointerMoved() {
  const std::pair<int, int> cell = cellUnderPointer();
  if (cell != m_pointerCell) {
    // The tip shown is about another cell: hidden, it asks again when it next shows.
    m_pointerCell = cell;
    m_toolTip.hide();
  }
}

LRESULT CALLBACK Win32ReportList::subclassProcedure(HWND hwnd, UINT message, WPARAM wParam,
                                                    LPARAM lParam, UINT_PTR, DWORD_PTR self) {
  if (message == WM_RBUTTONDOWN) {
    // Returns at once because rightButtonDown passes the message on itself; falling through would
    // give it to the control twice.
    return reinterpret_cast<Win32ReportList*>(self)->rightButtonDown(message, wParam, lParam);
  }
  if (message == WM_MOUSEMOVE) {
    reinterpret_cast<Win32ReportList*>(self)->pointerMoved();
  }
  if (message == WM_NCDESTROY) {
    // The subclass has to go before the window does; the message still travels on below.
    RemoveWindowSubclass(hwnd, &subclassProcedure, 1);
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The control sends its focus and menu notifications from inside its own handling of the button.
// raiseOrHold collects them meanwhile, and they are raised afterwards in the order of their Kind
// values; the stable sort keeps arrival order within one kind.
LRESULT Win32ReportList::rightButtonDown(UINT message, WPARAM wParam, LPARAM lParam) {
  m_rightClick = true;
  const LRESULT result = DefSubclassProc(m_hwnd, message, wParam, lParam);
  m_rightClick = false;
  std::stable_sort(m_rightClickHeld.begin(), m_rightClickHeld.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Taken out of the member first, so the loop does not run over a vector that a handler's doings
  // could fill again.
  std::vector<std::pair<Kind, std::function<void()>>> held = std::move(m_rightClickHeld);
  // A moved-from vector has no promised content; this makes it empty.
  m_rightClickHeld.clear();
  for (auto& [kind, event] : held) {
    m_events.raise(std::move(event));
  }
  return result;
}

// A row equal to rowCount() is appended, one beyond it is ignored. Missing cells become empty and
// surplus ones are dropped: with three columns, two cells leave the third empty.
void Win32ReportList::setRow(int row, std::span<const std::string_view> cells) {
  if (row < 0 || row > rowCount()) {
    return;
  }
  // At least one text even without columns, because an append reads texts[0].
  std::vector<std::string> texts(std::max<std::size_t>(m_columnCount, 1));
  for (std::size_t c = 0; c < texts.size() && c < cells.size(); ++c) {
    texts[c] = cells[c];
  }
  // Lives until the method returns, so it covers the notifications that the messages below set
  // off.
  ProgramChange change(*this);
  const bool append = row == rowCount();
  if (append) {
    std::wstring shown = oneLine(widen(texts[0]));
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = shown.data();
    // m_rows grows only after the control has taken the row, so a failed insert (-1) leaves both
    // at the same length.
    if (SendMessageW(m_hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) != row) {
      return;
    }
    m_rows.emplace_back(texts.size());
    // The insert has already shown column 0; storing it here makes the loop below skip it.
    m_rows.back()[0] = texts[0];
  } else {
    // An existing row gets new content, so its selection and focus must not pass to that content.
    forgetState(row);
  }
  std::vector<std::string>& stored = m_rows[static_cast<std::size_t>(row)];
  // The control invalidates more than the cell whose text it sets (the whole row, for column 0):
  // what was invalid before stays so, and of the row only the changed cells are added.
  HRGN invalid = nullptr;
  for (std::size_t c = 0; c < texts.size(); ++c) {
    if (stored[c] != texts[c]) {
      if (invalid == nullptr && !append) {
        // Made at the first cell that differs, so an unchanged row costs no repaint. The update
        // region has to be read before setShownText, which adds to it.
        invalid = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(m_hwnd, invalid, FALSE);
      }
      setShownText(row, static_cast<int>(c), texts[c]);
      stored[c] = std::move(texts[c]);
      if (invalid != nullptr) {
        RECT cell{};
        // On entry, top carries the subitem's number and left the kind of rectangle wanted; the
        // control overwrites both with the result.
        cell.top = static_cast<LONG>(c);
        // Column 0's bounds are the whole row's; its label is the cell.
        cell.left = c == 0 ? LVIR_LABEL : LVIR_BOUNDS;
        if (SendMessageW(m_hwnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&cell)) != 0) {
          HRGN one = CreateRectRgnIndirect(&cell);
          CombineRgn(invalid, invalid, one, RGN_OR);
          DeleteObject(one);
        }
      }
    }
  }
  if (invalid != nullptr) {
    // Wipes out what the control invalidated itself; the next call puts back the earlier region
    // plus the changed cells. An appended row never comes here and keeps the control's own
    // invalidation.
    ValidateRect(m_hwnd, nullptr);
    InvalidateRgn(m_hwnd, invalid, TRUE);
    DeleteObject(invalid);
  }
}

// Clears the row's focus and selection and hands focus and selection mark to a neighbour. The
// selection itself is not handed on.
void Win32ReportList::forgetState(int row) {
  const auto state = [this](int item, UINT mask) {
    return static_cast<UINT>(SendMessageW(m_hwnd, LVM_GETITEMSTATE, static_cast<WPARAM>(item),
                                          static_cast<LPARAM>(mask)));
  };
  const auto setState = [this](int item, UINT mask, UINT value) {
    LVITEMW change{};
    change.stateMask = mask;
    change.state = value;
    SendMessageW(m_hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                 reinterpret_cast<LPARAM>(&change));
  };
  // The next row, or the one before for the last: row 4 of 5 gives 3. A row on its own gives -1.
  const int heir = row + 1 < rowCount() ? row + 1 : row - 1;
  // Focus and mark are read before the state is cleared; afterwards the focus could no longer be
  // seen.
  const bool focused = (state(row, LVIS_FOCUSED) & LVIS_FOCUSED) != 0;
  const bool marked = SendMessageW(m_hwnd, LVM_GETSELECTIONMARK, 0, 0) == row;
  setState(row, LVIS_FOCUSED | LVIS_SELECTED, 0);
  if (focused && heir >= 0) {
    focusKeepingScrollPosition(heir);
  }
  if (marked) {
    // An heir of -1 removes the mark.
    SendMessageW(m_hwnd, LVM_SETSELECTIONMARK, 0, heir);
  }
}

void Win32ReportList::focusKeepingScrollPosition(int row) {
  const auto focus = [this, row] {
    LVITEMW change{};
    change.stateMask = LVIS_FOCUSED;
    change.state = LVIS_FOCUSED;
    SendMessageW(m_hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&change));
  };
  // The list view scrolls a row it is told to focus into view (wine does so at once): handing
  // on the focus of replaced rows would pull the list to the last rows at every reply. Where the
  // row lies out of view, the list is scrolled back, unseen.
  const int top = static_cast<int>(SendMessageW(m_hwnd, LVM_GETTOPINDEX, 0, 0));
  const int perPage = static_cast<int>(SendMessageW(m_hwnd, LVM_GETCOUNTPERPAGE, 0, 0));
  // A row in view needs no scrolling: with top 10 and 20 rows a page, rows 10 to 29 take this
  // short way.
  if (row >= top && row < top + perPage) {
    focus();
    return;
  }
  const int left = GetScrollPos(m_hwnd, SB_HORZ);
  // With redrawing off, neither the jump nor the way back shows.
  SendMessageW(m_hwnd, WM_SETREDRAW, FALSE, 0);
  focus();
  // The movement is measured, not assumed, as the control may not scroll. If the top went from 10
  // to 15 with rows 17 pixels high, the list scrolls back by -85 pixels.
  const int rowsMoved = static_cast<int>(SendMessageW(m_hwnd, LVM_GETTOPINDEX, 0, 0)) - top;
  const int pixelsMoved = GetScrollPos(m_hwnd, SB_HORZ) - left;
  if (rowsMoved != 0 || pixelsMoved != 0) {
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    // Rows in report view share one height, so the first row's will do.
    SendMessageW(m_hwnd, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds));
    // In report view the list scrolls by whole rows, given in pixels.
    SendMessageW(m_hwnd, LVM_SCROLL, static_cast<WPARAM>(-pixelsMoved),
                 static_cast<LPARAM>(-rowsMoved * (bounds.bottom - bounds.top)));
  }
  SendMessageW(m_hwnd, WM_SETREDRAW, TRUE, 0);
  // What changed while redrawing was off has not been painted, so the whole list is painted again.
  InvalidateRect(m_hwnd, nullptr, TRUE);
}

// Answers from m_rows and not from the control, whose copy has lost its line breaks. A row or
// column out of range gives an empty text.
std::string Win32ReportList::cellText(int row, int column) const {
  if (!validRow(row) || column < 0 || static_cast<std::size_t>(column) >= m_columnCount) {
    return {};
  }
  return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void Win32ReportList::onBeginEdit(std::function<void(int row)> handler) {
  m_beginEdit = std::move(handler);
}

void Win32ReportList::onEndEdit(
    std::function<void(int row, const std::optional<std::string>& confirmed)> handler) {
  m_endEdit = std::move(handler);
}

void Win32ReportList::onCurrentRowChanged(std::function<void()> handler) {
  m_currentRowChanged = std::move(handler);
}

void Win32ReportList::onGotFocus(std::function<void()> handler) {
  m_gotFocus = std::move(handler);
}

void Win32ReportList::onContextMenuRequested(std::function<void(std::optional<int> row)> handler) {
  m_contextMenu = std::move(handler);
}

void Win32ReportList::onMenuChosen(std::function<void(int item)> handler) {
  m_menuChosen = std::move(handler);
}

void Win32ReportList::onCopyRequested(std::function<void()> handler) {
  m_copy = std::move(handler);
}

int Win32ReportList::selectedRow() const {
  // Searching after -1 starts at the first row; the result is -1 when no row is selected.
  return static_cast<int>(
      SendMessageW(m_hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Gives the point under the selected row's left end, or the client area's top left corner if no
// row is selected or its lower edge is out of view.
POINT Win32ReportList::keyboardMenuPosition() const {
  POINT at{0, 0};
  RECT client{};
  GetClientRect(m_hwnd, &client);
  RECT row{};
  row.left = LVIR_BOUNDS;
  const int selected = selectedRow();
  if (selected >= 0 &&
      SendMessageW(m_hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(selected),
                   reinterpret_cast<LPARAM>(&row)) != FALSE &&
      row.bottom > client.top && row.bottom <= client.bottom) {
    // Scrolled sideways, the row begins left of the client area: a left of -40 is held at 0.
    at = {std::max(row.left, client.left), row.bottom};
  }
  ClientToScreen(m_hwnd, &at);
  return at;
}

bool Win32ReportList::contextMenu(POINT at) {
  // WM_CONTEXTMENU carries -1, -1 when the menu was asked for by keyboard.
  if (at.x == -1 && at.y == -1) {
    at = keyboardMenuPosition();
  }
  const int selected = selectedRow();
  const std::optional<int> row = selected >= 0 ? std::optional<int>(selected) : std::nullopt;
  // The position is stored when the event runs, so m_menuAt belongs to the request the handler is
  // answering even if the event was held. The row is the one selected at the time of the request.
  raiseOrHold(Kind::Menu, [this, at, row] {
    m_menuAt = at;
    if (m_contextMenu) {
      m_contextMenu(row);
    }
  });
  return true;
}

// The menu is shown later, from a posted event, so texts are copied out of the span now. The tab
// puts the shortcut in the menu's right-hand column.
void Win32ReportList::showMenu(std::span<const MenuItem> items, std::optional<int> actedOn) {
  std::vector<ShownItem> shown;
  for (const MenuItem& item : items) {
    std::wstring text = widen(item.text);
    if (!item.shortcut.empty()) {
      text += L'\t' + widen(item.shortcut);
    }
    shown.push_back({std::move(text), item.enabled, item.separatorBefore});
  }
  m_events.post([this, alive = m_alive, shown = std::move(shown), row = actedOn.value_or(-1)] {
    // The flag is shared with the lambda, so it can be read without touching the list, which may
    // be gone by now.
    if (*alive) {
      runMenu(shown, row);
    }
  });
}

void Win32ReportList::runMenu(const std::vector<ShownItem>& items, int actedOn) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) {
    return;
  }
  UINT_PTR id = 1;  // 0 is what TrackPopupMenuEx returns for a dismissed menu
  for (const ShownItem& item : items) {
    // Nothing stands above the first item, so a separator there is left out.
    if (item.separatorBefore && id > 1) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    // Disabled items take an id too and separators take none, so id - 1 is always the index in
    // `items`: the third item has id 3 and index 2.
    AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), id++, item.text.c_str());
  }
  // The menu's owner: the top-level window, which the menu's modal loop keeps active.
  HWND owner = GetAncestor(m_hwnd, GA_ROOT);
  // TrackPopupMenuEx dispatches messages until the menu closes, and the list may be destroyed
  // meanwhile. This local copy is tested before a member is used again.
  const std::shared_ptr<bool> alive = m_alive;
  setMarkedRow(actedOn);
  const BOOL chosen = TrackPopupMenuEx(
      menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
      m_menuAt.x, m_menuAt.y, owner, nullptr);
  // Comes before the test of the flag, so the menu is freed on both ways out.
  DestroyMenu(menu);
  if (!*alive) {
    return;
  }
  setMarkedRow(-1);
  if (chosen <= 0) {
    return;
  }
  const int index = chosen - 1;
  m_events.raise([this, index] {
    if (m_menuChosen) {
      m_menuChosen(index);
    }
  });
}

void Win32ReportList::setMarkedRow(int row) {
  const int before = m_markedRow;
  m_markedRow = row;
  // The old row loses its colours and the new one gains them; validRow passes over -1, which
  // stands for no row.
  for (int changed : {before, row}) {
    if (validRow(changed)) {
      SendMessageW(m_hwnd, LVM_REDRAWITEMS, static_cast<WPARAM>(changed),
                   static_cast<LPARAM>(changed));
    }
  }
  // Paints now, so the mark does not wait for the next WM_PAINT from the message loop.
  UpdateWindow(m_hwnd);
}

LRESULT Win32ReportList::customDraw(NMLVCUSTOMDRAW& draw) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Asks for a notification per item only while a row is marked; otherwise the control draws
      // without asking.
      return m_markedRow >= 0 ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    case CDDS_ITEMPREPAINT:
      if (static_cast<int>(draw.nmcd.dwItemSpec) == m_markedRow) {
        // Drawn in these colours rather than by its state; full-row select carries them to the
        // subitems.
        draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);
        draw.clrText = GetSysColor(COLOR_HIGHLIGHTTEXT);
        draw.clrTextBk = GetSysColor(COLOR_HIGHLIGHT);
        return CDRF_NEWFONT;
      }
      return CDRF_DODEFAULT;
    default:
      return CDRF_DODEFAULT;
  }
}

// Changes only what the control shows; bringing m_rows up to date is the caller's part.
void Win32ReportList::setShownText(int row, int column, std::string_view text) {
  std::wstring shown = oneLine(widen(text));
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = shown.data();
  SendMessageW(m_hwnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

bool Win32ReportList::notify(const NMHDR& header, LRESULT& result) {
  // Asked before the sender is compared, since the tip's notifications need not come from the
  // list's window.
  if (m_toolTip.notify(header, result)) {
    return true;
  }
  if (header.hwndFrom != m_hwnd) {
    return false;
  }
  switch (header.code) {
    case NM_CUSTOMDRAW:
      result =
          customDraw(const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header)));
      return true;
    case LVN_BEGINLABELEDITW:
      result = beginEdit(reinterpret_cast<const NMLVDISPINFOW&>(header));
      return true;
    case LVN_ENDLABELEDITW:
      result = endEdit(const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header)));
      return true;
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      // Moving the focus from row 2 to row 5 reports a loss and a gain; only the gain counts, so
      // the handler is called once.
      const bool focusedNow =
          (change.uNewState & LVIS_FOCUSED) != 0 && (change.uOldState & LVIS_FOCUSED) == 0;
      if (m_programChanges == 0 && (change.uChanged & LVIF_STATE) != 0 && focusedNow) {
        raiseOrHold(Kind::RowChanged, [this] {
          if (m_currentRowChanged) {
            m_currentRowChanged();
          }
        });
      }
      result = 0;
      return true;
    }
    case LVN_KEYDOWN: {
      const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
      const bool control = GetKeyState(VK_CONTROL) < 0;
      const bool alt = GetKeyState(VK_MENU) < 0;
      // AltGr arrives as Ctrl+Alt, so AltGr+C, which types a character on some keyboards, is not
      // taken for a copy.
      if (key.wVKey == 'C' && control && !alt) {
        m_events.raise([this] {
          if (m_copy) {
            m_copy();
          }
        });
      } else if (key.wVKey == VK_F2 && !control && !alt && GetKeyState(VK_SHIFT) >= 0) {
        // The list view leaves F2 to its owner: it opens the focused row's editor.
        const LRESULT focused =
            SendMessageW(m_hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
        if (focused >= 0) {
          SendMessageW(m_hwnd, LVM_EDITLABELW, static_cast<WPARAM>(focused), 0);
        }
      }
      result = 0;
      return true;
    }
    case NM_SETFOCUS:
      if (m_programChanges == 0) {
        raiseOrHold(Kind::GotFocus, [this] {
          if (m_gotFocus) {
            m_gotFocus();
          }
        });
      }
      result = 0;
      return true;
    default:
      return false;
  }
}

LRESULT Win32ReportList::beginEdit(const NMLVDISPINFOW& info) {
  // From here until endEdit, raiseOrHold keeps back row and focus events, so they are not reported
  // in the middle of an edit.
  m_editing = true;
  const int row = info.item.iItem;
  m_events.raise([this, row] {
    if (m_beginEdit) {
      m_beginEdit(row);
    }
  });
  return FALSE;  // every edit may start
}

LRESULT Win32ReportList::endEdit(NMLVDISPINFOW& info) {
  m_editing = false;
  const int row = info.item.iItem;
  const bool confirmed = info.item.pszText != nullptr;
  if (m_programChanges > 0) {
    // A row operation of the program cut the edit short: the focus it handed on scrolled the
    // list.
    releaseHeld();
    // The handler is not told, and FALSE makes the control drop the typed text.
    return FALSE;
  }
  std::optional<std::string> text;
  if (confirmed) {
    // Taken before the loop below puts blanks in the buffer, so the handler and m_rows get the
    // line breaks.
    text = narrow(info.item.pszText);
  }
  m_events.raise([this, row, text] {
    if (m_endEdit) {
      m_endEdit(row, text);
    }
  });
  if (text) {
    // Raised after the handler's event, so a handler that reads the cell finds the old text. The
    // row is tested again when the event runs, because the handler may have changed the rows.
    m_events.raise([this, row, text = *text] {
      if (validRow(row)) {
        m_rows[static_cast<std::size_t>(row)][0] = text;
      }
    });
    // The control stores the edit's text for showing it: on one line, like every cell. The
    // blanks replace the line breaks one for one, so the text keeps its length.
    for (wchar_t* c = info.item.pszText; *c != L'\0'; ++c) {
      if (*c == L'\r' || *c == L'\n') {
        *c = L' ';
      }
    }
  }
  releaseHeld();
  // TRUE makes the control keep the text in the buffer, FALSE restores the old label.
  return confirmed ? TRUE : FALSE;
}

// An edit takes precedence over a right click: row and focus events then wait for endEdit, while a
// menu request is held by the right click alone.
void Win32ReportList::raiseOrHold(Kind kind, std::function<void()> event) {
  if (m_editing && kind != Kind::Menu) {
    m_held.push_back(std::move(event));
  } else if (m_rightClick) {
    m_rightClickHeld.emplace_back(kind, std::move(event));
  } else {
    m_events.raise(std::move(event));
  }
}

void Win32ReportList::releaseHeld() {
  // From the message loop: the control stores the text only after LVN_ENDLABELEDIT returns.
  for (std::function<void()>& event : m_held) {
    m_events.defer(std::move(event));
  }
  // The moved-from functions are dropped, so the next edit starts with an empty list.
  m_held.clear();
}

}  // namespace orven::platform::win32
