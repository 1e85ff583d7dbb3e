// `write` on the command line: how VALUE is read, what is printed for each outcome and its exit
// code. What a write sends and reads back is the session's write operation
// (tests/session/WriteOperationTest.cpp).

#include "cli/CliFixture.h"

namespace orven::test {
namespace {

using ::testing::HasSubstr;

// Runs `write` inside the test process: `cli` captures the serial requests and the printed text,
// and `meter` holds the registers behind the replies. A test sets up the registers or takes over
// the answers through onWrite, runs the command, then checks the exit code, the text and the
// requests. The codes expected are 0 for a write that took effect, 2 for a value refused before
// sending, 3 for a write that the meter left unanswered or refused, and 4 for a read-back that
// differs. Requests pile up over the runs of one test, so tests with several cases count
// differences or look from the end.
class WriteTest : public CliTest {
 protected:
  // The 1000 in register 9 is also what a write without effect must still read back, so the "reads
  // 1000" messages below depend on it.
  WriteTest() {
    meter.registers[0x0002] = 0x3213;
    meter.registers[0x0009] = 1000;  // 100.0 Ah
  }
};

TEST_F(WriteTest, WritesARawValueAndShowsTheRegisterBeforeAndAfter) {
  ASSERT_EQ(cli.run({"write", "9", "1250", "--port", "1"}), 0) << cli.err.str();
  // One read, one write and one read-back. The assertion also guards the indexing below.
  ASSERT_EQ(cli.serial.writes().size(), 3u);
  EXPECT_EQ(cli.serial.writes()[0], readAllRequest(1));
  EXPECT_EQ(cli.serial.writes()[1], writeRequest(1, 9, 1250));
  EXPECT_EQ(cli.serial.writes()[2], readAllRequest(1));
  const std::vector<std::string> out = lines(cli.out.str());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_THAT(out[0], HasSubstr("before  0x0009  0009H Set  Nominal battery capacity"));
  EXPECT_THAT(out[0], HasSubstr("100.0Ah"));
  EXPECT_THAT(out[1], HasSubstr("after   0x0009"));
  EXPECT_THAT(out[1], HasSubstr("125.0Ah"));
}

TEST_F(WriteTest, ValueIsReadAsHexOrWithThePlusTheMeterShows) {
  struct Case {
    std::vector<std::string> args;
    std::uint8_t reg;
    std::uint16_t raw;
  };
  // Scaled values become counts of the register's own step: 12.5 Ah in tenths is 125, and 125.04
  // Ah is 1250.4 tenths, sent as 1250. Register 0x19 has its zero at 100, so +0.3 A in hundredths
  // gives 100 + 30 = 130.
  const Case cases[] = {
      {{"0x0C", "0x10"}, 12, 16},                 // a raw value may be hex
      {{"0x19", "+0.3", "--scaled"}, 0x19, 130},  // "+" as the meter shows +0.30A
      {{"9", "+12.5", "--scaled"}, 9, 125},
      {{"9", "125.04", "--scaled"}, 9, 1250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"write"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--port", "1"});
    ASSERT_EQ(cli.run(args), 0) << cli.err.str();
    // Taken from the end because earlier cases have left their requests in the list: the last one
    // is the read-back, the one before it the write.
    EXPECT_EQ(cli.serial.writes().end()[-2], writeRequest(1, c.reg, c.raw));
  }
}

TEST_F(WriteTest, RefusedValuesSendNoWrite) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Messages may be given in part, as they are searched for in the output. 70000 does not fit the
  // 16-bit register: cut to 16 bits it would be 4464, within the limit, so the check has to come
  // before the narrowing. 1000.1 Ah is 10001 tenths, one count too many.
  const Case cases[] = {
      {{"9", "10001"}, "0x0009: 10001 is above the write limit 10000; nothing was sent"},
      {{"9", "70000"},
       "0x0009: 70000 is above the write limit 10000; nothing was sent (--clamp sends the limit)"},
      // A scaled value is refused in the unit and the range the user typed it in.
      {{"9", "1000.1", "--scaled"},
       "0x0009: 1000.1 Ah is above the write limit 1000.0 Ah; nothing was sent (--clamp sends "
       "the limit)"},
      {{"9", "7000", "--scaled"}, "0x0009: 7000 Ah is above the write limit 1000.0 Ah"},
      {{"0x0C", "100.01", "--scaled"}, "0x000C: 100.01 V is above the write limit 100.00 V"},
      {{"0x1B", "6", "--scaled"}, "0x001B: 6 is above the write limit 5;"},
      // Below zero, a temperature is 4096 + its magnitude: above the write limit.
      {{"5", "-12.5", "--scaled"},
       "0x0005: -12.5 \u2103 is below 0.0 \u2103, the lowest value it takes; nothing was sent"},
      {{"0x11", "-10.5", "--scaled"}, "0x0011: -10.5 \u2103 is below 0.0 \u2103"},
      {{"9", "-1", "--scaled"}, "0x0009: -1 Ah is below 0.0 Ah"},
      {{"0x19", "-1.5", "--scaled"}, "0x0019: -1.5 A is below -1.00 A"},
      {{"0x19", "+1.01", "--scaled"}, "0x0019: +1.01 A is above the write limit 1.00 A"},
      // --clamp lowers a value to the limit; it does not make a value below the range one.
      {{"5", "-12.5", "--scaled", "--clamp"}, "-12.5 \u2103 is below 0.0 \u2103"},
      {{"4", "1.5", "--scaled"}, "the meter sets the sign of the current"},
      {{"0x14", "3", "--scaled"}, "0x0014 has no scaled value"},
      {{"9", "12.5"}, "is not a raw value"},
      {{"9", "ten", "--scaled"}, "is not a number"},
      {{"9", "+-1", "--scaled"}, "is not a number"},
      {{"9", "++1", "--scaled"}, "is not a number"},
      {{"9", "+", "--scaled"}, "is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"write"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--port", "1"});
    const std::size_t before = cli.serial.writes().size();
    EXPECT_EQ(cli.run(args), 2);
    EXPECT_THAT(cli.err.str(), HasSubstr(c.message));
    // 0x06 is the Modbus function that writes one register. The count covers the cases run so far
    // too, so it has to stay at zero throughout.
    EXPECT_EQ(requestsOf(0x06), 0);
    EXPECT_LE(cli.serial.writes().size() - before, 1u);  // the read a scaled value needs, at most
  }
}

TEST_F(WriteTest, AReadBackThatDiffersIsExitFour) {
  // The register keeps its 1000, so only the read-back can tell that the write had no effect.
  meter.ignoreWrites = true;
  EXPECT_EQ(cli.run({"write", "9", "1250", "--port", "1"}), 4);
  EXPECT_THAT(cli.err.str(), HasSubstr("0x0009 reads 1000 after the write of 1250"));
}

TEST_F(WriteTest, AnUnansweredOrRefusedWriteIsExitThree) {
  cli.serial.onWrite([&](std::span<const std::uint8_t> bytes) {
    // Answers the read, not the write.
    if (bytes[1] == 0x03) {
      // bytes[1] is the Modbus function code, 0x03 for a read, and bytes[0] the address asked,
      // which the reply has to carry. The reply is due 20 ms later on the loop's own clock.
      cli.serial.injectAt(cli.loop.now() + std::chrono::milliseconds(20),
                          readAllReply(meter.registers, bytes[0]));
    }
  });
  EXPECT_EQ(cli.run({"write", "9", "1250", "--port", "1"}), 3);
  EXPECT_THAT(cli.err.str(), HasSubstr("write: no answer"));
}

TEST_F(WriteTest, AnExceptionToTheWriteIsReported) {
  cli.serial.onWrite([&](std::span<const std::uint8_t> bytes) {
    // A Modbus exception repeats the function code with its top bit set, 0x06 + 0x80 = 0x86,
    // followed by the exception code, here 3.
    std::vector<std::uint8_t> reply = bytes[1] == 0x03
                                          ? readAllReply(meter.registers, bytes[0])
                                          : std::vector<std::uint8_t>{bytes[0], 0x86, 0x03};
    // readAllReply already ends in its CRC; the exception built by hand needs one, or it would
    // count as a damaged reply instead of a refusal.
    if (bytes[1] != 0x03) {
      appendCrc(reply);
    }
    cli.serial.injectAt(cli.loop.now() + std::chrono::milliseconds(20), reply);
  });
  EXPECT_EQ(cli.run({"write", "9", "1250", "--port", "1"}), 3);
  EXPECT_EQ(cli.err.str(),
            "orven-m42-cli: the meter refused the write of 1250 to 0x0009: exception 3 (illegal "
            "data value)\n");
  // The exception is the meter's answer: the write is not sent again.
  EXPECT_EQ(requestsOf(0x06), 1);
}

TEST_F(WriteTest, ADamagedEchoIsNotWrittenAgainAndTheReadBackSaysWhetherItTook) {
  // The echo is damaged in both cases; only the read-back separates them, giving exit 0 or 4.
  const struct {
    const char* what;
    bool ignoreWrites;
    int exitCode;
    const char* said;
  } cases[] = {
      {"took", false, 0,
       "orven-m42-cli: the echo of the write was damaged (bad CRC); the read-back shows that the "
       "write took effect\n"},
      {"did not take", true, 4,
       "orven-m42-cli: the echo of the write was damaged (bad CRC); the read-back shows that the "
       "write did not take effect\norven-m42-cli: 0x0009 reads 1000 after the write of 1250\n"},
  };
  for (const auto& c : cases) {
    // The first case leaves 1250 behind. Without the reset the second would read back 1250 and
    // look like a success.
    meter.registers[0x0009] = 1000;
    meter.ignoreWrites = c.ignoreWrites;
    meter.damageEchoes = 1;
    // Counts the writes of both cases, so the check below uses the difference.
    const int writesBefore = requestsOf(0x06);
    EXPECT_EQ(cli.run({"write", "9", "1250", "--port", "1"}), c.exitCode) << c.what;
    EXPECT_EQ(cli.err.str(), c.said) << c.what;
    EXPECT_EQ(requestsOf(0x06) - writesBefore, 1) << c.what;
    EXPECT_THAT(cli.out.str(), HasSubstr("after   0x0009")) << c.what;
  }
}

TEST_F(WriteTest, AnEchoCutShortIsADamagedOne) {
  cli.serial.onWrite([&](std::span<const std::uint8_t> bytes) {
    // Three of the request's eight bytes: address, function and the high byte of the register
    // number.
    std::vector<std::uint8_t> reply(bytes.begin(), bytes.begin() + 3);  // the echo, cut short
    if (bytes[1] == 0x03) {
      reply = readAllReply(meter.registers, bytes[0]);
    } else {
      // The write takes effect although its echo is cut. bytes[3] is the low byte of the register
      // number; the value comes high byte first, 1250 as 4 * 256 + 226.
      meter.registers[bytes[3]] = static_cast<std::uint16_t>(bytes[4] * 256 + bytes[5]);
    }
    cli.serial.injectAt(cli.loop.now() + std::chrono::milliseconds(20), reply);
  });
  EXPECT_EQ(cli.run({"write", "9", "1250", "--port", "1"}), 0);
  EXPECT_EQ(cli.err.str(),
            "orven-m42-cli: the echo of the write was damaged (cut short); the read-back shows "
            "that the write took effect\n");
  // The read-back settles the outcome, so the write goes out just once.
  EXPECT_EQ(requestsOf(0x06), 1);
}

}  // namespace
}  // namespace orven::test
