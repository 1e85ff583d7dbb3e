// Editing a register in the list: which event performs the write, what goes on the line, the
// follow-up read and its 200 ms pause, and the address register.

#include "app/MainWindowLayout.h"

#include <gtest/gtest.h>

#include "app/MainWindowLayout.h"
#include "support/AppHarness.h"
#include "support/CaseName.h"

namespace orven::app {
namespace {

using namespace std::chrono_literals;
using fake::EditEnd;
using test::App;
using test::Bytes;

class EditFlowTest : public ::testing::Test {
 protected:
  EditFlowTest() {
    app.attachMeter();
    app.connect();
    app.readData();
    app.advance(100ms);
  }
  std::vector<Bytes> sentSince(std::size_t from) const {
    return {app.writes().begin() + static_cast<long>(from), app.writes().end()};
  }
  App app;
};

TEST_F(EditFlowTest, BeginEditStopsPollingAndDropsReceivedBytes) {
  app.check("自动读取选择框").click();
  app.list().beginEdit(3);
  EXPECT_FALSE(app.pollingTimer().isRunning());
  EXPECT_TRUE(app.check("自动读取选择框").isChecked());
  app.button("串口模式切换").click();  // red; the meter ignores the command
  ASSERT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
  app.meter().registers[3] = 4321;
  app.serial().inject(test::readAllReply(app.meter().registers));
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorGreen);
  EXPECT_NE(app.data(3), "04321");  // dropped, not shown
}

// How an edit of row 3 ends, and what follows on the line.
struct EndCase {
  const char* name;
  std::function<void(fake::FakeReportList&)> end;
  bool writesAtOnce;  // the write step runs within the gestures above
  bool followUp;      // a follow-up read is armed
  session::EditState after;
};

const EndCase kEnds[] = {
    {"Enter", [](auto& l) { l.endEditConfirm("00100", EditEnd::Enter); }, true, true,
     session::EditState::FollowUpArmed},
    {"ClickOtherRow", [](auto& l) { l.endEditConfirm("00100", EditEnd::clickRow(5)); }, true, true,
     session::EditState::FollowUpArmed},
    {"FocusElsewhere", [](auto& l) { l.endEditConfirm("00100", EditEnd::FocusOtherControl); },
     false, false, session::EditState::Pending},
    {"Tab", [](auto& l) { l.endEditConfirm("00100", EditEnd::Tab); }, false, false,
     session::EditState::Pending},
    {"FocusElsewhereAndBack",
     [](auto& l) {
       l.endEditConfirm("00100", EditEnd::Tab);
       l.focus();
     },
     true, true, session::EditState::FollowUpArmed},
};

class EditEndTest : public EditFlowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EditEndTest, WriteAndFollowUp) {
  const EndCase& c = GetParam();
  const std::size_t before = app.writes().size();
  app.list().beginEdit(3);
  EXPECT_EQ(app.editState(), session::EditState::Editing);
  c.end(app.list());
  EXPECT_EQ(app.editState(), c.after);

  const Bytes write = test::writeRequest(1, 3, 100);
  EXPECT_EQ(sentSince(before), c.writesAtOnce ? std::vector<Bytes>{write} : std::vector<Bytes>{});
  EXPECT_EQ(app.followUpTimer().isRunning(), c.followUp);
  EXPECT_FALSE(app.pollingTimer().isRunning());
  if (!c.followUp) {
    // Bytes stay dropped until the list is back.
    EXPECT_TRUE(session::dropsReceivedBytes(app.editState()));
    return;
  }
  // 100 ms later the follow-up reads; the second read 200 ms after finds red and stays quiet,
  // and the answer to the first is collected after the pause.
  app.advance(100ms);
  EXPECT_EQ(sentSince(before), (std::vector<Bytes>{write, test::readAllRequest()}));
  EXPECT_FALSE(app.followUpTimer().isRunning());
  app.advance(300ms);
  EXPECT_EQ(app.editState(), session::EditState::Idle);
  EXPECT_EQ(app.data(3), "00100");
  EXPECT_EQ(sentSince(before).size(), 2U);
}

INSTANTIATE_TEST_SUITE_P(Ends, EditEndTest, ::testing::ValuesIn(kEnds),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(EditFlowTest, ACancelledEditWritesTheUnchangedValueBack) {
  const std::string old = app.data(3);
  const std::size_t before = app.writes().size();
  app.list().beginEdit(3);
  app.list().endEditCancel(EditEnd::Enter);
  EXPECT_EQ(app.data(3), old);
  EXPECT_EQ(
      sentSince(before),
      (std::vector<Bytes>{test::writeRequest(1, 3, static_cast<std::uint16_t>(std::stoi(old)))}));
}

TEST_F(EditFlowTest, ReadDataBeforeTheFocusReturnsWritesTheMetersOwnValueLater) {
  const std::size_t before = app.writes().size();
  app.list().beginEdit(3);
  app.list().endEditConfirm("00100", EditEnd::FocusOtherControl);
  app.readData();  // clears the editing flag; the reply rewrites row 3
  app.advance(100ms);
  const std::string stored = app.data(3);
  ASSERT_NE(stored, "00100");
  EXPECT_EQ(app.editState(), session::EditState::PendingAfterRead);
  app.list().focus();  // got-focus after a read procedure: nothing
  EXPECT_EQ(sentSince(before).size(), 1U);
  app.list().clickRow(7);  // current-row-changed performs the pending write, no follow-up
  EXPECT_EQ(sentSince(before).back(),
            test::writeRequest(1, 3, static_cast<std::uint16_t>(std::stoi(stored))));
  EXPECT_FALSE(app.followUpTimer().isRunning());
}

struct WriteCase {
  int row;
  const char* typed;
  std::uint16_t written;
};

class WriteStepTest : public EditFlowTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteStepTest, TypedTextIsReadAndLimited) {
  const WriteCase& c = GetParam();
  const std::size_t before = app.writes().size();
  app.list().beginEdit(c.row);
  app.list().endEditConfirm(c.typed, EditEnd::Enter);
  ASSERT_FALSE(sentSince(before).empty());
  EXPECT_EQ(sentSince(before)[0],
            test::writeRequest(1, static_cast<std::uint8_t>(c.row), c.written));
  EXPECT_EQ(app.data(c.row), c.typed);  // the list keeps the typed text until the read-back
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
}

INSTANTIATE_TEST_SUITE_P(Values, WriteStepTest,
                         ::testing::Values(WriteCase{3, "00100", 100}, WriteCase{5, "2000", 1250},
                                           WriteCase{5, "1250", 1250}, WriteCase{3, "65535", 65535},
                                           WriteCase{3, "70000", 65535}, WriteCase{3, "-20", 0},
                                           WriteCase{3, "abc", 0}, WriteCase{3, "", 0},
                                           WriteCase{3, "12.9", 12}, WriteCase{3, "+7", 7},
                                           WriteCase{3, " 42", 42}, WriteCase{0x1B, "9", 5},
                                           WriteCase{41, "65535", 65535}),
                         [](const auto& p) {
                           return "Row" + std::to_string(p.param.row) + "_" +
                                  test::caseName(p.param.typed);
                         });

TEST_F(EditFlowTest, ReadBackShowsTheStoredValue) {
  app.list().beginEdit(5);
  app.list().endEditConfirm("2000", EditEnd::Enter);
  EXPECT_EQ(app.data(5), "2000");
  app.advance(400ms);
  EXPECT_EQ(app.data(5), "01250");
}

struct AddressCase {
  const char* typed;
  std::uint16_t written;
  const char* shown;
  const char* saved;
  std::uint8_t nextAddress;
};

class AddressWriteTest : public EditFlowTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressWriteTest, DeviceListFollowsTheNewAddress) {
  const AddressCase& c = GetParam();
  const std::size_t before = app.writes().size();
  app.list().beginEdit(0);
  app.list().endEditConfirm(c.typed, EditEnd::clickRow(1));
  // The write itself still goes to the old address.
  EXPECT_EQ(sentSince(before)[0], test::writeRequest(1, 0, c.written));
  EXPECT_EQ(app.combo("设备ID").text(), c.shown);
  EXPECT_EQ(app.fake.settings.get("Software\\ORVEN_G7", "Modbus_id"), c.saved);
  app.advance(2000ms);
  app.readData();
  EXPECT_EQ(app.writes().back(), test::readAllRequest(c.nextAddress));
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressWriteTest,
                         ::testing::Values(AddressCase{"7", 7, "7", "6", 7},
                                           AddressCase{"60", 50, "50", "49", 50},
                                           AddressCase{"0", 0, "", "-1", 0}),
                         [](const auto& p) { return "Typed" + test::caseName(p.param.typed); });

TEST_F(EditFlowTest, WithTheLinkClosedNothingIsSentAndGreyTurnsRed) {
  app.connect();  // DisConnect
  const std::size_t before = app.writes().size();
  app.list().beginEdit(3);
  app.list().endEditConfirm("5", EditEnd::Enter);
  EXPECT_EQ(sentSince(before).size(), 0U);
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
}

TEST_F(EditFlowTest, ALateAnswerSilencesTheFollowUpUntilTheReplyTimeOut) {
  app.attachMeter(150ms);  // the echo of the write comes after the follow-up read
  app.check("自动读取选择框").click();
  app.edit("隔几秒").userSetText("0.5");
  const std::size_t before = app.writes().size();
  app.list().beginEdit(3);
  app.list().endEditConfirm("00100", EditEnd::Enter);
  app.advance(100ms);
  // Both read procedures of the follow-up find the indicator red: nothing goes out.
  EXPECT_EQ(sentSince(before).size(), 1U);
  EXPECT_EQ(app.pollingTimer().period(), 500ms);
  // The late echo turns the indicator green; the next poll reads again.
  app.advance(600ms);
  EXPECT_EQ(sentSince(before).size(), 2U);
  EXPECT_EQ(sentSince(before).back(), test::readAllRequest());
}

TEST_F(EditFlowTest, AWriteNobodyAnswersIsFollowedByPollingAfterTheTimeOut) {
  app.meter().silent = true;
  app.check("自动读取选择框").click();
  app.edit("隔几秒").userSetText("0.5");
  const std::size_t before = app.writes().size();
  app.list().beginEdit(3);
  app.list().endEditConfirm("00100", EditEnd::Enter);
  app.advance(900ms);  // polls at 800 ms (since the follow-up ended at 300 ms): still red
  EXPECT_EQ(sentSince(before).size(), 1U);
  app.advance(400ms);  // the poll at 1300 ms is past the time-out
  EXPECT_EQ(sentSince(before).size(), 2U);
}

}  // namespace
}  // namespace orven::app
