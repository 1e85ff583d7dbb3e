// `read`: one reading, decoded, in each format; where the link comes from; what a failure says.

#include "cli/CliFixture.h"
#include "cli/Output.h"
#include "text/Conversions.h"
#include "text/DisplayWidth.h"

namespace orven::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Drives the `read` command inside the test process against a fake meter and checks its exit code,
// its output and the requests it sent. The constructor loads registers whose decoded values are
// known; a test then adjusts the meter, the settings or the port list, calls cli.run() with a
// command line, and looks at cli.out, cli.err and cli.serial. Each run starts with empty output,
// so a test can run the command several times and check the latest result alone. Time is taken
// from cli.loop, which makes time stamps and time-outs exact.
class ReadTest : public CliTest {
 protected:
  ReadTest() {
    // Registers 3 and 4 hold bare digits. This one supplies their decimals and the sign of the
    // current, so 1234 reads as 12.34 V and 500 as -0.500 A.
    meter.registers[0x0002] = 0x3213;  // voltage 2 decimals, current 3 decimals and negative
    meter.registers[0x0003] = 1234;
    meter.registers[0x0004] = 500;
    meter.registers[0x0005] = 4096 + 125;  // -12.5 ℃
    // Hundredths, with 100 added when the offset is above zero: 103 is +0.03, a plain 3 would be
    // -0.03.
    meter.registers[0x0019] = 103;         // +0.03 A
    // One byte for each part: 0xC0 is 192, 0xA8 is 168.
    meter.registers[0x0023] = 0xC0A8;      // 192.168
  }
};

TEST_F(ReadTest, JsonNamesTheLinkAndDecodesEachKindOfRegister) {
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "json"}), 0) << cli.err.str();
  const json reading = json::parse(cli.out.str());
  EXPECT_EQ(reading["time"], "2026-12-22T14:00:00.020+01:00");  // when the reply had come
  EXPECT_EQ(reading["port"], "COM1");
  EXPECT_EQ(reading["device"], "/dev/ttyUSB0");
  EXPECT_EQ(reading["baud"], 9600);
  EXPECT_EQ(reading["id"], 1);
  // Has to stop the test on a short list, as indexing a const json array past its end is
  // undefined.
  ASSERT_EQ(reading["registers"].size(), 42u);

  const json& voltage = reading["registers"][3];
  EXPECT_EQ(voltage["address"], 3);
  EXPECT_EQ(voltage["name"], "0003H Voltage ,Controlled by the H of address 0002H");
  EXPECT_EQ(voltage["raw"], 1234);
  EXPECT_DOUBLE_EQ(voltage["value"].get<double>(), 12.34);
  EXPECT_EQ(voltage["unit"], "V");
  EXPECT_EQ(voltage["text"], "12.34V");

  const json& current = reading["registers"][4];
  EXPECT_DOUBLE_EQ(current["value"].get<double>(), -0.5);
  EXPECT_EQ(current["text"], "-0.500A");

  const json& temperature = reading["registers"][5];
  EXPECT_DOUBLE_EQ(temperature["value"].get<double>(), -12.5);
  EXPECT_EQ(temperature["unit"], "℃");
  EXPECT_EQ(temperature["text"], "-12.5℃");

  const json& offset = reading["registers"][0x19];
  EXPECT_DOUBLE_EQ(offset["value"].get<double>(), 0.03);
  EXPECT_EQ(offset["text"], "+0.03A");

  const json& ip = reading["registers"][0x23];
  // Two address bytes are no quantity, so the value is null rather than the raw 49320, and only
  // the text is filled.
  EXPECT_TRUE(ip["value"].is_null());
  EXPECT_EQ(ip["unit"], "");
  EXPECT_EQ(ip["text"], "192.168");
  EXPECT_EQ(reading["registers"][9]["name"],
            "0009H Set \r\r\nNominal battery capacity 0.0~6553.5Ah");
}

TEST_F(ReadTest, CsvQuotesWhatNeedsIt) {
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "csv", "--registers", "3,9,0x23"}), 0);
  // A comma or a line break puts a name in quotes, with its \r\r\n kept. The full-width comma in
  // the name of register 35 is no separator and needs none. Its null value and empty unit leave
  // two empty fields.
  EXPECT_EQ(cli.out.str(),
            "time,address,name,raw,value,unit,text\n"
            "2026-12-22T14:00:00.020+01:00,3,\"0003H Voltage ,Controlled by the H of address "
            "0002H\",1234,12.34,V,12.34V\n"
            "2026-12-22T14:00:00.020+01:00,9,\"0009H Set \r\r\nNominal battery capacity "
            "0.0~6553.5Ah\",2314,231.4,Ah,231.4Ah\n"
            "2026-12-22T14:00:00.020+01:00,35,0023H H：IP[1]，L：IP[2],49320,,,192.168\n");
}

// Where the raw value `raw` ends in `line`, in columns.
std::size_t rawEnd(const std::string& line, const std::string& raw) {
  return text::displayWidth(line.substr(0, line.find("  " + raw + "  ") + 2 + raw.size()));
}

TEST_F(ReadTest, TableHasAHeaderThenOneLinePerRegister) {
  meter.registers[0x001B] = 2;
  meter.registers[0x0025] = 502;
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "table", "--registers", "0x1B,0x25,0x23"}),
            0);
  // The descriptions padded to the widest (0x001B: 38 columns in 32 characters), two blanks, the
  // raw values flush right in 5 columns, two blanks, the texts flush right in 7.
  const auto blanks = [](std::size_t n) { return std::string(n, ' '); };
  EXPECT_EQ(cli.out.str(), "ADDR    NAME" + blanks(34 + 4) + "RAW" + blanks(2 + 3) + "TEXT\n" +
                               "0x001B  001BH TTL Mode：0:HEX，1:TXT，2:Modbus" + blanks(2 + 4) +
                               "2" + blanks(2 + 2) + "00002\n" + "0x0025  0025H IP Port" +
                               blanks(25 + 2 + 2) + "502" + blanks(2 + 3) + ":502\n" +
                               "0x0023  0023H H：IP[1]，L：IP[2]" + blanks(14 + 2) + "49320" +
                               blanks(2) + "192.168\n");
}

TEST_F(ReadTest, TableLinesUpRowsWithFullWidthCharactersByColumns) {
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "table"}), 0);
  const std::vector<std::string> table = lines(cli.out.str());
  ASSERT_EQ(table.size(), 43u);
  // Every text stands flush right at the same column, so every line is as wide as the header.
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_EQ(text::displayWidth(table[i]), text::displayWidth(table[0])) << table[i];
  }
  // The raw values end below the end of "RAW", also in the rows of 0x001B and 0x0023..0x0027,
  // whose descriptions hold full-width characters ("：", "，", "、").
  const std::size_t column = rawEnd(table[0], "RAW");
  for (int reg : {0x00, 0x03, 0x1B, 0x23, 0x24, 0x25, 0x26, 0x27}) {
    const std::string& line = table[static_cast<std::size_t>(reg) + 1];
    EXPECT_EQ(rawEnd(line, text::integerToText(meter.registers[static_cast<std::size_t>(reg)])),
              column)
        << line;
  }
}

TEST_F(ReadTest, OnATerminalTheTableFitsItsWidth) {
  cli.outIsTerminal = true;
  cli.outColumns = 0;  // a terminal whose width is unknown: nothing is cut
  ASSERT_EQ(cli.run({"read", "--port", "1"}), 0);
  const std::string uncut = cli.out.str();
  const std::vector<std::string> full = lines(uncut);
  ASSERT_GT(text::displayWidth(full[1 + 0x15]), 80u);

  for (const std::size_t columns : {80, 60}) {
    cli.outColumns = columns;
    ASSERT_EQ(cli.run({"read", "--port", "1"}), 0);
    const std::vector<std::string> table = lines(cli.out.str());
    ASSERT_EQ(table.size(), full.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_LE(text::displayWidth(table[i]), columns) << table[i];
      if (text::displayWidth(full[i]) <= columns) {
        EXPECT_EQ(table[i], full[i]);  // a line that fitted is left as it was
      }
    }
    // A description cut is marked at its end; the columns after it stay lined up.
    const std::string& cut = table[1 + 0x15];
    EXPECT_THAT(cut, HasSubstr("0x0015  0015H  While Electric current"));
    EXPECT_THAT(cut, ::testing::Not(HasSubstr("background light")));
    EXPECT_THAT(cut, HasSubstr("…"));
    EXPECT_EQ(rawEnd(cut, "5398"), rawEnd(table[0], "RAW"));
    EXPECT_THAT(table[1 + 0x1B], HasSubstr("001BH TTL Mode："));
  }

  // Too narrow for the raw values and texts: the descriptions keep 10 columns.
  cli.outColumns = 20;
  ASSERT_EQ(cli.run({"read", "--port", "1", "--registers", "0x15"}), 0);
  EXPECT_THAT(lines(cli.out.str())[1], HasSubstr("0x0015  0015H  Wh…  "));

  // Piped, a table asked for is never cut, whatever width the platform reports.
  cli.outIsTerminal = false;
  cli.outColumns = 40;
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "table"}), 0);
  EXPECT_EQ(cli.out.str(), uncut);
}

TEST_F(ReadTest, TheDefaultFormatIsATableOnATerminalAndJsonOtherwise) {
  cli.outIsTerminal = true;
  ASSERT_EQ(cli.run({"read", "--port", "1"}), 0);
  EXPECT_THAT(cli.out.str(), HasSubstr("0x0003  0003H Voltage"));
  cli.outIsTerminal = false;
  ASSERT_EQ(cli.run({"read", "--port", "1"}), 0);
  // The whole output has to parse, so nothing of the table printed by the run before may remain.
  EXPECT_TRUE(json::accept(cli.out.str()));
}

TEST_F(ReadTest, TheLinkDefaultsToWhatTheWindowStored) {
  // COM4 needs a device before the run, or the stored port would lead nowhere.
  cli.ports.setDevicePath(4, "/dev/ttyACM0");
  cli.settings.set("Software\\ORVEN_G7", "Modbus_com", "3");  // COM4
  cli.settings.set("Software\\ORVEN_G7", "Modbus_id", "6");   // address 7
  ASSERT_EQ(cli.run({"read"}), 0) << cli.err.str();
  EXPECT_EQ(cli.serial.opens().back().path, "/dev/ttyACM0");
  EXPECT_EQ(cli.serial.writes().back(), readAllRequest(7));
  // No --format is given: JSON comes from the output not being a terminal.
  const json reading = json::parse(cli.out.str());
  EXPECT_EQ(reading["port"], "COM4");
  EXPECT_EQ(reading["id"], 7);

  // The command line wins; a path is used as it is.
  ASSERT_EQ(cli.run({"read", "--port", "/dev/ttyS3", "--id", "2", "--baud", "115200"}), 0);
  EXPECT_EQ(cli.serial.opens().back().path, "/dev/ttyS3");
  EXPECT_EQ(cli.serial.opens().back().settings.baudRate, 115200);
  EXPECT_EQ(cli.serial.writes().back(), readAllRequest(2));
}

TEST_F(ReadTest, WithoutAStoredPortThePortIsAUsageError) {
  // Stored ports count from zero, so neither an empty entry nor -1 names one. The command must end
  // before it opens any device.
  for (const char* stored : {"", "-1"}) {
    cli.settings.set("Software\\ORVEN_G7", "Modbus_com", stored);
    EXPECT_EQ(cli.run({"read"}), 2) << stored;
    EXPECT_THAT(cli.err.str(), HasSubstr("--port"));
    EXPECT_TRUE(cli.serial.opens().empty());
  }
}

TEST_F(ReadTest, FailuresHaveTheirExitCodes) {
  // Lost every time: three requests (the first and two retries), exit 3.
  meter.silent = true;
  EXPECT_EQ(cli.run({"read", "--port", "1"}), 3);
  EXPECT_EQ(requestsOf(0x03), 3);
  EXPECT_THAT(cli.err.str(),
              HasSubstr("no answer from the meter at address 1 on COM1 (/dev/ttyUSB0)"));
  EXPECT_EQ(cli.out.str(), "");

  // Damaged, then good: the retry's reply is shown.
  meter.silent = false;
  meter.damageNext = 1;
  EXPECT_EQ(cli.run({"read", "--port", "1", "--retries", "1"}), 0);
  EXPECT_EQ(json::parse(cli.out.str())["registers"][3]["raw"], 1234);

  // Rejected every time.
  meter.refuseNext = 3;
  EXPECT_EQ(cli.run({"read", "--port", "1"}), 3);
  EXPECT_THAT(cli.err.str(), HasSubstr("exception 4"));

  // The device cannot be opened: exit 1, with the reason.
  cli.serial.refuseOpen(true, {platform::OpenFailure::Cause::PermissionDenied,
                               "permission denied; add your user to the dialout group"});
  EXPECT_EQ(cli.run({"read", "--port", "1"}), 1);
  EXPECT_THAT(cli.err.str(), HasSubstr("cannot open COM1 (/dev/ttyUSB0): permission denied; add "
                                       "your user to the dialout group"));

  // A COM number mapped to nothing.
  cli.serial.refuseOpen(false);
  cli.ports.setDevicePath(2, "");
  EXPECT_EQ(cli.run({"read", "--port", "COM2"}), 1);
}

TEST_F(ReadTest, TtlModeSaysWhatItSentAndWhere) {
  ASSERT_EQ(cli.run({"ttl-mode", "--port", "1", "--baud", "19200"}), 0) << cli.err.str();
  ASSERT_EQ(cli.serial.writes().size(), 1u);
  EXPECT_EQ(cli.serial.writes()[0], (std::vector<std::uint8_t>{0x58, 0x54, 0x58, 0x4C}));
  EXPECT_EQ(cli.out.str(),
            "sent the TTL mode command \"XTXL\" (58 54 58 4C) on COM1 (/dev/ttyUSB0) at 19200 "
            "baud\n");
}

TEST_F(ReadTest, ARejectedReplyIsNamedByItsCause) {
  const struct {
    const char* what;
    std::function<void(ScriptedMeter&)> fault;
    const char* said;
  } cases[] = {
      {"bad CRC", [](ScriptedMeter& m) { m.damageNext = 3; },
       "read: no valid reply from the meter at address 1 on COM1 (/dev/ttyUSB0): bad CRC (3 "
       "requests)\n"},
      {"exception", [](ScriptedMeter& m) { m.refuseNext = 3, m.exception = 0x02; },
       "read: the meter at address 1 on COM1 (/dev/ttyUSB0) answered with exception 2 (illegal "
       "data address)\n"},
      {"another address", [](ScriptedMeter& m) { m.stray = {0x02}, m.damageNext = 3; },
       "read: no valid reply from the meter at address 1 on COM1 (/dev/ttyUSB0): the reply came "
       "from another address (3 requests)\n"},
  };
  for (const auto& c : cases) {
    c.fault(meter);
    EXPECT_EQ(cli.run({"read", "--port", "1"}), 3) << c.what;
    EXPECT_EQ(cli.err.str(), std::string("orven-m42-cli: ") + c.said) << c.what;
    meter.stray.clear();
  }
}

TEST_F(ReadTest, AStrayByteBeforeEachReplyCostsNothing) {
  for (const std::vector<std::uint8_t>& stray :
       {std::vector<std::uint8_t>{0x00}, {0xFF}, {0x01}, {0x00, 0x01}}) {
    meter.stray = stray;
    const int before = requestsOf(0x03);
    ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "json"}), 0)
        << int(stray[0]) << cli.err.str();
    EXPECT_EQ(json::parse(cli.out.str())["registers"][3]["raw"], 1234);
    EXPECT_EQ(requestsOf(0x03) - before, 1);
  }
}

TEST_F(ReadTest, ATimeOutCountsFromTheRequest) {
  meter.silent = true;
  const auto start = cli.loop.now();
  EXPECT_EQ(cli.run({"read", "--port", "1", "--timeout", "250", "--retries", "1"}), 3);
  // Two requests of 250 ms each. Opening the port and reporting the failure add no time on this
  // clock.
  EXPECT_EQ(cli.loop.now() - start, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace orven::test
