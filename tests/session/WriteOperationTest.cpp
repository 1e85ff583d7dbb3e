// The write operation: what a raw or scaled value sends, each refusal (nothing written), the
// read before and after, a damaged echo left to the read-back, and register 0 followed to the
// meter's new address and stored as the window stores it.

#include "session/MeterOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "session/ClientFixture.h"

namespace orven::session {
namespace {

using namespace std::chrono_literals;

// Runs writeRegister() through the client and settings inherited from ClientTest and judges it by
// three traces: the WriteResult, the frames in serial.writes(), and the meter's registers.
// Register 9 starts at 1000, so the 1250 that most tests write there can be told apart from the
// value before.
class WriteOperationTest : public ClientTest {
 protected:
  WriteOperationTest() {
    meter.registers[0x0002] = 0x3213;
    meter.registers[0x0009] = 1000;  // 100.0 Ah
  }

  // The type held by the variant decides how the value is taken. std::int64_t{1250} is a raw
  // register value and goes out as it is, while the double 125.04 is scaled by the decimals of
  // register 9 first and also ends as 1250.
  WriteResult write(int reg, std::variant<std::int64_t, double> value, bool clamp = false,
                    std::uint8_t address = 1) {
    return writeRegister(client, settings, address, {reg, value, clamp});
  }
};

TEST_F(WriteOperationTest, ReadsBeforeWritesAndReadsBack) {
  const WriteResult result = write(9, std::int64_t{1250});
  EXPECT_EQ(result.outcome, WriteOutcome::Written);
  // Must stop the test when it fails, as the lines below index three frames: the read before, the
  // write, and the read-back.
  ASSERT_EQ(serial.writes().size(), 3u);
  EXPECT_EQ(serial.writes()[0], test::readAllRequest(1));
  EXPECT_EQ(serial.writes()[1], test::writeRequest(1, 9, 1250));
  EXPECT_EQ(serial.writes()[2], test::readAllRequest(1));
  // Both reads are optional in the result, so they are checked before they are dereferenced.
  ASSERT_TRUE(result.before && result.after);
  EXPECT_EQ(result.before->registers[9], 1000);
  EXPECT_EQ(result.after->registers[9], 1250);
  EXPECT_FALSE(result.damagedEcho);
  EXPECT_FALSE(result.addressMoved);
}

// One value that must reach the meter; `raw` is the register content expected in the write frame,
// after scaling and clamping.
struct SentCase {
  std::string name;
  int reg;
  std::variant<std::int64_t, double> value;
  bool clamp;
  std::uint16_t raw;
};

class WriteSendsTest : public WriteOperationTest, public ::testing::WithParamInterface<SentCase> {};

TEST_P(WriteSendsTest, TheRawValueOfTheMeter) {
  const SentCase& c = GetParam();
  EXPECT_EQ(write(c.reg, c.value, c.clamp).outcome, WriteOutcome::Written);
  // The last frame is the read-back, so the write is the one before it. Counting from the end
  // keeps this independent of what was read first.
  EXPECT_EQ(serial.writes().end()[-2],
            test::writeRequest(1, static_cast<std::uint8_t>(c.reg), c.raw));
}

// Register 9 has one decimal: 125.04 gives 1250.4, rounded to 1250. The offset register 0x19 holds
// 100 plus the hundredths for a positive value (0.03 is 103) and the bare hundredths for a
// negative one (-0.03 is 3). With clamp, 7000.0 would be 70000 in register 9, more than sixteen
// bits hold, and must become the limit 10000 rather than wrap.
INSTANTIATE_TEST_SUITE_P(Values, WriteSendsTest,
                         ::testing::Values(
                             // Scaled: the decimals and signs of the meter.
                             SentCase{"OneDecimalRounded", 9, 125.04, false, 1250},
                             SentCase{"TwoDecimals", 0x0C, 12.5, false, 1250},
                             SentCase{"Temperature", 5, 30.0, false, 300},
                             SentCase{"OffsetAboveZero", 0x19, 0.03, false, 103},
                             SentCase{"OffsetBelowZero", 0x19, -0.03, false, 3},
                             SentCase{"OffsetPlus", 0x19, 0.3, false, 130},
                             SentCase{"RoundsToZeroWithoutSign", 5, -0.04, false, 0},
                             SentCase{"LowestOffset", 0x19, -1.0, false, 100},
                             SentCase{"RawAsGiven", 0x0C, std::int64_t{16}, false, 16},
                             // Clamp sends the limit, as the window does.
                             SentCase{"ClampRaw", 9, std::int64_t{20000}, true, 10000},
                             SentCase{"ClampBeyondSixteenBits", 9, std::int64_t{70000}, true,
                                      10000},
                             SentCase{"ClampScaled", 9, 7000.0, true, 10000},
                             SentCase{"ClampOffset", 0x19, 1.5, true, 200},
                             SentCase{"ClampTemperature", 5, 130.0, true, 1250}),
                         [](const auto& info) { return info.param.name; });

// One value that must be turned down before a write frame goes out. A raw value can be held
// against the limit at once, so `reads` is 0; a scaled one is judged only after a read, so it is
// 1.
struct RefusedCase {
  std::string name;
  int reg;
  std::variant<std::int64_t, double> value;
  bool clamp;
  WriteOutcome outcome;
  int reads;  // the read a scaled value needs, at most
};

class WriteRefusedTest : public WriteOperationTest,
                         public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WriteRefusedTest, SendsNoWrite) {
  const RefusedCase& c = GetParam();
  EXPECT_EQ(write(c.reg, c.value, c.clamp).outcome, c.outcome);
  // 0x06 is the Modbus function that writes one register and 0x03 the one that reads registers.
  EXPECT_EQ(requestsOf(0x06), 0);
  EXPECT_EQ(requestsOf(0x03), c.reads);
}

// The values sit just past the limits where they can: 1000.1 in register 9 and 100.01 in 0x0C both
// scale to 10001, one above 10000. A temperature of -12.5 would be 4096 + 125 = 4221, far above
// that register's 1250. Clamp only lowers a value to the upper limit, so it does not rescue one
// that is too low.
INSTANTIATE_TEST_SUITE_P(
    Refusals, WriteRefusedTest,
    ::testing::Values(
        RefusedCase{"RawAboveLimit", 9, std::int64_t{10001}, false, WriteOutcome::AboveLimit, 0},
        RefusedCase{"RawBeyondSixteenBits", 9, std::int64_t{70000}, false, WriteOutcome::AboveLimit,
                    0},
        RefusedCase{"ScaledAboveLimit", 9, 1000.1, false, WriteOutcome::AboveScaledRange, 1},
        RefusedCase{"ScaledFarAbove", 0x0C, 100.01, false, WriteOutcome::AboveScaledRange, 1},
        // Below zero, a temperature is 4096 + its magnitude: above the write limit.
        RefusedCase{"NegativeTemperature", 5, -12.5, false, WriteOutcome::BelowScaledRange, 1},
        RefusedCase{"ClampDoesNotRaise", 5, -12.5, true, WriteOutcome::BelowScaledRange, 1},
        RefusedCase{"UnsignedBelowZero", 9, -1.0, false, WriteOutcome::BelowScaledRange, 1},
        RefusedCase{"BelowLowestOffset", 0x19, -1.5, false, WriteOutcome::BelowScaledRange, 1},
        RefusedCase{"AboveHighestOffset", 0x19, 1.01, false, WriteOutcome::AboveScaledRange, 1},
        RefusedCase{"SignOfTheCurrent", 4, 1.5, false, WriteOutcome::SignSetByMeter, 1},
        RefusedCase{"NoScaledValue", 0x14, 3.0, false, WriteOutcome::NoScaledValue, 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(WriteOperationTest, AFailedExchangeIsNamedWithItsAnswer) {
  meter.silent = true;
  const WriteResult before = write(9, std::int64_t{1250});
  EXPECT_EQ(before.outcome, WriteOutcome::ReadBeforeFailed);
  EXPECT_EQ(before.answer, Answer::NoAnswer);
  EXPECT_EQ(requestsOf(0x06), 0);

  // Answers the read, not the write: the write is asked three times.
  meter.silent = false;
  // bytes[0] is the address and bytes[1] the function code of the request. Only reads get a reply,
  // so the read before succeeds and the failure falls on the write.
  serial.onWrite([&](std::span<const std::uint8_t> bytes) {
    if (bytes[1] == 0x03) {
      serial.injectAt(loop.now() + 20ms, test::readAllReply(meter.registers, bytes[0]));
    }
  });
  const WriteResult written = write(9, std::int64_t{1250});
  EXPECT_EQ(written.outcome, WriteOutcome::WriteFailed);
  EXPECT_EQ(written.answer, Answer::NoAnswer);
  // The first half sent no write, so all three counted here are attempts of the second call.
  EXPECT_EQ(requestsOf(0x06), 3);
}

TEST_F(WriteOperationTest, AnExceptionToTheWriteIsTheMetersAnswerAndNotSentAgain) {
  serial.onWrite([&](std::span<const std::uint8_t> bytes) {
    // An exception reply carries the function code with its top bit set, 0x06 | 0x80 = 0x86, and
    // then the exception code, here 3.
    std::vector<std::uint8_t> reply = bytes[1] == 0x03
                                          ? test::readAllReply(meter.registers, bytes[0])
                                          : std::vector<std::uint8_t>{bytes[0], 0x86, 0x03};
    if (bytes[1] != 0x03) {
      test::appendCrc(reply);
    }
    serial.injectAt(loop.now() + 20ms, reply);
  });
  const WriteResult result = write(9, std::int64_t{1250});
  EXPECT_EQ(result.outcome, WriteOutcome::WriteRefused);
  EXPECT_EQ(result.rejection, Rejection::Exception);
  EXPECT_EQ(result.exceptionCode, 3);
  // Unlike silence, which is asked three times, an exception is a definite answer and ends the
  // operation after one write.
  EXPECT_EQ(requestsOf(0x06), 1);
  EXPECT_EQ(requestsOf(0x03), 1);  // no read after
}

TEST_F(WriteOperationTest, ADamagedEchoIsNotSentAgainAndTheReadBackDecides) {
  // Both cases damage the echo in the same way; only whether the meter stored the value differs,
  // so the outcome can come from nothing but the read-back.
  const struct {
    const char* what;
    bool ignoreWrites;
    WriteOutcome outcome;
  } cases[] = {{"took", false, WriteOutcome::Written},
               {"did not take", true, WriteOutcome::ReadBackDiffers}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case leaves 1250 in the register. Without this reset the second would read back
    // the wanted value although its write was ignored.
    meter.registers[0x0009] = 1000;
    meter.ignoreWrites = c.ignoreWrites;
    meter.damageEchoes = 1;
    // The count runs on across both cases, so each one compares against its own start.
    const int writesBefore = requestsOf(0x06);
    const WriteResult result = write(9, std::int64_t{1250});
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.damagedEcho, Rejection::BadCrc);
    EXPECT_EQ(requestsOf(0x06) - writesBefore, 1);
    EXPECT_TRUE(result.after);
  }
}

TEST_F(WriteOperationTest, AnEchoCutShortIsADamagedOne) {
  serial.onWrite([&](std::span<const std::uint8_t> bytes) {
    // A write is answered with just the first three bytes of its request: address, function and
    // half of the register number, with no value or CRC.
    std::vector<std::uint8_t> reply(bytes.begin(), bytes.begin() + 3);
    if (bytes[1] == 0x03) {
      reply = test::readAllReply(meter.registers, bytes[0]);
    } else {
      // This handler stores the value itself, so the read-back finds it. The value comes high byte
      // first: 1250 arrives as 0x04 0xE2, and 4 * 256 + 226 = 1250.
      meter.registers[bytes[3]] = static_cast<std::uint16_t>(bytes[4] * 256 + bytes[5]);
    }
    serial.injectAt(loop.now() + 20ms, reply);
  });
  const WriteResult result = write(9, std::int64_t{1250});
  EXPECT_EQ(result.outcome, WriteOutcome::Written);
  EXPECT_EQ(result.damagedEcho, Rejection::CutShort);
  EXPECT_EQ(requestsOf(0x06), 1);
}

TEST_F(WriteOperationTest, TheAddressRegisterMovesTheMeterAndTheStoredAddress) {
  meter.address = 1;
  const WriteResult result = write(0, std::int64_t{7});
  EXPECT_EQ(result.outcome, WriteOutcome::Written);
  // The write still goes to the old address 1; from then on the meter answers at 7, so the
  // read-back must go there.
  EXPECT_EQ(serial.writes()[1], test::writeRequest(1, 0, 7));
  EXPECT_EQ(serial.writes()[2], test::readAllRequest(7));
  EXPECT_EQ(result.address, 7);
  EXPECT_TRUE(result.addressMoved);
  EXPECT_FALSE(result.unsaved);
  // The setting holds the address less one: meter address 7 is stored as "6".
  EXPECT_EQ(settings.get("Software\\ORVEN_G7", "Modbus_id"), "6");
}

TEST_F(WriteOperationTest, ADamagedEchoOfANewAddressIsReadBackWhereTheMeterAnswers) {
  meter.address = 1;
  meter.damageEchoes = 1;
  const WriteResult took = write(0, std::int64_t{7});
  EXPECT_EQ(took.outcome, WriteOutcome::Written);
  EXPECT_EQ(serial.writes().back(), test::readAllRequest(7));
  EXPECT_TRUE(took.addressMoved);
  EXPECT_EQ(settings.get("Software\\ORVEN_G7", "Modbus_id"), "6");

  // Not taken: silent at the new address, the meter is read where it was, and the stored
  // address stays.
  meter.ignoreWrites = true;
  meter.damageEchoes = 1;
  MeterClient once{channel, commandLoop, loop, {1000ms, 0}};
  // The first half moved the meter to 7, so this write starts from there and asks for 9. It calls
  // writeRegister() directly because write() is tied to the fixture's own client.
  const WriteResult missed = writeRegister(once, settings, 7, {0, std::int64_t{9}, false});
  EXPECT_EQ(missed.outcome, WriteOutcome::ReadBackDiffers);
  EXPECT_EQ(missed.address, 7);
  EXPECT_FALSE(missed.addressMoved);
  // The last request went to 7, not 9: the meter was found again at its old address.
  EXPECT_EQ(serial.writes().back(), test::readAllRequest(7));
  EXPECT_EQ(settings.get("Software\\ORVEN_G7", "Modbus_id"), "6");
}

TEST_F(WriteOperationTest, AMoveThatCannotBeStoredIsSaidButTheMeterMovedAllTheSame) {
  meter.address = 1;
  // Only the settings fail; the meter takes the write. The outcome therefore stays Written, and
  // `unsaved` alone tells that the stored address is out of date.
  settings.failWrites(true);
  const WriteResult result = write(0, std::int64_t{7});
  EXPECT_EQ(result.outcome, WriteOutcome::Written);
  EXPECT_TRUE(result.addressMoved);
  EXPECT_TRUE(result.unsaved);
  EXPECT_EQ(result.address, 7);
}

}  // namespace
}  // namespace orven::session
