// The meter session in virtual time on the fake platform, against a scripted meter: the link,
// the interlock and its time-out, the reply, polling, and each way an edit is written back,
// with what goes over the wire.

#include "session/MeterSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/FakeControls.h"
#include "fake/FakeEventLoop.h"
#include "fake/FakeStores.h"
#include "fake/FakeTextEncoding.h"
#include "support/CaseName.h"
#include "support/ScriptedMeter.h"

namespace orven::session {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr platform::ControlLayout kPort{.kind = platform::ControlKind::SerialPort};
constexpr platform::ControlLayout kTimer{.kind = platform::ControlKind::Timer};

// Keeps what the session reports. Link and edit states are kept as whole sequences, so a test can
// see states passed through within one call; connection, rows and device index hold only the
// latest report.
class Recorder final : public SessionObserver {
 public:
  void linkStateChanged(LinkState state) override { links.push_back(state); }
  void connectionChanged(Connection c) override { connection = c; }
  void rowsDecoded(const meter::RegisterRows& r) override {
    rows = r;
    ++decoded;
  }
  void deviceSelectionChanged(int index) override { deviceIndex = index; }
  void pollingCleared() override { ++cleared; }
  void editStateChanged(EditState state) override { edits.push_back(state); }

  std::vector<LinkState> links;
  Connection connection = Connection::Closed;
  meter::RegisterRows rows{};
  int decoded = 0;
  // Empty until a change is reported, which keeps "not told" apart from the index -1 that means no
  // selection.
  std::optional<int> deviceIndex;
  int cleared = 0;
  std::vector<EditState> edits;
};

// One session wired to fakes that share a single loop, so timers, serial bytes and the scripted
// meter advance together. The session takes the fakes and the recorder by reference, so they are
// declared before it.
class SessionTest : public ::testing::Test {
 protected:
  const std::vector<Bytes>& writes() const { return serial.writes(); }
  // Take writes().size() before the step under test and pass it here to get only what that step
  // sent. `from` must not exceed the present number of writes.
  std::vector<Bytes> sentSince(std::size_t from) const {
    return {writes().begin() + static_cast<long>(from), writes().end()};
  }
  // The same click opens and closes: called on a link that is open or waiting, this disconnects.
  void connect() { session.connectClicked(9600); }
  // Connected, and the meter's first reply shown.
  void connectAndRead() {
    connect();
    session.readData();
    loop.advance(100ms);
    // A failed ASSERT returns only from this helper, not from the test that called it.
    ASSERT_EQ(recorder.decoded, 1);
  }
  // Empty when nothing was stored under the name, which lets a test tell a missing value from an
  // empty one.
  std::optional<std::string> stored(const char* name) const {
    return settings.get("Software\\ORVEN_G7", name);
  }

  fake::FakeEventLoop loop;
  fake::FakeSerialDevice serial{loop, kPort};
  fake::FakeTimer pollTimer{loop, kTimer};
  fake::FakeTimer followUpTimer{loop, kTimer};
  fake::FakeTimer reopenTimer{loop, kTimer};
  fake::FakeSettingsStore settings;
  fake::FakePortNames ports;
  fake::AsciiCodePage936Encoder codePage936;
  Recorder recorder;
  MeterSession session{
      {serial, ports, loop, settings, pollTimer, followUpTimer, reopenTimer, codePage936},
      recorder};
  test::ScriptedMeter meter{loop, serial};
};

// The link.

TEST_F(SessionTest, ConnectOpensTheSelectedPortAndRemembersTheSelections) {
  // The lists count from 0 and the ports from 1, so index 2 opens COM3. The indices themselves are
  // what gets stored.
  session.selectComPort(2);
  session.selectDevice(4);
  session.connectClicked(19200);
  ASSERT_EQ(serial.opens().size(), 1U);
  EXPECT_EQ(serial.opens()[0].path, "COM3");
  EXPECT_EQ(serial.opens()[0].settings.baudRate, 19200);
  // Opening alone gives Answered, before any byte has come. This is what lets the first command go
  // out.
  EXPECT_EQ(session.linkState(), LinkState::Answered);
  EXPECT_EQ(recorder.connection, Connection::Open);
  EXPECT_EQ(stored("Modbus_id"), "4");
  EXPECT_EQ(stored("Modbus_com"), "2");
}

TEST_F(SessionTest, AFailedConnectStoresNothingAndTheNextClickCloses) {
  serial.refuseOpen(true);
  connect();
  // A failed open leaves the link Waiting, not Closed, so the next click takes the closing branch
  // and does not try the port again.
  EXPECT_EQ(session.linkState(), LinkState::Waiting);
  EXPECT_EQ(recorder.connection, Connection::OpenFailed);
  EXPECT_FALSE(stored("Modbus_com"));
  connect();
  EXPECT_EQ(session.linkState(), LinkState::Closed);
  EXPECT_EQ(recorder.connection, Connection::Closed);
}

TEST_F(SessionTest, TheSelectionsAreRestoredAsTheirListsTakeThem) {
  settings.set("Software\\ORVEN_G7", "Modbus_id", "60");
  settings.set("Software\\ORVEN_G7", "Modbus_com", "-7");
  // The stored selections are read on construction, so a second session is built after the
  // settings are in place. 60 is limited to the last index, 49, and -7 to -1, no selection. The
  // address is the index plus one.
  MeterSession restored(
      {serial, ports, loop, settings, pollTimer, followUpTimer, reopenTimer, codePage936},
      recorder);
  EXPECT_EQ(restored.selections().deviceIndex, 49);  // the last address, 50
  EXPECT_EQ(restored.selections().comPortIndex, -1);
  EXPECT_EQ(restored.deviceAddress(), 50);
}

// The interlock: what each command sends in each link state; each ends Waiting.

enum class Command { ReadData, Password, ModeSwitch };

// `state` is the link state before the command and `sent` is the exact list of writes it causes,
// in order; an empty list means that the command was held back.
struct InterlockCase {
  LinkState state;
  Command command;
  std::vector<Bytes> sent;
};

class SessionInterlockTest : public SessionTest,
                             public ::testing::WithParamInterface<InterlockCase> {};

TEST_P(SessionInterlockTest, SendsOnlyWhatTheLinkStateAllows) {
  const InterlockCase& c = GetParam();
  // With no answer coming, nothing can move the link back to Answered between the setup and the
  // checks.
  meter.silent = true;
  connect();  // Answered
  if (c.state == LinkState::Waiting) {
    // A read sent from Answered leaves the link Waiting for its reply.
    session.readData();
  } else if (c.state == LinkState::Closed) {
    // The second click closes the link opened just above.
    connect();
  }
  ASSERT_EQ(session.linkState(), c.state);
  // Counted after the setup, because reaching Waiting has already sent a read request.
  const std::size_t before = writes().size();
  switch (c.command) {
    case Command::ReadData:
      session.readData();
      break;
    case Command::Password:
      session.sendPassword();
      break;
    case Command::ModeSwitch:
      session.switchSerialMode();
      break;
  }
  EXPECT_EQ(sentSince(before), c.sent);
  EXPECT_EQ(session.linkState(), LinkState::Waiting);
}

// No access code is stored in the interlock cases, so the password command falls back to 0000.
const Bytes kPassword{'p', 'w', 'd', '=', '0', '0', '0', '0'};
const Bytes kModeSwitch{'X', 'T', 'X', 'L'};

// Builds names such as Waiting_Password. The array is indexed by the enum's value, so it must keep
// the order of Command.
std::string interlockName(const ::testing::TestParamInfo<InterlockCase>& p) {
  const char* const commands[] = {"ReadData", "Password", "ModeSwitch"};
  const LinkState state = p.param.state;
  const std::string name = state == LinkState::Answered  ? "Answered"
                           : state == LinkState::Waiting ? "Waiting"
                                                         : "Closed";
  return name + "_" + commands[static_cast<int>(p.param.command)];
}

// The password command is two steps: the password, then a read. Waiting lets the password through
// but holds the read, Closed holds both, and the other two commands need Answered to send
// anything.
INSTANTIATE_TEST_SUITE_P(
    StatesAndCommands, SessionInterlockTest,
    ::testing::Values(
        InterlockCase{LinkState::Answered, Command::ReadData, {test::readAllRequest()}},
        InterlockCase{LinkState::Waiting, Command::ReadData, {}},
        InterlockCase{LinkState::Closed, Command::ReadData, {}},
        InterlockCase{LinkState::Answered, Command::Password, {kPassword, test::readAllRequest()}},
        InterlockCase{LinkState::Waiting, Command::Password, {kPassword}},
        InterlockCase{LinkState::Closed, Command::Password, {}},
        InterlockCase{LinkState::Answered, Command::ModeSwitch, {kModeSwitch}},
        InterlockCase{LinkState::Waiting, Command::ModeSwitch, {}},
        InterlockCase{LinkState::Closed, Command::ModeSwitch, {}}),
    &interlockName);

TEST_F(SessionTest, TheStoredAccessCodeIsSent) {
  // Stored after the session was constructed and still used, so the code is not one of the values
  // fixed at construction.
  settings.set("Software\\ORVEN_G7", "Access_code", "4321");
  connect();
  session.sendPassword();
  ASSERT_FALSE(writes().empty());
  EXPECT_EQ(writes()[0], (Bytes{'p', 'w', 'd', '=', '4', '3', '2', '1'}));
}

// The platform's code page 936 makes the bytes: the fake knows ASCII only, so "密" is "?".
TEST_F(SessionTest, TheAccessCodeIsEncodedByThePlatform) {
  settings.set("Software\\ORVEN_G7", "Access_code", "12密");
  connect();
  session.sendPassword();
  ASSERT_FALSE(writes().empty());
  EXPECT_EQ(writes()[0], (Bytes{'p', 'w', 'd', '=', '1', '2', '?'}));
}

TEST_F(SessionTest, ASilentMeterIsAskedAgainAfterTheReplyTimeOut) {
  meter.silent = true;
  connect();
  session.readData();
  // One millisecond short of the time-out the second read is still held; at exactly the time-out
  // the third one goes out.
  loop.advance(RequestInterlock::kReplyTimeout - 1ms);
  session.readData();
  EXPECT_EQ(writes().size(), 1U);
  loop.advance(1ms);
  session.readData();
  EXPECT_EQ(writes().size(), 2U);
}

TEST_F(SessionTest, AReadWaitsForAReplyStillArriving) {
  connect();
  // The scripted meter is silenced so that the test can deliver the reply by hand, 40 bytes and
  // then the remaining 49.
  meter.silent = true;
  session.readData();
  const Bytes reply = test::readAllReply(meter.registers);
  serial.inject(Bytes(reply.begin(), reply.begin() + 40));
  session.readData();  // held: nothing reset, nothing sent
  EXPECT_EQ(writes().size(), 1U);
  serial.inject(Bytes(reply.begin() + 40, reply.end()));
  EXPECT_EQ(recorder.decoded, 1);
  session.readData();  // complete: reads again
  EXPECT_EQ(writes().size(), 2U);
}

// The reply.

TEST_F(SessionTest, OnlyAReplyThatPassesTheCheckIsDecoded) {
  connectAndRead();
  EXPECT_EQ(recorder.rows[3].raw, meter.registers[3]);
  meter.silent = true;
  session.readData();
  Bytes damaged = test::readAllReply(meter.registers);
  // Flips one bit in the register data. The length stays right, so only the CRC can tell that the
  // reply is bad.
  damaged[10] ^= 0x40;
  serial.inject(damaged);
  EXPECT_EQ(recorder.decoded, 1);
  EXPECT_EQ(session.linkState(), LinkState::Answered);  // every byte counts as an answer
}

// Polling.

TEST_F(SessionTest, PollingReadsEveryIntervalUntilTheLinkIsClosed) {
  connect();
  // The interval is text in seconds, so "2.5" gives a period of 2500 ms. The first read comes
  // after a full period, not on the click.
  session.intervalChanged("2.5");
  session.pollingClicked(true);
  loop.advance(2499ms);
  EXPECT_TRUE(writes().empty());
  loop.advance(1ms);
  EXPECT_EQ(writes().size(), 1U);
  loop.advance(2500ms);
  EXPECT_EQ(writes().size(), 2U);
  // Closing the link also ends polling: the observer is told, the period becomes 0, and ten more
  // seconds bring no request.
  connect();  // DisConnect
  EXPECT_EQ(recorder.cleared, 1);
  EXPECT_EQ(session.pollingPeriod(), 0ms);
  loop.advance(10s);
  EXPECT_EQ(writes().size(), 2U);
}

TEST_F(SessionTest, AnIntervalChangeMattersOnlyWhilePolling) {
  connect();
  session.intervalChanged("1");
  EXPECT_FALSE(pollTimer.isRunning());
  session.pollingClicked(true);
  EXPECT_EQ(pollTimer.period(), 1000ms);
  // An empty interval stops the timer although polling is still switched on.
  session.intervalChanged("");
  EXPECT_FALSE(pollTimer.isRunning());
}

// Editing and writing back.

TEST_F(SessionTest, AnEditEndedInTheListIsWrittenAndReadBack) {
  connectAndRead();
  session.pollingClicked(true);
  session.intervalChanged("3");
  const std::size_t before = writes().size();
  session.beginEdit(3);
  EXPECT_EQ(session.editState(), EditState::Editing);
  // Polling pauses during an edit, since a read would refresh the row being typed in.
  EXPECT_FALSE(pollTimer.isRunning());
  session.endEdit(3, "00100");
  EXPECT_EQ(session.editState(), EditState::Pending);
  // Focus returning to the list performs the write and arms the follow-up read. The row change
  // after it must not write a second time, which the single write request below confirms.
  session.listGotFocus();
  session.currentRowChanged();  // finds nothing pending
  EXPECT_EQ(session.editState(), EditState::FollowUpArmed);
  EXPECT_EQ(sentSince(before), (std::vector<Bytes>{test::writeRequest(1, 3, 100)}));

  loop.advance(20ms);  // the meter's echo of the write is dropped
  EXPECT_EQ(recorder.decoded, 1);
  loop.advance(80ms);  // the follow-up read; its second read finds Waiting
  EXPECT_EQ(sentSince(before),
            (std::vector<Bytes>{test::writeRequest(1, 3, 100), test::readAllRequest()}));
  // Gives the follow-up read's reply time to arrive. Its read procedure has ended the dropping of
  // bytes, so this reply is decoded where the echo was not.
  loop.advance(100ms);
  EXPECT_EQ(session.editState(), EditState::Idle);
  EXPECT_EQ(recorder.decoded, 2);
  EXPECT_EQ(recorder.rows[3].data, "00100");
  EXPECT_EQ(pollTimer.period(), 3000ms);  // restored
  // Written shows up only in this sequence, because the session passes through it to FollowUpArmed
  // within the focus call.
  EXPECT_EQ(recorder.edits,
            (std::vector<EditState>{EditState::Editing, EditState::Pending, EditState::Written,
                                    EditState::FollowUpArmed, EditState::Idle}));
}

TEST_F(SessionTest, AnEditEndedElsewhereWaitsForTheListAndAReadInBetweenWritesTheMetersValue) {
  connectAndRead();
  const std::size_t before = writes().size();
  session.beginEdit(3);
  session.endEdit(3, "00100");  // the focus went to another control
  EXPECT_TRUE(sentSince(before).empty());
  // The reply overwrites the typed 100 with the meter's 772. The pending write survives the read,
  // and its value is collected again from the row when it is sent.
  session.readData();  // "Read Data": refreshes row 3 with the meter's value
  loop.advance(100ms);
  EXPECT_EQ(session.editState(), EditState::PendingAfterRead);
  session.listGotFocus();  // no longer writes
  EXPECT_EQ(sentSince(before).size(), 1U);
  // A row change still performs the write, now with 772. It ends in Idle and arms no follow-up
  // read, unlike a write made without a read in between.
  session.currentRowChanged();
  EXPECT_EQ(sentSince(before),
            (std::vector<Bytes>{test::readAllRequest(), test::writeRequest(1, 3, 772)}));
  EXPECT_EQ(session.editState(), EditState::Idle);
  EXPECT_FALSE(followUpTimer.isRunning());
}

// `written` is the register value expected on the wire after the typed text has been parsed and
// limited.
struct WrittenValue {
  int row;
  std::optional<const char*> typed;  // nullopt: cancelled
  std::uint16_t written;
};

class WrittenValueTest : public SessionTest, public ::testing::WithParamInterface<WrittenValue> {};

TEST_P(WrittenValueTest, TheRowsTextLimitedIsWritten) {
  const WrittenValue& c = GetParam();
  connectAndRead();
  const std::size_t before = writes().size();
  session.beginEdit(c.row);
  // The typed text is converted explicitly so that a cancelled edit passes on as an empty
  // optional, which is different from an empty text.
  session.endEdit(c.row, c.typed ? std::optional<std::string_view>(*c.typed) : std::nullopt);
  // Ending the edit only makes the write pending; the row change sends it.
  session.currentRowChanged();
  EXPECT_EQ(
      sentSince(before),
      (std::vector<Bytes>{test::writeRequest(1, static_cast<std::uint8_t>(c.row), c.written)}));
}

// The limit depends on the row: 2000 becomes 1250 in row 5, while row 3 takes up to 65535.
// Negative values become 0, a fraction is cut off (12.9 gives 12), and text without a number gives
// 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrittenValueTest,
    ::testing::Values(WrittenValue{3, "00100", 100}, WrittenValue{5, "2000", 1250},
                      WrittenValue{3, "70000", 65535}, WrittenValue{3, "-20", 0},
                      WrittenValue{3, "12.9", 12}, WrittenValue{3, "abc", 0},
                      WrittenValue{3, std::nullopt, 772}),  // cancelled: the unchanged value
    [](const auto& p) {
      // Texts such as "-20" and "12.9" hold characters that a test name may not contain, so they
      // are converted first.
      return "Row" + std::to_string(p.param.row) + "_" +
             (p.param.typed ? test::caseName(*p.param.typed) : std::string("Cancelled"));
    });

struct AddressCase {
  const char* typed;
  int selection;
  std::uint8_t nextAddress;
};

class AddressRegisterTest : public SessionTest,
                            public ::testing::WithParamInterface<AddressCase> {};

// Row 0 is the meter's own address. After writing it the session must talk to the new address, so
// the device selection follows and is stored for the next start.
TEST_P(AddressRegisterTest, TheSelectionFollowsAndIsStored) {
  connectAndRead();
  session.beginEdit(0);
  session.endEdit(0, GetParam().typed);
  session.currentRowChanged();
  EXPECT_EQ(recorder.deviceIndex, GetParam().selection);
  EXPECT_EQ(stored("Modbus_id"), std::to_string(GetParam().selection));
  EXPECT_EQ(session.deviceAddress(), GetParam().nextAddress);
}

// The selection is the address less one: 7 selects index 6. 60 is limited to address 50, index 49,
// and 0 leaves index -1, no selection, with address 0.
INSTANTIATE_TEST_SUITE_P(Values, AddressRegisterTest,
                         ::testing::Values(AddressCase{"7", 6, 7}, AddressCase{"60", 49, 50},
                                           AddressCase{"0", -1, 0}),
                         [](const auto& p) { return "Typed" + test::caseName(p.param.typed); });

// The trend.

// The voltage buckets of the last minute that hold a value, and the starts of those with a gap.
struct MinuteOfTrend {
  std::vector<TrendPoint> valued;
  std::vector<std::chrono::milliseconds> gaps;
};

MinuteOfTrend minuteOf(const MeterSession& session, std::chrono::milliseconds now) {
  MinuteOfTrend minute;
  const TrendView view = session.trend().view(TrendSpan::OneMinute, now);
  for (const TrendPoint& p : view.lines[static_cast<std::size_t>(TrendQuantity::Voltage)].points) {
    if (p.hasValue) {
      minute.valued.push_back(p);
    }
    // Tested apart from the value, because one bucket can have both: the one at 4000 ms below
    // holds the unanswered tick at 4 s and the reply at 4.02 s.
    if (p.gap) {
      minute.gaps.push_back(p.start);
    }
  }
  return minute;
}

// Polling every 250 ms against a meter that stays silent at first, then answers, then drops
// one request: the interlock asks again only after the reply time-out, and every tick in
// between is a poll that brought no reply.
TEST_F(SessionTest, TheTrendBeginsWithTheFirstReplyAndBreaksWherePollsBroughtNone) {
  meter.silent = true;
  connect();
  session.intervalChanged("0.25");
  session.pollingClicked(true);
  loop.advance(2s);
  // Polls without a reply do not start the trend, so the silent first two seconds leave no gaps.
  EXPECT_FALSE(session.trend().started());
  meter.silent = false;
  // Stops at 2.9 s, after the replies to the ticks at 2.25, 2.5 and 2.75 s and before the tick at
  // 3 s, which is the one to be dropped.
  loop.advance(900ms);  // asked again at 2.25 s, then every tick answered
  ASSERT_EQ(recorder.decoded, 3);
  meter.dropNext = 1;  // the tick at 3 s
  // Runs to 4.5 s. The reply to a request sent at that last tick has not arrived yet, so the
  // values end with the one of 4.27 s.
  loop.advance(1600ms);

  const MinuteOfTrend minute = minuteOf(session, loop.now());
  ASSERT_EQ(minute.valued.size(), 5U);  // 2.27, 2.52, 2.77, then 4.02 and 4.27 s
  EXPECT_EQ(minute.valued[0].start, 2200ms);
  EXPECT_EQ(minute.valued[0].last, recorder.rows[3].value);
  std::vector<bool> joined;
  for (const TrendPoint& p : minute.valued) {
    joined.push_back(p.joined);
  }
  // The first value has nothing before it to join, and the fourth follows the gaps; the others
  // continue the line.
  EXPECT_EQ(joined, (std::vector<bool>{false, true, true, false, true}));
  // The ticks at 3.25 to 4 s found the request of 3 s unanswered; none before the first reply.
  EXPECT_EQ(minute.gaps, (std::vector<std::chrono::milliseconds>{3200ms, 3500ms, 3700ms, 4000ms}));
}

// The follow-up read after a write is two read procedures in one handler; the reply to the
// first is collected after the second: one read, no gap.
TEST_F(SessionTest, TheFollowUpReadOfAWriteIsOneReadOfTheTrend) {
  connectAndRead();
  session.beginEdit(3);
  session.endEdit(3, "00100");
  session.listGotFocus();
  // Long enough for the echo, the follow-up read and its reply, so the second value is the one
  // read back after the write.
  loop.advance(400ms);
  ASSERT_EQ(recorder.decoded, 2);

  const MinuteOfTrend minute = minuteOf(session, loop.now());
  ASSERT_EQ(minute.valued.size(), 2U);
  EXPECT_TRUE(minute.valued[1].joined);
  EXPECT_TRUE(minute.gaps.empty());
  EXPECT_EQ(session.trend().latest(TrendQuantity::Voltage), recorder.rows[3].value);
}

}  // namespace
}  // namespace orven::session
