// `scan`: finding a meter by baud rate and address, and what an address that does not answer
// costs.

#include "cli/CliFixture.h"

namespace orven::test {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the command line in process against one scripted meter and checks the text printed, the
// exit code, the requests sent and the virtual time used. A test first sets the meter's rate,
// address or silence, and the device list where it matters, then calls cli.run, whose output and
// error streams hold that run's text. The requests and port openings recorded by the fake serial
// line then show the order in which rates and addresses were tried.
TEST_F(CliTest, ScanFindsAMeterThatAnswersAtOneRateAndAddressOnly) {
  meter.baud = 19200;
  meter.address = 17;
  ASSERT_EQ(cli.run({"scan", "--port", "1"}), 0) << cli.err.str();
  EXPECT_EQ(cli.out.str(), "found: port COM1, device /dev/ttyUSB0, baud 19200, id 17\n");
  // Every rate was tried, the most common first, each with every address.
  std::vector<int> rates;
  for (const auto& open : cli.serial.opens()) {
    rates.push_back(open.settings.baudRate);
  }
  EXPECT_THAT(rates, ElementsAre(9600, 115200, 19200, 38400, 4800, 2400, 14400));
  EXPECT_EQ(requestsOf(0x03), 7 * 50);
  // Two rates of 50 addresses come before 19200, then addresses 1 to 16, so write 116, counted
  // from 0, is the one to address 17. The 350 requests in all show that a hit does not end the
  // scan and that a silent address is asked once.
  EXPECT_EQ(cli.serial.writes()[2 * 50 + 16], readAllRequest(17));
}

TEST_F(CliTest, ScanStopsAtTheFirstWithFirstAndSaysWhenNoneAnswers) {
  meter.address = 3;
  ASSERT_EQ(cli.run({"scan", "--port", "1", "--first", "--format", "jsonl"}), 0);
  EXPECT_EQ(cli.out.str(),
            "{\"port\":\"COM1\",\"device\":\"/dev/ttyUSB0\",\"baud\":9600,\"id\":3}\n");
  // Addresses 1, 2 and 3 at 9600, the first rate tried; nothing goes out after the hit.
  EXPECT_EQ(requestsOf(0x03), 3);

  meter.silent = true;
  EXPECT_EQ(cli.run({"scan", "--port", "1", "--bauds", "9600", "--ids", "1-5"}), 3);
  EXPECT_THAT(cli.err.str(), HasSubstr("no meter found"));
}

TEST_F(CliTest, AnAddressThatDoesNotAnswerCostsOnlyTheFirstByteWait) {
  meter.silent = true;
  const milliseconds start = cli.loop.now();
  // Ten addresses at 9600 take 450 ms and ten at 2400 take 570, 1020 in all; a retry or any
  // further wait would break the equality.
  EXPECT_EQ(
      cli.run({"scan", "--port", "1", "--bauds", "9600,2400", "--ids", "1-10", "--wait", "40"}), 3);
  // 3.5 characters of 11 bits: 5 ms at 9600 baud, 17 ms at 2400 (rounded up).
  EXPECT_EQ(cli.loop.now() - start, 10 * milliseconds(40 + 5) + 10 * milliseconds(40 + 17));
}

TEST_F(CliTest, ScanAllTriesEveryListedDeviceNamedByItsComNumberWhereItHasOne) {
  platform::SerialPortInfo mapped;
  mapped.path = "/dev/ttyUSB0";
  platform::SerialPortInfo unmapped;
  unmapped.path = "/dev/ttyS9";
  cli.portList.ports = {mapped, unmapped};
  meter.address = 2;  // the one fake device answers on both
  ASSERT_EQ(cli.run({"scan", "--port", "all", "--bauds", "9600", "--ids", "1-3"}), 0)
      << cli.err.str();
  EXPECT_EQ(cli.out.str(),
            "found: port COM1, device /dev/ttyUSB0, baud 9600, id 2\n"
            "found: port /dev/ttyS9, device /dev/ttyS9, baud 9600, id 2\n");
}

TEST_F(CliTest, ScanAllAndPortsTakeEveryMappedPortBesideTheDevices) {
  platform::SerialPortInfo listed;
  listed.path = "/dev/ttyUSB0";
  platform::SerialPortInfo byItsLink;
  byItsLink.path = "/dev/ttyACM0";
  byItsLink.byIdName = "/dev/serial/by-id/usb-meter";
  cli.portList.ports = {listed, byItsLink};
  cli.ports.mapPort(3, "/dev/pts/7");  // not a device the system lists
  // The map names the link while the system lists /dev/ttyACM0, so the two are matched through
  // byIdName: the device is scanned once, as COM5. COM3 matches no listed device and comes after
  // them.
  cli.ports.mapPort(5, "/dev/serial/by-id/usb-meter");
  meter.address = 2;  // the one fake device answers on each
  ASSERT_EQ(cli.run({"scan", "--port", "all", "--bauds", "9600", "--ids", "1-3"}), 0)
      << cli.err.str();
  EXPECT_EQ(cli.out.str(),
            "found: port COM1, device /dev/ttyUSB0, baud 9600, id 2\n"
            "found: port COM5, device /dev/ttyACM0, baud 9600, id 2\n"
            "found: port COM3, device /dev/pts/7, baud 9600, id 2\n");

  ASSERT_EQ(cli.run({"ports", "--format", "json"}), 0);
  const nlohmann::json ports = nlohmann::json::parse(cli.out.str());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0]["com"], "COM1");
  EXPECT_EQ(ports[0]["mapped"], false);  // by the naming rule
  EXPECT_EQ(ports[1]["com"], "COM5");
  EXPECT_EQ(ports[1]["device"], "/dev/ttyACM0");
  EXPECT_EQ(ports[1]["mapped"], true);
  EXPECT_EQ(ports[2]["com"], "COM3");
  EXPECT_EQ(ports[2]["device"], "/dev/pts/7");
  EXPECT_EQ(ports[2]["mapped"], true);

  ASSERT_EQ(cli.run({"ports", "--format", "table"}), 0);
  const std::vector<std::string> table = lines(cli.out.str());
  ASSERT_EQ(table.size(), 4u);
  EXPECT_THAT(table[1], ::testing::StartsWith("COM1 "));
  EXPECT_THAT(table[2], ::testing::StartsWith("COM5 (mapped)  /dev/ttyACM0"));
  EXPECT_THAT(table[3], ::testing::StartsWith("COM3 (mapped)  /dev/pts/7"));
}

}  // namespace
}  // namespace orven::test
