// --trace: each frame of an exchange on standard error, in the traffic log's form.

#include <sstream>

#include "cli/CliFixture.h"
#include "meter/FrameMeaning.h"

namespace orven::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs commands with --trace and checks the frames written to standard error, where they may stand
// among other messages. frameLines() picks them out by the shape of their time stamp, and tests
// then check their count, order and text, with the virtual clock making the times exact. Where the
// position of a frame does not matter, the whole error text is searched instead.
class TraceTest : public CliTest {
 protected:
  // Standard error's lines that are frames (they start with the time of day).
  std::vector<std::string> frameLines() const {
    std::vector<std::string> lines;
    std::istringstream in(cli.err.str());
    for (std::string line; std::getline(in, line);) {
      // A stamp such as 14:00:00.020 has 12 characters, a colon at index 2 and a point at index 8.
      // The length is tested first, so a short line is never indexed beyond its end.
      if (line.size() > 12 && line[2] == ':' && line[8] == '.') {
        lines.push_back(line);
      }
    }
    return lines;
  }
};

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    // Room for a space, two digits and the terminating zero.
    char hex[4];
    std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", b);
    text += hex;
  }
  return text;
}

TEST_F(TraceTest, ReadShowsTheRequestAndTheWholeReply) {
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "csv", "--trace"}), 0) << cli.err.str();
  const std::vector<std::string> lines = frameLines();
  ASSERT_EQ(lines.size(), 2u) << cli.err.str();
  EXPECT_EQ(lines[0],
            "14:00:00.000  TX  01 03 00 00 00 2A C4 15  read request: address 1, start 0x0000, "
            "count 42");
  // The reply comes 20 ms after its request, and its expected bytes are built from the registers
  // the meter holds.
  EXPECT_EQ(lines[1], "14:00:00.020  RX  " + hexOf(readAllReply(meter.registers)) +
                          "  reply OK: address 1, 42 registers  latency 20.0 ms  gap 20.0 ms");
  // The reading itself is on standard output as ever.
  EXPECT_THAT(cli.out.str(), StartsWith("time,address"));
}

TEST_F(TraceTest, WithoutItNothingIsTraced) {
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "csv"}), 0);
  EXPECT_TRUE(frameLines().empty()) << cli.err.str();
}

TEST_F(TraceTest, ADamagedReplyAndTheRetryAreEachShown) {
  meter.damageNext = 1;
  ASSERT_EQ(cli.run({"read", "--port", "1", "--format", "csv", "--trace"}), 0) << cli.err.str();
  const std::vector<std::string> lines = frameLines();
  // Request, damaged reply, second request, good reply; damageNext = 1 spoils the first reply
  // alone, so the command still ends with 0.
  ASSERT_EQ(lines.size(), 4u) << cli.err.str();
  EXPECT_THAT(lines[1], HasSubstr("  ! bad CRC  latency"));
  EXPECT_THAT(lines[2], HasSubstr("  TX  01 03 00 00 00 2A C4 15  read request"));
  EXPECT_THAT(lines[3], HasSubstr("reply OK"));
}

TEST_F(TraceTest, WriteShowsTheRegisterByName) {
  ASSERT_EQ(cli.run({"write", "--port", "1", "--trace", "0x1A", "3"}), 0) << cli.err.str();
  const std::vector<std::string> lines = frameLines();
  ASSERT_GE(lines.size(), 4u) << cli.err.str();
  // The read before, the write and its echo, the read-back.
  EXPECT_THAT(cli.err.str(), HasSubstr("  TX  01 06 00 1A 00 03 "));
  // The name comes from the register map, so renaming a register there does not break this test.
  EXPECT_THAT(cli.err.str(), HasSubstr("write request: address 1, register 0x001A (" +
                                       meter::registerName(0x1A) + "), value 3"));
  EXPECT_THAT(cli.err.str(), HasSubstr("reply OK: address 1, register 0x001A = 3"));
}

TEST_F(TraceTest, ScanShowsEachAddressTriedAtEachBaudRate) {
  meter.address = 2;
  meter.baud = 19200;
  ASSERT_EQ(cli.run({"scan", "--port", "1", "--bauds", "9600,19200", "--ids", "1-2", "--first",
                     "--trace"}),
            0)
      << cli.err.str();
  const std::vector<std::string> lines = frameLines();
  // Four requests and one reply: a silent address leaves only its request in the trace.
  ASSERT_EQ(lines.size(), 5u) << cli.err.str();
  EXPECT_THAT(lines[0], HasSubstr("TX  01 03 00 00 00 2A C4 15  read request: address 1"));
  EXPECT_THAT(lines[1], HasSubstr("read request: address 2"));
  EXPECT_THAT(lines[2], HasSubstr("read request: address 1"));  // at 19200
  EXPECT_THAT(lines[3], HasSubstr("read request: address 2"));
  // Address 2, function 3, then 54 hex, 84 bytes, for 42 registers of two bytes.
  EXPECT_THAT(lines[4], HasSubstr("RX  02 03 54 "));
  EXPECT_THAT(lines[4], HasSubstr("reply OK: address 2, 42 registers"));
}

// mqtt is serve --mqtt: the daemon's polls are traced alike.
TEST_F(TraceTest, TheDaemonShowsEachPollOfEachMeter) {
  // Set before run(), because the daemon goes on until it is interrupted.
  cli.commandLoop.interruptAt(std::chrono::milliseconds(1500));
  ASSERT_EQ(cli.run({"mqtt", "--port", "1", "--ids", "1,2", "--broker", "mqtt://broker.lan",
                     "--node-id", "bench", "--trace"}),
            0)
      << cli.err.str();
  const std::string err = cli.err.str();
  EXPECT_THAT(err, HasSubstr("TX  01 03 00 00 00 2A C4 15  read request: address 1"));
  EXPECT_THAT(err, HasSubstr("reply OK: address 1, 42 registers"));
  EXPECT_THAT(err, HasSubstr("read request: address 2"));
}

}  // namespace
}  // namespace orven::test
