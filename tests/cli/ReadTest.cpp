// `read`: one reading, decoded, in each format; where the link comes from; what a failure says.

#include "cli/CliFixture.h"
#include "cli/Output.h"

namespace orven::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

class ReadTest : public CliTest {
 protected:
  ReadTest() {
    meter.registers[0x0002] = 0x3213;  // voltage 2 decimals, current 3 decimals and negative
    meter.registers[0x0003] = 1234;
    meter.registers[0x0004] = 500;
    meter.registers[0x0005] = 4096 + 125;  // -12.5 ℃
    meter.registers[0x0019] = 103;         // +0.03 A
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
  EXPECT_TRUE(ip["value"].is_null());
  EXPECT_EQ(ip["unit"], "");
  EXPECT_EQ(ip["text"], "192.168");
  EXPECT_EQ(reading["registers"][9]["name"],
            "0009H Set \r\r\nNominal battery capacity 0.0~6553.5Ah");
}

TEST_F(ReadTest, CsvQuotesWhatNeedsIt) {
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "csv", "--registers", "3,9,0x23"}), 0);
  EXPECT_EQ(cli.out.str(),
            "time,address,name,raw,value,unit,text\n"
            "2026-12-22T14:00:00.020+01:00,3,\"0003H Voltage ,Controlled by the H of address "
            "0002H\",1234,12.34,V,12.34V\n"
            "2026-12-22T14:00:00.020+01:00,9,\"0009H Set \r\r\nNominal battery capacity "
            "0.0~6553.5Ah\",2314,231.4,Ah,231.4Ah\n"
            "2026-12-22T14:00:00.020+01:00,35,0023H H：IP[1]，L：IP[2],49320,,,192.168\n");
}

TEST_F(ReadTest, TableLinesUpOneLinePerRegister) {
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "table", "--registers", "3,9,0x15"}), 0);
  const std::vector<std::string> table = lines(cli.out.str());
  ASSERT_EQ(table.size(), 3u);
  EXPECT_THAT(table[1], HasSubstr("0x0009  0009H Set  Nominal battery capacity"));
  // Raw values end in one column, as the descriptions are padded to the widest.
  const auto rawEnd = [](const std::string& line, const std::string& raw) {
    return cli::displayWidth(line.substr(0, line.find("  " + raw + "  ") + 2 + raw.size()));
  };
  EXPECT_EQ(rawEnd(table[0], "1234"), rawEnd(table[1], "2314"));
  EXPECT_EQ(rawEnd(table[0], "1234"), rawEnd(table[2], "5398"));
}

TEST_F(ReadTest, TheDefaultFormatIsATableOnATerminalAndJsonOtherwise) {
  cli.outIsTerminal = true;
  ASSERT_EQ(cli.run({"read", "--port", "1"}), 0);
  EXPECT_THAT(cli.out.str(), HasSubstr("0x0003  0003H Voltage"));
  cli.outIsTerminal = false;
  ASSERT_EQ(cli.run({"read", "--port", "1"}), 0);
  EXPECT_TRUE(json::accept(cli.out.str()));
}

TEST_F(ReadTest, TheLinkDefaultsToWhatTheWindowStored) {
  cli.ports.setDevicePath(4, "/dev/ttyACM0");
  cli.settings.set("Software\\ORVEN_G7", "Modbus_com", "3");  // COM4
  cli.settings.set("Software\\ORVEN_G7", "Modbus_id", "6");   // address 7
  ASSERT_EQ(cli.run({"read"}), 0) << cli.err.str();
  EXPECT_EQ(cli.serial.opens().back().path, "/dev/ttyACM0");
  EXPECT_EQ(cli.serial.writes().back(), readAllRequest(7));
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
  EXPECT_EQ(cli.loop.now() - start, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace orven::test
