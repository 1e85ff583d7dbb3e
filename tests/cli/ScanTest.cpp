// `scan`: finding a meter by baud rate and address, and what an address that does not answer
// costs.

#include "cli/CliFixture.h"

namespace orven::test {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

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
  EXPECT_EQ(cli.serial.writes()[2 * 50 + 16], readAllRequest(17));
}

TEST_F(CliTest, ScanStopsAtTheFirstWithFirstAndSaysWhenNoneAnswers) {
  meter.address = 3;
  ASSERT_EQ(cli.run({"scan", "--port", "1", "--first", "--format", "jsonl"}), 0);
  EXPECT_EQ(cli.out.str(),
            "{\"port\":\"COM1\",\"device\":\"/dev/ttyUSB0\",\"baud\":9600,\"id\":3}\n");
  EXPECT_EQ(requestsOf(0x03), 3);

  meter.silent = true;
  EXPECT_EQ(cli.run({"scan", "--port", "1", "--bauds", "9600", "--ids", "1-5"}), 3);
  EXPECT_THAT(cli.err.str(), HasSubstr("no meter found"));
}

TEST_F(CliTest, AnAddressThatDoesNotAnswerCostsOnlyTheFirstByteWait) {
  meter.silent = true;
  const milliseconds start = cli.loop.now();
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

}  // namespace
}  // namespace orven::test
