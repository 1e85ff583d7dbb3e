// The settings file: what it holds, that it reads back as written, and each refusal with its
// line; what applying one to a meter sends and reports (on the scripted meter).

#include "session/MeterSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "meter/Settings.h"
#include "session/ApplySettings.h"
#include "session/ClientFixture.h"
#include "support/CaseName.h"

namespace orven::session {
namespace {

using ::testing::HasSubstr;

// A meter whose settings all lie within their write limits.
protocol::ReadAllReply plausibleMeter() {
  // Each register starts at reg * 3 + 1, cut to its write limit, so neighbours tend to differ and
  // a value stored under the wrong register shows up. 0x000C, for example, gets at most 12 * 3 + 1
  // = 37. The fixed values set afterwards are ones the tests below name outright.
  protocol::ReadAllReply reply;
  reply.address = 7;
  for (int reg = 0; reg < meter::kRegisterCount; ++reg) {
    reply.registers[static_cast<std::size_t>(reg)] = static_cast<std::uint16_t>(
        std::min<int>(reg * 3 + 1, meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit));
  }
  reply.registers[0x0002] = 0x0202;
  reply.registers[0x0009] = 1000;
  reply.registers[0x0018] = 750;
  // The next three registers make up the serial text expected below, a byte to a field in the
  // first two: 0x15 is 21 for Y:2021, 0x09 the month, 0x1C day 28, 0x05 the ID, and 3125 the NUM.
  reply.registers[0x0026] = 0x1509;
  reply.registers[0x0027] = 0x1C05;
  reply.registers[0x0028] = 3125;
  return reply;
}

// The time is 23:00 on 31 December plus an offset of 60 minutes, so the local text must roll over
// day, month and year: "2027-01-01T00:00:00.000+01:00". A writer that dropped the offset, or added
// it to the hour alone, would fail.
const platform::LocalTime kTime{
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 31} + std::chrono::hours{23},
    std::chrono::minutes{60}};

TEST(SettingsFileText, HoldsEachSettingWithItsNameRawValueAndTextAndReadsBackAsWritten) {
  const protocol::ReadAllReply reply = plausibleMeter();
  // The round trip runs with and without the calibration registers, and the same flag goes to the
  // writer, the expected list and the reader. A file written with calibration would be refused by
  // a reader told to leave it out.
  for (const bool calibration : {false, true}) {
    SCOPED_TRACE(calibration);
    const std::string text = settingsFileText(kTime, reply, calibration);
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["format"], "orven-m42-settings");
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["time"], "2027-01-01T00:00:00.000+01:00");
    EXPECT_EQ(json["source"]["address"], 7);
    EXPECT_EQ(json["source"]["serial"], "Y:2021 M:9 D:28 ID:5 NUM:3125");
    // Addresses are hexadecimal text in the file, such as "0x0018", and std::stoi with base 16
    // accepts the 0x prefix. Comparing whole vectors checks the ascending order as well as which
    // registers are listed.
    std::vector<int> listed;
    for (const auto& entry : json["registers"]) {
      listed.push_back(std::stoi(entry["address"].get<std::string>(), nullptr, 16));
    }
    std::vector<int> expected;
    for (int reg = 0; reg < meter::kRegisterCount; ++reg) {
      if (meter::isSetting(reg, calibration)) {
        expected.push_back(reg);
      }
    }
    EXPECT_EQ(listed, expected);
    // Register 0x0018 shows the scaling of the text: raw 750 is written as 75.0 A, so one raw step
    // is a tenth of an ampere.
    const auto& range = *std::find_if(json["registers"].begin(), json["registers"].end(),
                                      [](const auto& e) { return e["address"] == "0x0018"; });
    EXPECT_EQ(range["name"], "0018H Electric current Range(75mV 0.0~1000.0A)");
    EXPECT_EQ(range["raw"], 750);
    EXPECT_EQ(range["value"], "75mV75.0A");

    const SettingsRead read = parseSettingsFile(text, calibration);
    // The message is built only when the assertion fails, so problems.front() is not reached on
    // the empty list of a good read. The assertion has to end the test here, because read.file is
    // dereferenced next.
    ASSERT_TRUE(read.file) << read.problems.front().text;
    EXPECT_EQ(read.file->sourceAddress, 7);
    EXPECT_EQ(read.file->serial, "Y:2021 M:9 D:28 ID:5 NUM:3125");
    ASSERT_EQ(read.file->values.size(), expected.size());
    for (const SettingValue& value : read.file->values) {
      EXPECT_EQ(value.raw, reply.registers[static_cast<std::size_t>(value.reg)]) << value.reg;
    }
    // Nothing differs from the meter it came from.
    EXPECT_TRUE(settingChanges(*read.file, reply).empty());
  }
}

// One row of the refusal table. The name becomes the suffix of the test's name, so it must be
// unique and made of letters and digits. The line counts from 1 in the text, and the problem need
// only be part of the message.
struct RefusedCase {
  std::string name;
  std::string text;
  int line;
  std::string problem;
};

class SettingsFileRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// A file of two registers with `entry` in between, one key a line.
std::string withEntry(const std::string& entry) {
  return "{\n"
         "  \"format\": \"orven-m42-settings\",\n"
         "  \"version\": 1,\n"
         "  \"registers\": [\n"
         "    {\n"
         "      \"address\": \"0x0009\",\n"
         "      \"raw\": 1000\n"
         "    },\n" +
         entry +
         "    {\n"
         "      \"address\": \"0x000C\",\n"
         "      \"raw\": 1460\n"
         "    }\n"
         "  ]\n"
         "}\n";
}

TEST_P(SettingsFileRefusedTest, IsRefusedWholeWithTheLineOfTheProblem) {
  const SettingsRead read = parseSettingsFile(GetParam().text, false);
  EXPECT_FALSE(read.file);
  // Exactly one problem is expected, so the sound registers around the bad entry must not raise
  // complaints of their own. Being an assertion, it also guards the indexing below.
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(read.problems[0].line, GetParam().line);
  EXPECT_THAT(read.problems[0].text, HasSubstr(GetParam().problem));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileRefusedTest,
    ::testing::Values(
        RefusedCase{
            "AboveTheWriteLimit",
            withEntry("    {\n      \"address\": \"0x0018\",\n      \"raw\": 10001\n    },\n"), 11,
            "0x0018: 10001 is above the write limit 10000"},
        RefusedCase{"BeyondEveryIntegerType",
                    withEntry("    {\n      \"address\": \"0x0018\",\n      \"raw\": "
                              "18446744073709551615\n    },\n"),
                    11, "0x0018: 18446744073709551615 is above the write limit 10000"},
        RefusedCase{
            "NumberOverflow",
            withEntry("    {\n      \"address\": \"0x0018\",\n      \"raw\": 1e999\n    },\n"), 11,
            "not JSON: number overflow"},
        RefusedCase{"NegativeValue",
                    withEntry("    {\n      \"address\": \"0x0018\",\n      \"raw\": -1\n    },\n"),
                    11, "0x0018: -1 is negative"},
        RefusedCase{"MeasuredValue",
                    withEntry("    {\n      \"address\": \"0x0003\",\n      \"raw\": 1\n    },\n"),
                    10, "0x0003 is not a setting: a measured value (voltage)"},
        RefusedCase{"NoRegisterOfTheMeter",
                    withEntry("    {\n      \"address\": \"0x002A\",\n      \"raw\": 1\n    },\n"),
                    10, "0x002A is no register of the meter"},
        RefusedCase{"CalibrationNotIncluded",
                    withEntry("    {\n      \"address\": \"0x0017\",\n      \"raw\": 1\n    },\n"),
                    10, "0x0017 is a calibration register"},
        RefusedCase{
            "ListedTwice",
            withEntry("    {\n      \"raw\": 1001,\n      \"address\": \"0x0009\"\n    },\n"), 11,
            "0x0009 is listed twice (first on line 6)"},
        RefusedCase{"NoAddress", withEntry("    {\n      \"raw\": 1\n    },\n"), 9,
                    "a register without \"address\""},
        RefusedCase{
            "RawNotANumber",
            withEntry("    {\n      \"address\": \"0x0018\",\n      \"raw\": \"750\"\n    },\n"),
            11, "0x0018: \"raw\" is not a whole number"},
        RefusedCase{
            "UnknownVersion",
            "{\n  \"format\": \"orven-m42-settings\",\n  \"version\": 2,\n  \"registers\": []\n}\n",
            3, "format version 2 is not known (this tool reads version 1)"},
        RefusedCase{"OtherFormat", "{\n  \"version\": 1,\n  \"format\": \"csv\"\n}\n", 3,
                    "not a settings file"},
        RefusedCase{"TruncatedJson", withEntry("").substr(0, 120), 8, "not JSON: "},
        RefusedCase{"NotJsonAtAll", "\n\nsettings\n", 3, "not JSON: "}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(SettingsFileRead, SaysEveryProblemOfTheFileAtOnce) {
  const SettingsRead read = parseSettingsFile(
      withEntry("    {\n      \"address\": \"0x0018\",\n      \"raw\": 10001\n    },\n"
                "    {\n      \"address\": \"0x0004\",\n      \"raw\": 1\n    },\n"),
      false);
  EXPECT_FALSE(read.file);
  ASSERT_EQ(read.problems.size(), 2u);
  EXPECT_EQ(read.problems[0].line, 11);
  EXPECT_EQ(read.problems[1].line, 14);
}

// The file lists 0x0009, 0x0017, 0x0018, 0x000C, an order unlike both the address order and the
// write order, so the result cannot come out right by copying either. The calibration register is
// expected last.
TEST(SettingsFileRead, TakesTheCalibrationWhenIncludedAndListsChangesInWriteOrder) {
  const std::string text = withEntry(
      "    {\n      \"address\": \"0x0017\",\n      \"raw\": 999\n    },\n"
      "    {\n      \"address\": \"0x0018\",\n      \"raw\": 500\n    },\n");
  const SettingsRead read = parseSettingsFile(text, true);
  ASSERT_TRUE(read.file);
  protocol::ReadAllReply meter = plausibleMeter();
  meter.registers[0x0009] = 1000;  // as the file
  const std::vector<SettingChange> changes = settingChanges(*read.file, meter);
  // Four registers are in the file but 0x0009 already holds 1000, which leaves three changes. The
  // meter's 0x000C is at most 37 against 1460 in the file, and its 0x0017 at most 70 against 999.
  ASSERT_EQ(changes.size(), 3u);
  // The current range before the rest, whatever the file's order.
  EXPECT_EQ(changes[0].reg, 0x0018);
  EXPECT_EQ(changes[0].meter, 750);
  EXPECT_EQ(changes[0].file, 500);
  EXPECT_EQ(changes[1].reg, 0x000C);
  EXPECT_EQ(changes[2].reg, 0x0017);
}

// Applying a file to the scripted meter.
class ApplySettingsTest : public ClientTest {
 protected:
  // The file is made from the source values first, and only then are three registers of the
  // scripted meter moved away from it. That leaves exactly 0x000C, 0x0016 and 0x0018 to be
  // written, while the other settings already agree. The file's source address is 7 but the tests
  // apply it to address 1, so the target comes from the call.
  ApplySettingsTest() {
    const protocol::ReadAllReply source = plausibleMeter();
    meter.registers = source.registers;
    file = *parseSettingsFile(settingsFileText(kTime, source, false), false).file;
    meter.registers[0x000C] = 1500;
    meter.registers[0x0016] = 40;
    meter.registers[0x0018] = 1000;
  }

  // The register must be among the result's settings, since the iterator found is dereferenced
  // unchecked. The reference points into `result`, which has to outlive it.
  const AppliedSetting& setting(const ApplyResult& result, int reg) {
    return *std::find_if(result.settings.begin(), result.settings.end(),
                         [reg](const AppliedSetting& s) { return s.reg == reg; });
  }

  SettingsFile file;
};

TEST_F(ApplySettingsTest, WritesOnlyWhatDiffersInWriteOrderAndVerifiesTheReadBack) {
  const ApplyResult result = applySettings(client, 1, file, false);
  EXPECT_EQ(result.status, ApplyStatus::Verified);
  // The writes are copied into a vector of byte vectors so that each can be indexed and compared
  // with a whole expected request. The five are one read, three writes in write order, with 0x18
  // ahead of 0x0C and 0x16, and the read that verifies them.
  const std::vector<std::vector<std::uint8_t>> sent(serial.writes().begin(), serial.writes().end());
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], test::readAllRequest(1));
  EXPECT_EQ(sent[1], test::writeRequest(1, 0x18, 750));
  EXPECT_EQ(sent[2], test::writeRequest(1, 0x0C, plausibleMeter().registers[0x0C]));
  EXPECT_EQ(sent[3], test::writeRequest(1, 0x16, plausibleMeter().registers[0x16]));
  EXPECT_EQ(sent[4], test::readAllRequest(1));
  EXPECT_EQ(setting(result, 0x0018).outcome, SettingOutcome::Written);
  EXPECT_EQ(setting(result, 0x0018).before, 1000);
  EXPECT_EQ(setting(result, 0x0018).after, 750);
  EXPECT_EQ(setting(result, 0x0009).outcome, SettingOutcome::Unchanged);
  // This looks at the meter's own registers rather than the report, and covers the settings that
  // needed no write too.
  for (const SettingValue& value : file.values) {
    EXPECT_EQ(meter.registers[static_cast<std::size_t>(value.reg)], value.raw) << value.reg;
  }
}

// Function code 0x03 reads and 0x06 writes. With no write to verify, a single read is enough, and
// a difference is reported as WouldWrite instead of Written.
TEST_F(ApplySettingsTest, ADryRunOnlyReads) {
  const ApplyResult result = applySettings(client, 1, file, true);
  EXPECT_EQ(requestsOf(0x06), 0);
  EXPECT_EQ(requestsOf(0x03), 1);
  EXPECT_EQ(setting(result, 0x0018).outcome, SettingOutcome::WouldWrite);
  EXPECT_EQ(setting(result, 0x0009).outcome, SettingOutcome::Unchanged);
}

TEST_F(ApplySettingsTest, AReadBackThatDisagreesOrARefusalIsContradiction) {
  // The meter keeps its old values here, so 0x0018 still reads 1000 after 750 was sent. Only the
  // read back can reveal that, which is why an accepted write alone does not count as Written.
  meter.ignoreWrites = true;
  const ApplyResult ignored = applySettings(client, 1, file, false);
  EXPECT_EQ(ignored.status, ApplyStatus::Contradicted);
  EXPECT_EQ(setting(ignored, 0x0018).outcome, SettingOutcome::Contradicted);
  EXPECT_EQ(setting(ignored, 0x0018).after, 1000);

  meter.ignoreWrites = false;
  meter.registers[0x0018] = 1000;
  // The read answers, the first write is refused; the others go on.
  meter.onRequest = [this](std::span<const std::uint8_t> bytes) {
    // An eight-byte request with function 0x06 is a single-register write, and byte 3 is the low
    // byte of its register address. Arming the refusal as this request arrives spares the read
    // that comes before it.
    if (bytes.size() == 8 && bytes[1] == 0x06 && bytes[3] == 0x18) {
      meter.refuseNext = 1;
    }
  };
  const ApplyResult refused = applySettings(client, 1, file, false);
  EXPECT_EQ(refused.status, ApplyStatus::Contradicted);
  EXPECT_EQ(setting(refused, 0x0018).outcome, SettingOutcome::Refused);
  EXPECT_EQ(setting(refused, 0x000C).outcome, SettingOutcome::Written);
}

// The short-circuit makes the counter advance on write requests only, so silence begins with the
// second write, to 0x000C. The outcomes then separate three states: 0x0018 was echoed but never
// read back, 0x000C was sent without an answer and may or may not have been taken, and 0x0016 was
// not sent. A refusal, by contrast, lets the remaining writes go on.
TEST_F(ApplySettingsTest, AMeterThatStopsAnsweringMidwayLeavesTheRestUnsent) {
  int writes = 0;
  meter.onRequest = [&](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 8 && bytes[1] == 0x06 && ++writes == 2) {
      meter.silent = true;
    }
  };
  const ApplyResult result = applySettings(client, 1, file, false);
  EXPECT_EQ(result.status, ApplyStatus::StoppedAnswering);
  EXPECT_EQ(result.answer, Answer::NoAnswer);
  EXPECT_EQ(setting(result, 0x0018).outcome, SettingOutcome::Echoed);
  EXPECT_EQ(setting(result, 0x000C).outcome, SettingOutcome::Unconfirmed);
  EXPECT_EQ(setting(result, 0x0016).outcome, SettingOutcome::NotWritten);
  EXPECT_EQ(setting(result, 0x0009).outcome, SettingOutcome::Unchanged);
  EXPECT_EQ(meter.registers[0x0016], 40);
}

// Without the first read there is nothing to compare the file with, so no outcome can be listed
// and no write may go out. The status differs from StoppedAnswering, which means that an earlier
// request had been answered.
TEST_F(ApplySettingsTest, NoAnswerToTheFirstReadSendsNothing) {
  meter.silent = true;
  const ApplyResult result = applySettings(client, 1, file, false);
  EXPECT_EQ(result.status, ApplyStatus::NoAnswer);
  EXPECT_EQ(requestsOf(0x06), 0);
  EXPECT_TRUE(result.settings.empty());
}

}  // namespace
}  // namespace orven::session
