#pragma once
// In-memory controls that keep the contracts of platform/Controls.h and
// platform/SerialDevice.h on a FakeEventLoop, plus the user's side of each control for tests.
//
// Every user action (click, keystroke, pick, list gesture) and every byte delivery is one
// event of the loop (FakeEventLoop::dispatch): called from a test it has run when the call
// returns; called from inside a handler (or during a sleep) it waits until that handler has
// returned. The state change of a gesture (a toggled tick, a typed character, a stored list
// text) happens in that event, before the event it raises (the list: see its table).
// Program calls (setters, row operations) never raise an event.
// A control built from a ControlLayout keeps a copy of it, readable through spec(); its texts,
// items and columns are copied, so the caller's spec need not outlive the control.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fake/FakeEventLoop.h"
#include "platform/ControlTable.h"
#include "platform/Controls.h"
#include "platform/SerialDevice.h"
#include "platform/TimerFactory.h"

namespace orven::fake {

class FakeControl {
 public:
  virtual ~FakeControl() = default;
  FakeControl(const FakeControl&) = delete;
  FakeControl& operator=(const FakeControl&) = delete;

  const platform::ControlLayout& spec() const { return m_spec; }
  std::string_view name() const { return m_spec.name; }
  platform::ControlKind kind() const { return m_spec.kind; }

 protected:
  // Throws std::logic_error when spec.kind is not `kind`.
  FakeControl(FakeEventLoop& loop, const platform::ControlLayout& spec, platform::ControlKind kind);

  FakeEventLoop& loop() const { return m_loop; }
  // What `provider` gives, asked as one event of the loop; empty without a provider. Throws
  // std::logic_error inside a handler: a tooltip shows only while the loop is free.
  std::string askToolTip(const std::function<std::string()>& provider);
  // FakeEventLoop::dispatch / schedule, skipped if this control is gone by the time it runs.
  void dispatch(std::function<void()> action);
  FakeEventLoop::EventId schedule(std::chrono::microseconds at, std::function<void()> action);

 private:
  FakeEventLoop& m_loop;
  std::string m_name;
  std::string m_text;
  std::vector<std::string> m_itemTexts;
  std::vector<platform::ListItem> m_items;
  std::vector<std::string> m_columnTitles;
  std::vector<platform::ListColumn> m_columns;
  platform::ControlLayout m_spec;
  Lifetime m_lifetime;
};

class FakePushButton final : public FakeControl, public platform::PushButton {
 public:
  FakePushButton(FakeEventLoop& loop, const platform::ControlLayout& spec);

  std::string caption() const override { return m_caption; }
  void setCaption(std::string_view caption) override { m_caption = caption; }
  void onClicked(std::function<void()> handler) override { m_onClicked = std::move(handler); }

  // The user presses the button: clicked.
  void click();

 private:
  std::string m_caption;
  std::function<void()> m_onClicked;
};

class FakeEditBox final : public FakeControl, public platform::EditBox {
 public:
  FakeEditBox(FakeEventLoop& loop, const platform::ControlLayout& spec);

  std::string text() const override { return m_text; }
  void setText(std::string_view text) override { m_text = text; }
  void onTextChanged(std::function<void()> handler) override {
    m_onTextChanged = std::move(handler);
  }

  // The user replaces the whole text in one change (selects all, then types or pastes):
  // one text-changed, also when the new text equals the old one.
  void userSetText(std::string_view text);
  // Same as userSetText.
  void type(std::string_view text) { userSetText(text); }
  // The user types `keys` at the end of the text, one keystroke per UTF-8 character: one
  // event and one text-changed per character.
  void typeKeys(std::string_view keys);
  // The user deletes the last character: one text-changed; an empty box raises nothing.
  void backspace();

 private:
  std::string m_text;
  std::function<void()> m_onTextChanged;
};

class FakeCheckBox final : public FakeControl, public platform::CheckBox {
 public:
  FakeCheckBox(FakeEventLoop& loop, const platform::ControlLayout& spec);

  bool isChecked() const override { return m_checked; }
  void setChecked(bool checked) override { m_checked = checked; }
  void onClicked(std::function<void()> handler) override { m_onClicked = std::move(handler); }

  // The user clicks the box: it toggles, then clicked is raised.
  void click();

 private:
  bool m_checked = false;
  std::function<void()> m_onClicked;
};

// Items come from spec.items, the initial selection from spec.selectedIndex (by the
// setSelectedIndex rule).
class FakeDropDownList final : public FakeControl, public platform::DropDownList {
 public:
  FakeDropDownList(FakeEventLoop& loop, const platform::ControlLayout& spec);

  int count() const;
  int selectedIndex() const override { return m_selected; }
  void setSelectedIndex(int index) override;
  std::string text() const override;
  void onToolTipRequested(std::function<std::string()> provider) override {
    m_toolTip = std::move(provider);
  }
  void onSelectionChanged(std::function<void()> handler) override {
    m_onSelectionChanged = std::move(handler);
  }

  // The user picks item `index`, which raises the selection-changed event. Throws
  // std::logic_error when there is no such item.
  void userSelect(int index);
  // The tooltip the list shows now: the provider's text, empty without a provider. Asked as one
  // event of the loop; throws std::logic_error inside a handler.
  std::string toolTip();

 private:
  int m_selected = -1;
  std::function<std::string()> m_toolTip;
  std::function<void()> m_onSelectionChanged;
};

class FakeLabel final : public FakeControl, public platform::Label {
 public:
  FakeLabel(FakeEventLoop& loop, const platform::ControlLayout& spec);
  std::string text() const override { return std::string(spec().text); }
};

class FakeShape final : public FakeControl, public platform::Shape {
 public:
  FakeShape(FakeEventLoop& loop, const platform::ControlLayout& spec);
  platform::Colour fillColour() const override { return m_fill; }
  void setFillColour(platform::Colour colour) override { m_fill = colour; }
  void onToolTipRequested(std::function<std::string()> provider) override {
    m_toolTip = std::move(provider);
  }

  // The tooltip the shape shows now, asked as FakeDropDownList::toolTip() asks.
  std::string toolTip();

 private:
  platform::Colour m_fill;
  std::function<std::string()> m_toolTip;
};

// How the user ends an in-place edit of the report list.
struct EditEnd {
  enum class Kind { Enter, ClickRow, FocusOtherControl, Tab };
  Kind kind = Kind::Enter;
  int row = -1;  // ClickRow: the row clicked

  static const EditEnd Enter;              // Enter in the edit field
  static const EditEnd FocusOtherControl;  // a click on another control of the window
  static const EditEnd Tab;                // the window moves the focus to the next control
  // A click on row `row` of the list (the edited row or another).
  static constexpr EditEnd clickRow(int row) { return EditEnd{Kind::ClickRow, row}; }
};
inline constexpr EditEnd EditEnd::Enter{EditEnd::Kind::Enter};
inline constexpr EditEnd EditEnd::FocusOtherControl{EditEnd::Kind::FocusOtherControl};
inline constexpr EditEnd EditEnd::Tab{EditEnd::Kind::Tab};

// Rows of spec.columns.size() cells (5 without columns); starts with no rows, no
// current row (-1) and without the keyboard focus.
//
// User gestures, each one event of the loop, and what they raise, in this order:
//   focus()                      got-focus, if the list did not have the focus
//   clickRow(r)                  got-focus if the list did not have the focus; then
//                                current-row-changed if r was not the current row
//   beginEdit(r)                 begin-edit(r). r becomes the current row without an event (an
//                                edit starts on the current row) and the edit field takes the
//                                focus from the list.
//   endEditConfirm(text, how)    end-edit(r); then `text` is stored in column 0 of r
//   endEditCancel(how)           end-edit(r); the old text stays
//     ... and then, by `how`:
//       Enter                    the editor closes and the focus returns to the list: got-focus
//       clickRow(r2)             got-focus; then current-row-changed if r2 is not r
//       FocusOtherControl, Tab   nothing more: the list has lost the focus
//   setHasFocus(b)               no event: another control took the focus (false), or the list
//                                has it already (true)
//   rightClickRow(r)             as clickRow(r); then context-menu(r)
//   rightClickOutsideRows()      got-focus if the list did not have the focus; then
//                                context-menu(current row, none without one)
//   pressMenuKey()               context-menu(current row, none without one): the Menu key and
//                                Shift+F10
//   pressCopyKey()               copy (Ctrl+C)
//   chooseMenuItem(i)            the shown menu closes; menu-chosen(i), nothing else
//   dismissMenu()                the shown menu closes; nothing
// The selected row is the current row, as one click makes a row both. A right click, the Menu
// key or Ctrl+C during an open edit throw std::logic_error (end the edit first), as do the key
// gestures without the focus, and choosing with no menu shown or a disabled item.
// Gestures on a missing row, beginEdit during an edit and endEdit* without one throw
// std::logic_error. setRow() on the current row leaves no row current, as the Qt list does,
// unless that row is being edited: the edit stays open and the row current.
class FakeReportList final : public FakeControl, public platform::ReportList {
 public:
  FakeReportList(FakeEventLoop& loop, const platform::ControlLayout& spec);

  int rowCount() const override { return static_cast<int>(m_rows.size()); }
  void setRow(int row, std::span<const std::string_view> cells) override;
  std::string cellText(int row, int column = 0) const override;
  void onBeginEdit(std::function<void(int row)> handler) override {
    m_onBeginEdit = std::move(handler);
  }
  void onEndEdit(
      std::function<void(int row, const std::optional<std::string>& confirmed)> handler) override {
    m_onEndEdit = std::move(handler);
  }
  void onCurrentRowChanged(std::function<void()> handler) override {
    m_onCurrentRowChanged = std::move(handler);
  }
  void onGotFocus(std::function<void()> handler) override { m_onGotFocus = std::move(handler); }
  void onContextMenuRequested(std::function<void(std::optional<int> row)> handler) override {
    m_onContextMenu = std::move(handler);
  }
  // Shows the menu until an item is chosen or it is dismissed; a menu shown meanwhile replaces it.
  void showMenu(std::span<const platform::MenuItem> items, std::optional<int> actedOn) override;
  void onMenuChosen(std::function<void(int item)> handler) override {
    m_onMenuChosen = std::move(handler);
  }
  void onCopyRequested(std::function<void()> handler) override { m_onCopy = std::move(handler); }

  struct ShownItem {
    std::string text;
    bool enabled = true;
    std::string shortcut = {};
    bool separatorBefore = false;
    friend bool operator==(const ShownItem&, const ShownItem&) = default;
  };
  // The menu on screen, none when no menu is shown.
  const std::optional<std::vector<ShownItem>>& menu() const { return m_menu; }
  // The row the shown menu highlights, none without a menu or for the whole list.
  std::optional<int> menuRow() const { return m_menuRow; }

  int columnCount() const { return m_columnCount; }
  int currentRow() const { return m_currentRow; }
  bool hasFocus() const { return m_hasFocus; }
  // The row being edited in place, -1 when no edit is open.
  int editingRow() const { return m_editingRow; }

  void focus();
  void clickRow(int row);
  void beginEdit(int row);
  void endEditConfirm(std::string_view text, EditEnd how);
  void endEditCancel(EditEnd how = EditEnd::Enter);
  void setHasFocus(bool hasFocus) { m_hasFocus = hasFocus; }
  void rightClickRow(int row);
  void rightClickOutsideRows();
  void pressMenuKey();
  void pressCopyKey();
  void chooseMenuItem(int item);
  void dismissMenu();

 private:
  void requireNoEdit(const char* gesture) const;
  void requireFocus(const char* gesture) const;
  void requestMenu();
  bool hasRow(int row) const { return row >= 0 && row < rowCount(); }
  void requireRow(int row, const char* gesture) const;
  void endEdit(std::optional<std::string> confirmed, EditEnd how);
  // The list takes the focus (got-focus if it had not) and row `row` becomes current.
  void takeFocusAt(int row);

  int m_columnCount;
  std::vector<std::vector<std::string>> m_rows;
  int m_currentRow = -1;
  int m_editingRow = -1;
  bool m_hasFocus = false;
  std::function<void(int)> m_onBeginEdit;
  std::function<void(int row, const std::optional<std::string>& confirmed)> m_onEndEdit;
  std::function<void()> m_onCurrentRowChanged;
  std::function<void()> m_onGotFocus;
  std::function<void(std::optional<int>)> m_onContextMenu;
  std::function<void(int)> m_onMenuChosen;
  std::function<void()> m_onCopy;
  std::optional<std::vector<ShownItem>> m_menu;
  std::optional<int> m_menuRow;
};

// Ticks on the loop's clock. start(p) ticks first at now + p, then at every further multiple
// of p after the start. A tick that falls due while the loop is busy waits; the ticks that fall
// due meanwhile collapse into it, and the tick after it comes at the next multiple of p after
// the time it ran.
class FakeTimer final : public FakeControl, public platform::Timer {
 public:
  FakeTimer(FakeEventLoop& loop, const platform::ControlLayout& spec);

  // Throws std::logic_error for a period of 0 or less: the contract asks for p > 0.
  void start(milliseconds period) override;
  void stop() override;
  void onTick(std::function<void()> handler) override { m_onTick = std::move(handler); }

  // The period of the running timer, 0 when stopped.
  milliseconds period() const { return m_period; }
  bool isRunning() const { return m_period > milliseconds{0}; }
  // Ticks that have run since the timer was created.
  int tickCount() const { return m_tickCount; }

 private:
  void tick();

  milliseconds m_period{0};
  milliseconds m_origin{0};
  std::optional<FakeEventLoop::EventId> m_pending;
  int m_tickCount = 0;
  std::function<void()> m_onTick;
};

// Timers of no window, on the loop's clock: FakeTimers named "timer 1", "timer 2", ... in the
// order made.
class FakeTimerFactory final : public platform::TimerFactory {
 public:
  explicit FakeTimerFactory(FakeEventLoop& loop) : m_loop(loop) {}
  std::unique_ptr<platform::Timer> createTimer() override;

  // The timers made so far, in order; each pointer is valid while its owner keeps the timer.
  const std::vector<FakeTimer*>& created() const { return m_created; }

 private:
  FakeEventLoop& m_loop;
  std::vector<FakeTimer*> m_created;
};

struct OpenRecord {
  std::string path;
  platform::LineSettings settings;
};

// A scripted serial device. Bytes the test injects arrive at a virtual time and are delivered
// in one chunk per injection to the onBytesReceived handler, as one event of the loop, in
// arrival order. Bytes that have arrived but wait for a busy loop are dropped by purge(),
// purgeInput(), close() and vanish(); bytes injected while the device is closed, or delivered
// once it has closed, are lost. Writes take no virtual time and are drained when they return.
// The failed event of vanish() is one event of the loop, dropped by an open() or close() before
// it runs.
class FakeSerialDevice final : public FakeControl, public platform::SerialDevice {
 public:
  FakeSerialDevice(FakeEventLoop& loop, const platform::ControlLayout& spec);

  // Records every call in opens(). Throws std::logic_error when the device is open.
  bool open(std::string_view path, const platform::LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return m_open; }
  void purge() override;
  void purgeInput() override;
  // Open and not failing: records the bytes as one entry of writes() and its timeout, then
  // calls the onWrite responder; otherwise false and nothing recorded.
  bool write(std::span<const std::uint8_t> bytes, milliseconds timeout) override;
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override {
    m_onBytes = std::move(handler);
  }
  void onFailed(std::function<void()> handler) override { m_onFailed = std::move(handler); }

  // Later opens fail (true) or succeed again (false), for the reason given.
  void refuseOpen(bool refuse, platform::OpenFailure failure = {}) {
    m_refuseOpen = refuse;
    m_openFailure = std::move(failure);
  }
  platform::OpenFailure lastOpenFailure() const override { return m_openFailure; }
  // Later writes time out (true): false, nothing recorded; the device stays open.
  void failWrites(bool fail) { m_failWrites = fail; }
  // The open device fails and closes itself (unplugged): not open, writes fail, undelivered
  // bytes are dropped, and the failed event follows. Nothing on a closed device.
  void vanish();
  // Bytes arrive now; delivered at once, or after the running handler.
  void inject(std::vector<std::uint8_t> bytes);
  // Bytes arrive at `at` (delivered then, or once the loop is free after that).
  void injectAt(std::chrono::microseconds at, std::vector<std::uint8_t> bytes);
  // Called with the bytes of each recorded write, inside the write call, so it runs inside the
  // handler that wrote; a scripted meter answers through injectAt().
  void onWrite(std::function<void(std::span<const std::uint8_t>)> responder) {
    m_responder = std::move(responder);
  }

  const std::vector<std::vector<std::uint8_t>>& writes() const { return m_writes; }
  // When each entry of writes() was made.
  const std::vector<milliseconds>& writeTimes() const { return m_writeTimes; }
  const std::vector<milliseconds>& writeTimeouts() const { return m_writeTimeouts; }
  const std::vector<OpenRecord>& opens() const { return m_opens; }
  // purge() calls (both buffers) and purgeInput() calls, counted apart.
  int purgeCount() const { return m_purgeCount; }
  int inputPurgeCount() const { return m_inputPurgeCount; }

 private:
  void arrive(std::chrono::microseconds at, std::vector<std::uint8_t> bytes);
  void deliver(std::uint64_t chunk, const std::vector<std::uint8_t>& bytes);
  void dropArrived();

  bool m_open = false;
  bool m_refuseOpen = false;
  platform::OpenFailure m_openFailure;
  bool m_failWrites = false;
  int m_purgeCount = 0;
  int m_inputPurgeCount = 0;
  // Counts open() and close() calls: a failed event raised before the next one is dropped.
  std::uint64_t m_openCloseCalls = 0;
  std::vector<OpenRecord> m_opens;
  std::vector<std::vector<std::uint8_t>> m_writes;
  std::vector<milliseconds> m_writeTimes;
  std::vector<milliseconds> m_writeTimeouts;
  // Chunks injected and not yet delivered, by number, with their arrival time.
  std::map<std::uint64_t, std::chrono::microseconds> m_undelivered;
  std::uint64_t m_nextChunk = 0;
  std::function<void(std::span<const std::uint8_t>)> m_onBytes;
  std::function<void()> m_onFailed;
  std::function<void(std::span<const std::uint8_t>)> m_responder;
};

}  // namespace orven::fake
