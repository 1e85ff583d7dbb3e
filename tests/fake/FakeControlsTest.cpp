// The control, window and store contracts the core's tests rely on.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fake/FakePlatform.h"

namespace orven::fake {
namespace {

using platform::ControlKind;
using platform::ControlLayout;
using platform::ListItem;

// Drives the fakes from both sides, program calls and user gestures, and checks the state and the
// events that result. Gestures come straight from the test body, so their events have run when the
// call returns and the expectations can follow with no pumping of the loop. Handlers append what
// they observe to a vector, so one comparison covers the number, the order and the timing of
// events. The report list tests share a fixture with two rows and a log; the last two tests cover
// window lookup and the settings store.
constexpr std::array<ListItem, 3> kItems{{{"a"}, {"b"}, {"c"}}};

TEST(FakeDropDownList, SelectionIndexRule) {
  struct Case {
    int set;
    int selected;
    const char* text;
  };
  // An index past the end picks the last item, so 3 and 99 both give 2 and "c"; a negative one
  // clears the selection, giving -1 and an empty text.
  constexpr Case kCases[] = {
      {0, 0, "a"}, {2, 2, "c"}, {3, 2, "c"}, {99, 2, "c"}, {-1, -1, ""}, {-7, -1, ""},
  };
  FakeEventLoop loop;
  FakeDropDownList list(loop, {.name = "list", .kind = ControlKind::DropDownList, .items = kItems});
  EXPECT_EQ(list.selectedIndex(), -1);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.set);
    // No case expects 1, so a call that was ignored would leave 1 behind and fail the check
    // instead of passing on the previous case's result.
    list.setSelectedIndex(1);
    list.setSelectedIndex(c.set);
    EXPECT_EQ(list.selectedIndex(), c.selected);
    EXPECT_EQ(list.text(), c.text);
  }

  // The initial index follows the same rule: 5 with three items selects item 2, "c".
  FakeDropDownList initial(
      loop, {.name = "x", .kind = ControlKind::DropDownList, .items = kItems, .selectedIndex = 5});
  EXPECT_EQ(initial.text(), "c");
  initial.userSelect(0);
  EXPECT_EQ(initial.text(), "a");
  EXPECT_THROW(initial.userSelect(3), std::logic_error);
  EXPECT_EQ(initial.toolTip(), "");
  // The provider runs when the tooltip is asked for, so it sees the selection made by
  // userSelect(0).
  initial.onToolTipRequested([&] { return "tip " + initial.text(); });
  EXPECT_EQ(initial.toolTip(), "tip a");
}

TEST(FakeCheckBox, ClickTogglesBeforeRaisingClickedAndSetCheckedIsSilent) {
  FakeEventLoop loop;
  FakeCheckBox box(loop, {.name = "box", .kind = ControlKind::CheckBox});
  std::vector<bool> seen;
  box.onClicked([&] { seen.push_back(box.isChecked()); });
  box.click();
  box.click();
  // Leaves the box ticked without a third entry in seen: the two clicks took it from unticked to
  // true and back to false.
  box.setChecked(true);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_TRUE(box.isChecked());
}

TEST(FakeEditBox, OneTextChangedPerKeystrokeOrReplacement) {
  FakeEventLoop loop;
  FakeEditBox box(loop, {.name = "box", .kind = ControlKind::EditBox, .text = "3"});
  std::vector<std::string> seen;
  box.onTextChanged([&] { seen.push_back(box.text()); });
  box.backspace();
  box.backspace();  // empty: no change, no event
  box.typeKeys("2.5");
  box.userSetText("2.5");  // the same text typed over the selection still changes it
  box.setText("");
  box.typeKeys("１０");  // full-width digits: one keystroke each
  // Removes a whole character, not one byte: the full-width digit takes three bytes in UTF-8, and
  // "１" must remain intact.
  box.backspace();
  EXPECT_EQ(seen, (std::vector<std::string>{"", "2", "2.", "2.5", "2.5", "１", "１０", "１"}));
}

std::vector<std::string> column0(const FakeReportList& list) {
  std::vector<std::string> texts;
  for (int row = 0; row < list.rowCount(); ++row) {
    texts.push_back(list.cellText(row));
  }
  return texts;
}

// The span points into the temporary list behind the braces, which lives until the call ends, so
// the cells must be copied during setRow.
void setRow(FakeReportList& list, int row, std::initializer_list<std::string_view> cells) {
  list.setRow(row, std::span<const std::string_view>(cells.begin(), cells.size()));
}

// A list with the rows "a" and "b".
class FakeReportListTest : public ::testing::Test {
 protected:
  // Row 0 must come first, since setRow appends only at the index equal to the row count and
  // ignores a larger one. No handlers are set yet.
  void SetUp() override {
    setRow(list, 0, {"a"});
    setRow(list, 1, {"b"});
  }
  void logEvents() {
    list.onBeginEdit([this](int row) { log.push_back("begin " + std::to_string(row)); });
    // The row's text at end-edit, and the text the edit confirmed.
    list.onEndEdit([this](int row, const std::optional<std::string>& confirmed) {
      log.push_back("end " + std::to_string(row) + " " + list.cellText(row) +
                    (confirmed ? " ->" + *confirmed : ""));
    });
    // Logs the text of row 1, not the focused row, to show whether an edit of row 1 was stored
    // before the focus came back: "focus new" after a confirm, "focus b" after a cancel.
    list.onGotFocus([this] { log.push_back("focus " + list.cellText(1)); });
    list.onCurrentRowChanged([this] { log.push_back("row " + std::to_string(list.currentRow())); });
  }

  // Declared before the list, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  FakeEventLoop loop;
  FakeReportList list{loop, {.name = "list", .kind = ControlKind::ReportList}};
  std::vector<std::string> log;
};

// Handlers that fail the test: row operations raise nothing.
TEST_F(FakeReportListTest, SetRowReplacesOrAppendsAndIgnoresOtherIndexes) {
  struct Case {
    const char* what;
    int row;
    std::vector<std::string> column0;
  };
  const Case kCases[] = {
      {"replace first", 0, {"x", "b"}}, {"replace last", 1, {"a", "x"}},
      {"append", 2, {"a", "b", "x"}},   {"past the end", 3, {"a", "b"}},
      {"negative", -1, {"a", "b"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new list per case, because a replaced or appended row would change the starting rows of
    // the next one.
    FakeReportList fresh{loop, {.name = "list", .kind = ControlKind::ReportList}};
    fresh.onBeginEdit([](int) { ADD_FAILURE() << "begin-edit"; });
    fresh.onEndEdit([](int, const auto&) { ADD_FAILURE() << "end-edit"; });
    fresh.onGotFocus([] { ADD_FAILURE() << "got-focus"; });
    fresh.onCurrentRowChanged([] { ADD_FAILURE() << "current-row-changed"; });
    setRow(fresh, 0, {"a", "info a"});
    setRow(fresh, 1, {"b", "info b"});
    setRow(fresh, c.row, {"x"});
    EXPECT_EQ(column0(fresh), c.column0);
    EXPECT_EQ(fresh.cellText(0, 1), c.row == 0 ? "" : "info a");  // a replaced row is whole
  }
  // Without columns in the spec the list has five, so the sixth cell is dropped and column 5 reads
  // as empty, like a missing row.
  setRow(list, 0, {"a", "1", "2", "3", "notes", "no such column"});
  EXPECT_EQ(list.cellText(0, 4), "notes");
  EXPECT_EQ(list.cellText(0, 1), "1");
  EXPECT_EQ(list.cellText(0, 5), "");
  EXPECT_EQ(list.cellText(2), "");
  EXPECT_EQ(list.cellText(-1), "");
  EXPECT_EQ(list.columnCount(), 5);
}

// As the Qt list: replacing the current row leaves no row current, unless it is being edited.
TEST_F(FakeReportListTest, AReplacedRowIsNotCurrentUnlessItIsBeingEdited) {
  logEvents();
  list.clickRow(1);
  setRow(list, 0, {"x"});
  EXPECT_EQ(list.currentRow(), 1);
  setRow(list, 1, {"y"});
  EXPECT_EQ(list.currentRow(), -1);
  list.clickRow(1);
  list.beginEdit(1);
  log.clear();
  // Replaces the text under the open edit. The end-edit handler then reads "z", because "new" is
  // stored after that event and before got-focus.
  setRow(list, 1, {"z"});
  EXPECT_EQ(list.currentRow(), 1);
  EXPECT_EQ(list.editingRow(), 1);
  list.endEditConfirm("new", EditEnd::Enter);
  EXPECT_EQ(log, (std::vector<std::string>{"end 1 z ->new", "focus new"}));
}

TEST_F(FakeReportListTest, EventOrderForEachWayAnEditEnds) {
  struct Case {
    const char* what;
    bool confirm;
    EditEnd how;
    std::vector<std::string> events;  // after "begin 1"; got-focus shows the text of row 1
  };
  // Clicking row 0 adds "row 0" because row 1 was current during the edit; clicking row 1 changes
  // no row and ends with the focus event.
  const Case kCases[] = {
      {"Enter", true, EditEnd::Enter, {"end 1 b ->new", "focus new"}},
      {"click other row", true, EditEnd::clickRow(0), {"end 1 b ->new", "focus new", "row 0"}},
      {"click edited row", true, EditEnd::clickRow(1), {"end 1 b ->new", "focus new"}},
      {"other control", true, EditEnd::FocusOtherControl, {"end 1 b ->new"}},
      {"Tab", true, EditEnd::Tab, {"end 1 b ->new"}},
      {"cancel", false, EditEnd::Enter, {"end 1 b", "focus b"}},
      {"cancel, click other row", false, EditEnd::clickRow(0), {"end 1 b", "focus b", "row 0"}},
  };
  logEvents();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Undoes the "new" a confirmed case leaves in row 1. It also leaves no row current if row 1
    // was, which the click below restores along with the focus.
    setRow(list, 1, {"b"});
    list.clickRow(1);
    // The events of the preparing click depend on how the previous case ended, so they are
    // discarded.
    log.clear();
    list.beginEdit(1);
    EXPECT_EQ(list.editingRow(), 1);
    EXPECT_FALSE(list.hasFocus());
    if (c.confirm) {
      list.endEditConfirm("new", c.how);
    } else {
      list.endEditCancel(c.how);
    }
    std::vector<std::string> expected{"begin 1"};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    EXPECT_EQ(log, expected);
    EXPECT_EQ(list.cellText(1), c.confirm ? "new" : "b");
    EXPECT_EQ(list.editingRow(), -1);
  }
  EXPECT_THROW(list.endEditCancel(), std::logic_error);
  EXPECT_THROW(list.beginEdit(2), std::logic_error);
}

TEST_F(FakeReportListTest, FocusAndRowClicksWithoutAnEdit) {
  logEvents();
  list.clickRow(0);
  list.clickRow(0);
  list.focus();
  list.clickRow(1);
  list.setHasFocus(false);
  list.focus();
  list.setHasFocus(false);
  list.clickRow(0);
  // The second click on row 0 and the first focus() add nothing, as row and focus are already
  // there. After each setHasFocus(false) the next gesture logs "focus b" again.
  EXPECT_EQ(log,
            (std::vector<std::string>{"focus b", "row 0", "row 1", "focus b", "focus b", "row 0"}));
  EXPECT_THROW(list.clickRow(2), std::logic_error);
}

TEST(FakeWindow, KeepsItsControlsInOrderAndFindsThemByNameAndKind) {
  FakePlatform fake;
  auto window = fake.windows.createWindow({.caption = "w", .outer = {100, 80}, .client = {94, 51}});
  std::string caption = "Connect";
  window->addShape({.name = "shape", .kind = ControlKind::Shape, .fill = platform::rgb(255, 0, 0)});
  window->addPushButton({.name = "button",
                         .kind = ControlKind::PushButton,
                         .geometry = {1, 2, 3, 4},
                         .shown = false,
                         .text = caption});
  caption = "changed";  // the control keeps its own copy

  FakeWindow& w = fake.window();
  // Stops the test on a wrong count, since the next line indexes the first control.
  ASSERT_EQ(w.controls().size(), 2u);
  EXPECT_EQ(w.controls()[0]->name(), "shape");
  EXPECT_EQ(w.button("button").caption(), "Connect");
  EXPECT_EQ(w.button("button").spec().text, "Connect");
  EXPECT_EQ(w.button("button").spec().geometry, (platform::Geometry{1, 2, 3, 4}));
  EXPECT_FALSE(w.button("button").spec().shown);
  EXPECT_EQ(w.shape("shape").fillColour(), platform::rgb(255, 0, 0));
  // A lookup needs both name and kind to match; "button" exists but is no edit box.
  EXPECT_THROW(w.edit("button"), std::logic_error);
  EXPECT_THROW(w.button("missing"), std::logic_error);
  // Names are unique across kinds: an edit box cannot reuse the push button's name.
  EXPECT_THROW(window->addEditBox({.name = "button", .kind = ControlKind::EditBox}),
               std::logic_error);
  EXPECT_THROW(window->addTimer({.name = "t", .kind = ControlKind::Label}), std::logic_error);

  // Once its owner releases the window, the platform has none to return. w refers to that window
  // and must not be used below.
  window.reset();
  EXPECT_THROW(fake.window(), std::logic_error);
}

TEST(FakeSettingsStore, RootsOutsideOneToFiveAreTheCurrentUser) {
  FakeSettingsStore store;
  EXPECT_TRUE(store.writeText(3, "Software\\K", "v", "1"));
  // Root 0 lies outside 1 to 5 and reads what was written under root 3, while root 4 is a separate
  // place and finds nothing.
  EXPECT_EQ(store.readText(0, "Software\\K", "v"), "1");
  EXPECT_EQ(store.readText(4, "Software\\K", "v"), "");
  EXPECT_EQ(store.get("Software\\K", "v"), "1");

  store.failWrites(true);
  EXPECT_FALSE(store.writeText(3, "Software\\K", "v", "2"));
  EXPECT_EQ(store.get("Software\\K", "v"), "1");
  // The refused write is counted too, although the stored value stays "1".
  EXPECT_EQ(store.writeCount(), 2);
}

}  // namespace
}  // namespace orven::fake
