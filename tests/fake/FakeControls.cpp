/*
 * Simulates a window's controls and a serial line on a virtual event loop, so that tests can play
 * the user and the device. A gesture first checks that it is possible and throws std::logic_error
 * if not; the rest is dispatched to the loop, where state changes first and the handler is raised
 * after, with the edit of a list cell as the exception. Setters called by the program change state
 * without raising anything. Timer ticks and serial bytes are scheduled events on the same clock,
 * so their order against gestures is repeatable.
 */
#include "fake/FakeControls.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "fake/Raise.h"

namespace orven::fake {

namespace {

// Length of the UTF-8 character that starts with `lead`.
std::size_t utf8Length(unsigned char lead) {
  // Tested from the longest form down: 0xEF gives 3, 0xC3 gives 2. ASCII and a stray continuation
  // byte give 1, so a caller stepping through the text always moves on.
  if (lead >= 0xF0) {
    return 4;
  }
  if (lead >= 0xE0) {
    return 3;
  }
  if (lead >= 0xC0) {
    return 2;
  }
  return 1;
}

bool isUtf8Continuation(unsigned char byte) {
  // The top two bits of a continuation byte are 10: 0xBC masks to 0x80 and matches, while the lead
  // byte 0xEF masks to 0xC0 and does not.
  return (byte & 0xC0) == 0x80;
}

}  // namespace

FakeControl::FakeControl(FakeEventLoop& loop, const platform::ControlLayout& spec,
                         platform::ControlKind kind)
    : m_loop(loop), m_name(spec.name), m_text(spec.text), m_spec(spec) {
  if (spec.kind != kind) {
    throw std::logic_error("control '" + m_name + "' is not of the kind it is added as");
  }
  // Copy first, then point the views at the copies: the vectors no longer reallocate.
  for (const auto& item : spec.items) {
    m_itemTexts.emplace_back(item.text);
  }
  for (std::size_t i = 0; i < spec.items.size(); ++i) {
    m_items.push_back({m_itemTexts[i]});
  }
  for (const auto& column : spec.columns) {
    m_columnTitles.emplace_back(column.title);
  }
  for (std::size_t i = 0; i < spec.columns.size(); ++i) {
    m_columns.push_back({m_columnTitles[i], spec.columns[i].width, spec.columns[i].align});
  }
  // The copied spec still views the caller's strings and arrays. Pointing it at the members lets
  // the caller's layout go away while spec() stays valid.
  m_spec.name = m_name;
  m_spec.text = m_text;
  m_spec.items = m_items;
  m_spec.columns = m_columns;
}

void FakeControl::dispatch(std::function<void()> action) {
  m_loop.dispatch(m_lifetime.guard(std::move(action)));
}

std::string FakeControl::askToolTip(const std::function<std::string()>& provider) {
  // The action below writes into a local through a reference, so it must have run before this
  // returns; a call from inside a handler is therefore refused.
  if (loop().isBusy()) {
    throw std::logic_error("toolTip asked inside a handler");
  }
  std::string shown;
  dispatch([&provider, &shown] {
    const auto copy = provider;  // a provider may replace itself
    if (copy) {
      shown = copy();
    }
  });
  return shown;
}

FakeEventLoop::EventId FakeControl::schedule(std::chrono::microseconds at,
                                             std::function<void()> action) {
  return m_loop.schedule(at, m_lifetime.guard(std::move(action)));
}

// --- Push button, edit box, check box, drop-down list, label, shape

FakePushButton::FakePushButton(FakeEventLoop& loop, const platform::ControlLayout& spec)
    : FakeControl(loop, spec, platform::ControlKind::PushButton), m_caption(spec.text) {}

void FakePushButton::click() {
  dispatch([this] { raise(m_onClicked); });
}

FakeEditBox::FakeEditBox(FakeEventLoop& loop, const platform::ControlLayout& spec)
    : FakeControl(loop, spec, platform::ControlKind::EditBox), m_text(spec.text) {}

void FakeEditBox::userSetText(std::string_view text) {
  // The text is copied into the action, since the caller's view may not outlive a queued one. The
  // handler is raised even if the new text equals the old.
  dispatch([this, text = std::string(text)] {
    m_text = text;
    raise(m_onTextChanged);
  });
}

void FakeEditBox::typeKeys(std::string_view keys) {
  for (std::size_t at = 0; at < keys.size();) {
    const std::size_t length =
        std::min(utf8Length(static_cast<unsigned char>(keys[at])), keys.size() - at);
    // Each character is its own dispatch, so typing "2.5" into an empty box raises the handler
    // three times, with "2", "2." and "2.5". The clamp above keeps a character cut off at the end
    // within the text.
    dispatch([this, key = std::string(keys.substr(at, length))] {
      m_text += key;
      raise(m_onTextChanged);
    });
    at += length;
  }
}

void FakeEditBox::backspace() {
  dispatch([this] {
    if (m_text.empty()) {
      return;
    }
    // Steps back from the last byte to the start of its character: for EF BC 91 the index goes 2,
    // 1, 0 and all three bytes are erased. An empty box returned earlier, without raising the
    // handler.
    std::size_t end = m_text.size() - 1;
    while (end > 0 && isUtf8Continuation(static_cast<unsigned char>(m_text[end]))) {
      --end;
    }
    m_text.erase(end);
    raise(m_onTextChanged);
  });
}

FakeCheckBox::FakeCheckBox(FakeEventLoop& loop, const platform::ControlLayout& spec)
    : FakeControl(loop, spec, platform::ControlKind::CheckBox) {}

void FakeCheckBox::click() {
  dispatch([this] {
    m_checked = !m_checked;
    raise(m_onClicked);
  });
}

FakeDropDownList::FakeDropDownList(FakeEventLoop& loop, const platform::ControlLayout& spec)
    : FakeControl(loop, spec, platform::ControlKind::DropDownList) {
  setSelectedIndex(spec.selectedIndex);
}

int FakeDropDownList::count() const {
  return static_cast<int>(spec().items.size());
}

void FakeDropDownList::setSelectedIndex(int index) {
  // Any negative index means no selection, and one past the end picks the last item. With an empty
  // list count() - 1 is -1, so the result is again no selection.
  m_selected = index < 0 ? -1 : std::min(index, count() - 1);
}

std::string FakeDropDownList::text() const {
  return m_selected < 0 ? std::string() : std::string(spec().items[m_selected].text);
}

void FakeDropDownList::userSelect(int index) {
  // Unlike setSelectedIndex(), a gesture is not clamped, because a user cannot pick an item that
  // is not there. Picking the item already selected still raises the handler.
  if (index < 0 || index >= count()) {
    throw std::logic_error("userSelect: '" + std::string(name()) + "' has no item " +
                           std::to_string(index));
  }
  dispatch([this, index] {
    m_selected = index;
    raise(m_onSelectionChanged);
  });
}

std::string FakeDropDownList::toolTip() {
  return askToolTip(m_toolTip);
}

FakeLabel::FakeLabel(FakeEventLoop& loop, const platform::ControlLayout& spec)
    : FakeControl(loop, spec, platform::ControlKind::Label) {}

FakeShape::FakeShape(FakeEventLoop& loop, const platform::ControlLayout& spec)
    : FakeControl(loop, spec, platform::ControlKind::Shape), m_fill(spec.fill) {}

std::string FakeShape::toolTip() {
  return askToolTip(m_toolTip);
}

// --- Report list

FakeReportList::FakeReportList(FakeEventLoop& loop, const platform::ControlLayout& spec)
    : FakeControl(loop, spec, platform::ControlKind::ReportList),
      m_columnCount(spec.columns.empty() ? 5 : static_cast<int>(spec.columns.size())) {}

void FakeReportList::setRow(int row, std::span<const std::string_view> cells) {
  // The row just past the end is allowed and appends below; with 3 rows, row 3 adds one and row 4
  // is ignored. Missing cells become empty and surplus ones are dropped.
  if (row < 0 || row > rowCount()) {
    return;
  }
  std::vector<std::string> texts(static_cast<std::size_t>(m_columnCount));
  for (std::size_t c = 0; c < texts.size() && c < cells.size(); ++c) {
    texts[c] = cells[c];
  }
  if (row == rowCount()) {
    m_rows.push_back(std::move(texts));
    return;
  }
  m_rows[static_cast<std::size_t>(row)] = std::move(texts);
  // Replacing the current row loses its current state, without a notification. The row being
  // edited is spared, so an update arriving during an edit leaves it current.
  if (row == m_currentRow && row != m_editingRow) {
    m_currentRow = -1;
  }
}

std::string FakeReportList::cellText(int row, int column) const {
  if (hasRow(row) && column >= 0 && column < m_columnCount) {
    return m_rows[row][column];
  }
  return {};
}

void FakeReportList::requireRow(int row, const char* gesture) const {
  if (!hasRow(row)) {
    throw std::logic_error(std::string(gesture) + ": '" + std::string(name()) + "' has no row " +
                           std::to_string(row));
  }
}

void FakeReportList::takeFocusAt(int row) {
  // Focus is reported before the row change, and each only when it really changes. A second click
  // on the current row of a focused list raises nothing.
  if (!m_hasFocus) {
    m_hasFocus = true;
    raise(m_onGotFocus);
  }
  if (row != m_currentRow) {
    m_currentRow = row;
    raise(m_onCurrentRowChanged);
  }
}

void FakeReportList::focus() {
  dispatch([this] { takeFocusAt(m_currentRow); });
}

void FakeReportList::clickRow(int row) {
  requireRow(row, "clickRow");
  dispatch([this, row] { takeFocusAt(row); });
}

void FakeReportList::beginEdit(int row) {
  requireRow(row, "beginEdit");
  if (m_editingRow >= 0) {
    throw std::logic_error("beginEdit: an edit is open already");
  }
  dispatch([this, row] {
    // The edit is on record before the handler runs, so a setRow() for this row made from the
    // handler keeps it current. The row becomes current without onCurrentRowChanged.
    m_editingRow = row;
    m_currentRow = row;
    m_hasFocus = false;  // the edit field has it
    raise(m_onBeginEdit, row);
  });
}

void FakeReportList::endEditConfirm(std::string_view text, EditEnd how) {
  endEdit(std::string(text), how);
}

void FakeReportList::endEditCancel(EditEnd how) {
  endEdit(std::nullopt, how);
}

void FakeReportList::endEdit(std::optional<std::string> confirmed, EditEnd how) {
  if (m_editingRow < 0) {
    throw std::logic_error("endEdit: no edit is open");
  }
  if (how.kind == EditEnd::Kind::ClickRow) {
    requireRow(how.row, "endEdit by clickRow");
  }
  dispatch([this, confirmed = std::move(confirmed), how] {
    const int row = m_editingRow;
    // Closed before the handler runs, so to the handler no edit is open. If it replaces this row
    // through setRow(), the row stops being current, and Enter then gives focus back with no
    // current row.
    m_editingRow = -1;
    raise(m_onEndEdit, row, confirmed);
    // Stored only after the handler, which can thus still read the old cell; the typed text then
    // overwrites whatever the handler put in column 0. The row is checked again because the
    // handler may have changed the list.
    if (confirmed && hasRow(row)) {
      m_rows[static_cast<std::size_t>(row)][0] = *confirmed;
    }
    switch (how.kind) {
      case EditEnd::Kind::Enter:
        // beginEdit() took the focus away, so coming back raises onGotFocus unless the handler has
        // already restored it. The last two endings leave the list without focus.
        takeFocusAt(m_currentRow);
        break;
      case EditEnd::Kind::ClickRow:
        takeFocusAt(how.row);
        break;
      case EditEnd::Kind::FocusOtherControl:
      case EditEnd::Kind::Tab:
        break;
    }
  });
}

void FakeReportList::requireNoEdit(const char* gesture) const {
  if (m_editingRow >= 0) {
    throw std::logic_error(std::string(gesture) + ": an edit is open");
  }
}

void FakeReportList::requireFocus(const char* gesture) const {
  if (!m_hasFocus) {
    throw std::logic_error(std::string(gesture) + ": '" + std::string(name()) +
                           "' has no keyboard focus");
  }
}

void FakeReportList::requestMenu() {
  // The row reported is the current one, not the place clicked: a right click outside the rows
  // still names the current row if there is one.
  raise(m_onContextMenu, m_currentRow >= 0 ? std::optional<int>(m_currentRow) : std::nullopt);
}

void FakeReportList::showMenu(std::span<const platform::MenuItem> items,
                              std::optional<int> actedOn) {
  // The items hold views of the caller's texts, so they are copied to outlive this call.
  std::vector<ShownItem> shown;
  for (const platform::MenuItem& item : items) {
    shown.push_back(
        {std::string(item.text), item.enabled, std::string(item.shortcut), item.separatorBefore});
  }
  m_menu = std::move(shown);
  m_menuRow = actedOn;
}

void FakeReportList::rightClickRow(int row) {
  requireRow(row, "rightClickRow");
  requireNoEdit("rightClickRow");
  dispatch([this, row] {
    // Focus and current row are settled first, because requestMenu() reads the current row.
    takeFocusAt(row);
    requestMenu();
  });
}

void FakeReportList::rightClickOutsideRows() {
  requireNoEdit("rightClickOutsideRows");
  dispatch([this] {
    takeFocusAt(m_currentRow);
    requestMenu();
  });
}

void FakeReportList::pressMenuKey() {
  requireNoEdit("pressMenuKey");
  requireFocus("pressMenuKey");
  dispatch([this] { requestMenu(); });
}

void FakeReportList::pressCopyKey() {
  requireNoEdit("pressCopyKey");
  requireFocus("pressCopyKey");
  dispatch([this] { raise(m_onCopy); });
}

void FakeReportList::chooseMenuItem(int item) {
  if (!m_menu) {
    throw std::logic_error("chooseMenuItem: no menu is shown");
  }
  if (item < 0 || static_cast<std::size_t>(item) >= m_menu->size() ||
      !(*m_menu)[static_cast<std::size_t>(item)].enabled) {
    throw std::logic_error("chooseMenuItem: no item " + std::to_string(item) + " to choose");
  }
  dispatch([this, item] {
    // The menu is closed before the handler runs, so a new menu shown by the handler is not wiped
    // afterwards.
    m_menu.reset();
    m_menuRow.reset();
    raise(m_onMenuChosen, item);
  });
}

void FakeReportList::dismissMenu() {
  dispatch([this] {
    m_menu.reset();
    m_menuRow.reset();
  });
}

// --- Timer

FakeTimer::FakeTimer(FakeEventLoop& loop, const platform::ControlLayout& spec)
    : FakeControl(loop, spec, platform::ControlKind::Timer) {}

void FakeTimer::start(milliseconds period) {
  if (period <= milliseconds{0}) {
    throw std::logic_error("Timer::start needs a period above 0");
  }
  // Drops the pending tick, so a running timer never has two chains of ticks. It also zeroes the
  // period, hence the assignment comes after. A restart counts a full period from now.
  stop();
  m_period = period;
  m_origin = loop().now();
  m_pending = schedule(m_origin + period, [this] { tick(); });
}

void FakeTimer::stop() {
  if (m_pending) {
    loop().cancel(*m_pending);
    m_pending.reset();
  }
  m_period = milliseconds{0};
}

void FakeTimer::tick() {
  // Ticks that fell due while the loop was busy have collapsed into this one.
  const auto periodsDone = (loop().now() - m_origin) / m_period;
  // Stays on the grid of the start time: with a period of 100 ms, a tick run late at 450 ms has 4
  // periods done, so the next is due at 500 ms. It is scheduled before the handler is raised, so
  // that a stop() or start() in the handler can cancel it.
  m_pending = schedule(m_origin + (periodsDone + 1) * m_period, [this] { tick(); });
  ++m_tickCount;
  raise(m_onTick);
}

std::unique_ptr<platform::Timer> FakeTimerFactory::createTimer() {
  const std::string name = "timer " + std::to_string(m_created.size() + 1);
  auto timer = std::make_unique<FakeTimer>(
      m_loop, platform::ControlLayout{.name = name, .kind = platform::ControlKind::Timer});
  // The caller owns the timer; this list only keeps a plain pointer to it for lookup.
  m_created.push_back(timer.get());
  return timer;
}

// --- Serial device

FakeSerialDevice::FakeSerialDevice(FakeEventLoop& loop, const platform::ControlLayout& spec)
    : FakeControl(loop, spec, platform::ControlKind::SerialPort) {}

bool FakeSerialDevice::open(std::string_view path, const platform::LineSettings& settings) {
  if (m_open) {
    throw std::logic_error("SerialDevice::open called while open");
  }
  ++m_openCloseCalls;
  // A refused attempt is recorded and counted as well, so tests can see what was tried.
  m_opens.push_back({std::string(path), settings});
  m_open = !m_refuseOpen;
  return m_open;
}

void FakeSerialDevice::close() {
  ++m_openCloseCalls;
  m_open = false;
  dropArrived();
}

void FakeSerialDevice::purge() {
  ++m_purgeCount;
  dropArrived();
}

void FakeSerialDevice::purgeInput() {
  ++m_inputPurgeCount;
  dropArrived();
}

bool FakeSerialDevice::write(std::span<const std::uint8_t> bytes, milliseconds timeout) {
  if (!m_open || m_failWrites) {
    return false;
  }
  // Recorded before the responder is raised, so the responder finds this request among the writes.
  // A failed write leaves no record and gets no response.
  m_writes.emplace_back(bytes.begin(), bytes.end());
  m_writeTimes.push_back(loop().now());
  m_writeTimeouts.push_back(timeout);
  raise(m_responder, bytes);
  return true;
}

void FakeSerialDevice::vanish() {
  if (!m_open) {
    return;
  }
  close();
  // close() has already raised the call count, and the action remembers that value. If the program
  // closes or reopens the device before the action runs, the counts differ and the outdated
  // failure is not reported.
  dispatch([this, calls = m_openCloseCalls] {
    if (calls == m_openCloseCalls) {
      raise(m_onFailed);
    }
  });
}

void FakeSerialDevice::inject(std::vector<std::uint8_t> bytes) {
  if (!m_open) {
    return;
  }
  arrive(loop().nowMicroseconds(), std::move(bytes));
  // Advancing by zero delivers the bytes before this returns. Inside a handler the loop is busy,
  // so the chunk stays scheduled and arrives later.
  if (!loop().isBusy()) {
    loop().advance(milliseconds{0});
  }
}

void FakeSerialDevice::injectAt(std::chrono::microseconds at, std::vector<std::uint8_t> bytes) {
  // Not tied to the port being open now; deliver() checks that when the time comes.
  arrive(at, std::move(bytes));
}

void FakeSerialDevice::arrive(std::chrono::microseconds at, std::vector<std::uint8_t> bytes) {
  const std::uint64_t chunk = m_nextChunk++;
  // The number is the chunk's ticket: its event cannot be recalled, but removing the entry makes
  // deliver() ignore it.
  m_undelivered.emplace(chunk, at);
  schedule(at, [this, chunk, bytes = std::move(bytes)] { deliver(chunk, bytes); });
}

void FakeSerialDevice::deliver(std::uint64_t chunk, const std::vector<std::uint8_t>& bytes) {
  // A chunk dropped by purge or close is no longer listed.
  if (m_undelivered.erase(chunk) == 0 || !m_open || bytes.empty()) {
    return;
  }
  raise(m_onBytes, std::span<const std::uint8_t>(bytes));
}

void FakeSerialDevice::dropArrived() {
  const auto now = loop().nowMicroseconds();
  // Only what has arrived by now is dropped. A purge at 100 ms discards an undelivered chunk due
  // at 100 ms but keeps one due at 120 ms, like bytes still on the wire.
  std::erase_if(m_undelivered, [now](const auto& entry) { return entry.second <= now; });
}

}  // namespace orven::fake
