// "Read Data", "PWD" and "TTL Mode" wired to the session's commands, the resets of the read
// procedure, and the reply time-out that lets a silent meter be asked again.

#include "app/MainWindowLayout.h"

#include <gtest/gtest.h>

#include "app/MainWindowLayout.h"
#include "support/AppHarness.h"

namespace orven::app {
namespace {

using namespace std::chrono_literals;
using test::App;
using test::Bytes;

const Bytes kPassword{'p', 'w', 'd', '=', '0', '0', '0', '0'};
const Bytes kModeSwitch{'X', 'T', 'X', 'L'};

enum class Command { ReadData, Password, ModeSwitch };

// Which command sends what in which link state is the session's interlock table
// (tests/session/MeterSessionTest.cpp); here only that each button gives its command, and that
// the indicator shows the state the command leaves.
struct ButtonCase {
  Command command;
  std::vector<Bytes> sent;  // from a connected, answering link
};

void give(App& app, Command command) {
  switch (command) {
    case Command::ReadData:
      app.readData();
      break;
    case Command::Password:
      app.button("发送密码").click();
      break;
    case Command::ModeSwitch:
      app.button("串口模式切换").click();
      break;
  }
}

class CommandButtonTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(CommandButtonTest, SendsItsCommandAndTheIndicatorTurnsRed) {
  const ButtonCase& c = GetParam();
  App app;
  app.connect();  // green
  const std::size_t before = app.writes().size();

  give(app, c.command);

  const std::vector<Bytes> sent(app.writes().begin() + static_cast<long>(before),
                                app.writes().end());
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
}

std::string buttonName(const ::testing::TestParamInfo<ButtonCase>& p) {
  const char* const commands[] = {"ReadData", "Password", "ModeSwitch"};
  return commands[static_cast<int>(p.param.command)];
}

INSTANTIATE_TEST_SUITE_P(Buttons, CommandButtonTest,
                         ::testing::Values(ButtonCase{Command::ReadData, {test::readAllRequest()}},
                                           ButtonCase{Command::Password,
                                                      {kPassword, test::readAllRequest()}},
                                           ButtonCase{Command::ModeSwitch, {kModeSwitch}}),
                         &buttonName);

TEST(MeterCommandsTest, ReadDataBeforeConnectSendsNothingAndTurnsRed) {
  App app;
  app.readData();
  EXPECT_TRUE(app.writes().empty());
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
}

TEST(MeterCommandsTest, ReadAllGoesToTheAddressShownAtThatMoment) {
  App app;
  app.connect();
  app.combo("设备ID").userSelect(49);
  app.readData();
  ASSERT_EQ(app.writes().size(), 1U);
  EXPECT_EQ(app.writes()[0], (Bytes{0x32, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC1, 0xD6}));
}

TEST(MeterCommandsTest, APartialReplyThatStoppedArrivingIsDroppedByTheNextRead) {
  App app;
  app.connect();
  app.readData();
  app.serial().inject({0x01, 0x03, 0x54});  // the first byte turns the indicator green
  ASSERT_EQ(app.indicator().fillColour(), layout::kIndicatorGreen);
  app.advance(session::RequestInterlock::kReplyGap);
  app.attachMeter();
  app.readData();
  app.advance(100ms);
  EXPECT_EQ(app.writes().size(), 2U);
  ASSERT_EQ(app.list().rowCount(), 42);  // the reply is framed from its own first byte
  EXPECT_EQ(app.data(1), "00258");
}

// The platform's code page 936 makes the bytes: the fake knows ASCII only, so "密" is "?".
TEST(MeterCommandsTest, TheAccessCodeIsEncodedByThePlatform) {
  App app(
      [](fake::FakePlatform& f) { f.settings.set("Software\\ORVEN_G7", "Access_code", "12密"); });
  app.connect();
  app.button("发送密码").click();
  ASSERT_FALSE(app.writes().empty());
  EXPECT_EQ(app.writes()[0], (Bytes{'p', 'w', 'd', '=', '1', '2', '?'}));
}

// "TTL Mode" keeps what was collected: a reply that follows completes its frame two bytes
// early, which fails the check and changes no row.
TEST(MeterCommandsTest, ModeSwitchKeepsWhatWasCollected) {
  App app;
  app.connect();
  app.serial().inject({0x01, 0x03});
  app.button("串口模式切换").click();
  app.serial().inject(test::readAllReply(test::sampleRegisters()));
  EXPECT_EQ(app.list().rowCount(), 0);
}

TEST(MeterCommandsTest, AnExceptionReplyIsDiscardedByTheNextRead) {
  App app;
  app.connect();
  app.readData();
  Bytes exception{0x01, 0x83, 0x02};
  test::appendCrc(exception);
  app.serial().inject(exception);
  app.attachMeter();
  app.advance(session::RequestInterlock::kReplyGap);  // the short reply has stopped arriving
  app.readData();
  app.advance(100ms);
  ASSERT_EQ(app.list().rowCount(), 42);
  EXPECT_EQ(app.data(1), "00258");  // register 1 of the sample set: 1 * 257 + 1
}

TEST(MeterCommandsTest, AReplyFillsTheList) {
  App app;
  app.attachMeter();
  app.connect();
  app.readData();
  app.advance(100ms);
  ASSERT_EQ(app.list().rowCount(), 42);
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorGreen);
  app.meter().registers[0x0025] = 503;
  app.readData();
  app.advance(100ms);
  EXPECT_EQ(app.list().cellText(0x25, 1), ":503");
}

// While the reply to the last read-all request is still arriving, "Read Data" does nothing at
// all; once it is complete, has stopped arriving or the reply time-out has passed, it reads.
struct ArrivingCase {
  const char* name;
  std::size_t bytes;                     // of the reply, all arriving at `lastByteAt`
  std::chrono::milliseconds lastByteAt;  // after the request
  std::chrono::milliseconds clickAt;     // after the request
  bool held;
};

class ReplyArrivingTest : public ::testing::TestWithParam<ArrivingCase> {};

TEST_P(ReplyArrivingTest, ReadDataWaitsOnlyForAReplyStillArriving) {
  const ArrivingCase& c = GetParam();
  App app;
  app.connect();
  app.readData();
  const Bytes reply = test::readAllReply(test::sampleRegisters());
  app.serial().injectAt(app.fake.loop.now() + c.lastByteAt,
                        Bytes(reply.begin(), reply.begin() + static_cast<long>(c.bytes)));
  app.advance(c.clickAt);
  const int rowsBefore = app.list().rowCount();

  app.readData();
  // The rest of the reply: completes it only if nothing was reset.
  app.serial().inject(Bytes(reply.begin() + static_cast<long>(c.bytes), reply.end()));

  if (c.held) {
    EXPECT_EQ(app.writes().size(), 1U);
    EXPECT_EQ(app.list().rowCount(), 42);
  } else {
    EXPECT_EQ(app.writes().size(), 2U);
    EXPECT_EQ(app.list().rowCount(), rowsBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyArrivingTest,
    ::testing::Values(ArrivingCase{"FirstBytesJustArrived", 1, 300ms, 310ms, true},
                      ArrivingCase{"AllButOneByteArriving", 88, 300ms, 399ms, true},
                      ArrivingCase{"StoppedForTheReplyGap", 40, 300ms, 400ms, false},
                      ArrivingCase{"Complete", 89, 300ms, 310ms, false},
                      ArrivingCase{"ReplyTimeOutPassed", 40, 995ms, 1000ms, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyArrivingTest, TheAnswerToAModeSwitchDoesNotHoldARead) {
  App app;
  app.connect();
  app.button("串口模式切换").click();
  app.serial().inject({'O', 'K'});
  app.readData();
  EXPECT_EQ(app.writes().size(), 2U);
}

// A lost reply leaves the indicator red; after the reply time-out a read goes out again.
struct TimeoutCase {
  std::chrono::milliseconds gap;
  std::size_t sends;
};

class ReplyTimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(ReplyTimeoutTest, SecondClickSendsOnlyAfterTheTimeOut) {
  App app;
  app.connect();
  app.readData();
  app.advance(GetParam().gap);
  app.readData();
  EXPECT_EQ(app.writes().size(), GetParam().sends);
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
}

INSTANTIATE_TEST_SUITE_P(Gaps, ReplyTimeoutTest,
                         ::testing::Values(TimeoutCase{0ms, 1}, TimeoutCase{500ms, 1},
                                           TimeoutCase{999ms, 1}, TimeoutCase{1000ms, 2},
                                           TimeoutCase{1500ms, 2}),
                         [](const auto& p) {
                           return "After" + std::to_string(p.param.gap.count()) + "ms";
                         });

TEST(ReplyTimeoutTest, ModeSwitchToASilentMeterIsRetriedAfterTheTimeOut) {
  App app;
  app.connect();
  app.button("串口模式切换").click();
  app.button("串口模式切换").click();
  EXPECT_EQ(app.writes().size(), 1U);
  app.advance(1000ms);
  app.button("串口模式切换").click();
  EXPECT_EQ(app.writes().size(), 2U);
}

TEST(ReplyTimeoutTest, NeverSendsWhileClosed) {
  App app;
  app.connect();
  app.connect();   // grey
  app.readData();  // red, nothing sent
  app.advance(5000ms);
  app.readData();
  EXPECT_TRUE(app.writes().empty());
}

}  // namespace
}  // namespace orven::app
