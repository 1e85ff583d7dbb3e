#pragma once
// Contracts of the controls the core puts on its window. Every implementation keeps them:
// - Texts cross this boundary as UTF-8.
// - Events are raised on the user-interface thread, one at a time, never from inside a call
//   the core makes on the same control (a setter raises no event), and never while another
//   handler runs: an event that happens meanwhile waits until the running handler returns.
// - A handler may be replaced at any time; an empty handler ignores the event.
// - Controls are owned by their window and live exactly as long as it does.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ControlTable.h"
#include "platform/Timer.h"

namespace orven::platform {

class PushButton {
 public:
  virtual ~PushButton() = default;
  virtual std::string caption() const = 0;
  virtual void setCaption(std::string_view caption) = 0;
  // Raised when the user presses the button (mouse or keyboard).
  virtual void onClicked(std::function<void()> handler) = 0;
};

class EditBox {
 public:
  virtual ~EditBox() = default;
  virtual std::string text() const = 0;
  // Replaces the text; raises no text-changed event.
  virtual void setText(std::string_view text) = 0;
  // Raised after every change the user makes, keystroke by keystroke (typing, deleting,
  // pasting, cutting).
  virtual void onTextChanged(std::function<void()> handler) = 0;
};

// A drop-down list that cannot be typed into; the user only picks an item.
class DropDownList {
 public:
  virtual ~DropDownList() = default;
  // 0-based index of the selected item, -1 when none is selected.
  virtual int selectedIndex() const = 0;
  // An index above the last item selects the last item; -1 or below selects nothing, and the
  // list then shows an empty text. Raises no event.
  virtual void setSelectedIndex(int index) = 0;
  // The text the list shows: the selected item's text, or empty when none is selected.
  virtual std::string text() const = 0;
  // Asked each time the list is about to show its tooltip; an empty text shows none.
  virtual void onToolTipRequested(std::function<std::string()> provider) = 0;
  // Raised after the user has picked an entry (mouse or keyboard), also the one already
  // selected; never for setSelectedIndex().
  virtual void onSelectionChanged(std::function<void()> handler) = 0;
};

// A two-state auto check box.
class CheckBox {
 public:
  virtual ~CheckBox() = default;
  virtual bool isChecked() const = 0;
  // Changes the tick without raising the clicked event.
  virtual void setChecked(bool checked) = 0;
  // Raised after the box has toggled itself on a user click or key press.
  virtual void onClicked(std::function<void()> handler) = 0;
};

class Label {
 public:
  virtual ~Label() = default;
  virtual std::string text() const = 0;
};

// A filled circle inscribed in its square, outlined by a one-pixel black line.
class Shape {
 public:
  virtual ~Shape() = default;
  // Returns exactly the value last set (or the initial fill of its ControlLayout).
  virtual Colour fillColour() const = 0;
  virtual void setFillColour(Colour colour) = 0;
  // Asked each time the shape is about to show its tooltip; an empty text shows none.
  virtual void onToolTipRequested(std::function<std::string()> provider) = 0;
};

// One entry of a popup menu. "&" marks the mnemonic that follows it ("&&" is a plain "&").
struct MenuItem {
  std::string_view text;  // UTF-8
  bool enabled = true;    // a disabled item shows greyed and cannot be chosen
  // The key that does the same outside the menu ("Ctrl+C"), shown right-aligned beside the
  // text; showing it binds no key.
  std::string_view shortcut = {};
  // A separator line between this item and the one before it; it is no item of its own.
  bool separatorBefore = false;
};

// A report-view list: rows of text cells, column 0 editable in place by the user.
// Row operations made through this interface raise none of the four events.
// At the end of an in-place edit the end-edit event comes first; a confirmed text is stored
// in column 0 once the end-edit handler has returned, before got-focus or
// current-row-changed is raised; a cancelled edit keeps the old text.
class ReportList {
 public:
  virtual ~ReportList() = default;
  virtual int rowCount() const = 0;
  // A cell whose text the list cannot show whole in its column's width, at the list's font,
  // shows the whole text (line breaks as blanks) as its tooltip; other cells have none.
  //
  // Sets row `row` to `cells`, one text per column in column order (cells missing at the end
  // are empty, extra ones are ignored): replaces the row when it exists, appends it when `row`
  // is rowCount(), and does nothing for any other index. A replaced row looks as a row deleted
  // and inserted anew at its place:
  // - it is not selected;
  // - it loses the focus if it had it: then no row is focused (Qt), or the focus passes to the
  //   next row, or to the one before it for the last row (Win32);
  // - an open in-place edit stays open: its field shows the new column-0 text if the edited
  //   row's text changed (Qt); the edit ends, without an end-edit event and without storing its
  //   text, when the row the focus passes to lies out of view, as replacing all 42 rows of the
  //   register list does (Win32);
  // - no event is raised.
  // The other rows keep their texts and their selection, and the list its scroll position.
  virtual void setRow(int row, std::span<const std::string_view> cells) = 0;
  // The whole text of a cell; no such row (or column): empty text.
  virtual std::string cellText(int row, int column = 0) const = 0;
  // In-place editing of a row's column-0 text starts; argument: the row.
  virtual void onBeginEdit(std::function<void(int row)> handler) = 0;
  // That edit ends; arguments: the row, and the confirmed text the row is about to hold, or
  // none for a cancelled edit (the row keeps its text).
  virtual void onEndEdit(
      std::function<void(int row, const std::optional<std::string>& confirmed)> handler) = 0;
  // A row becomes the focused row.
  virtual void onCurrentRowChanged(std::function<void()> handler) = 0;
  // The list receives the keyboard focus.
  virtual void onGotFocus(std::function<void()> handler) = 0;

  // The context menu. A platform that has none keeps the defaults below: it never raises these
  // events and shows nothing.
  //
  // Raised when the user asks for the list's context menu: a right click on a row or outside
  // the rows, the Menu key, Shift+F10. A right click on a row first selects it exactly as a left
  // click does, with the same events (got-focus, current-row-changed), and never starts an
  // in-place edit. Argument: the row selected as the menu opens, none when no row is selected.
  virtual void onContextMenuRequested(std::function<void(std::optional<int> row)> handler) {
    (void)handler;
  }
  // Shows `items` as a popup menu where the last context-menu request was made (at the pointer,
  // or beside the selected row or the list's corner for a key) and returns at once, before the
  // user chooses. Choosing an item raises the menu-chosen event with its index in `items`, and no
  // other event of the list; dismissing the menu raises nothing. The texts are copied.
  // `actedOn`: the row the menu acts on, none for the whole list. While the menu is open that
  // row shows highlighted as a selected row of the focused list does, whatever its selection
  // meanwhile (a replaced row is not selected); once the menu has closed it shows as before.
  virtual void showMenu(std::span<const MenuItem> items, std::optional<int> actedOn) {
    (void)items;
    (void)actedOn;
  }
  virtual void onMenuChosen(std::function<void(int item)> handler) { (void)handler; }
  // Ctrl+C while the list has the keyboard focus (not inside an open in-place editor).
  virtual void onCopyRequested(std::function<void()> handler) { (void)handler; }
};

}  // namespace orven::platform
