// The raw value for a scaled one: the decoder must show what was asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "meter/Decoder.h"
#include "meter/ScaledWrite.h"

namespace orven::meter {
namespace {

constexpr std::uint16_t kScaling = 0x3213;  // 0x0003: 2 decimals, 0x0004: 3, 0x001E: 3

// A round trip: the raw value is put into a reply and decoded again. The checks run in a fixed
// order, so -12.5 on 0x0004 must be refused for its sign being the meter's, not for being
// negative.
TEST(ScaledWriteTest, TheDecoderShowsTheValueAskedForOnEveryRegisterWithOne) {
  for (int reg = 0; reg < kRegisterCount; ++reg) {
    if (reg == 0x0002) {
      continue;  // the decimals themselves: writing it changes the scaling
    }
    for (const double value : {0.0, 1.0, 12.5, -12.5, 0.03, -0.03, 99.99}) {
      SCOPED_TRACE(std::to_string(reg) + " " + std::to_string(value));
      const auto raw = rawForScaled(reg, value, kScaling);
      protocol::ReadAllReply reply;
      reply.registers[0x0002] = kScaling;
      // This first decode only tells whether the register has a scaled value at all; its number is
      // not compared.
      const RegisterRow shownAs = decodeReply(reply)[static_cast<std::size_t>(reg)];
      if (!shownAs.value) {
        ASSERT_TRUE(std::holds_alternative<ScaledWriteRefusal>(raw));
        EXPECT_EQ(std::get<ScaledWriteRefusal>(raw), ScaledWriteRefusal::NoScaledValue);
        continue;
      }
      if (reg == 0x0004) {
        ASSERT_TRUE(std::holds_alternative<ScaledWriteRefusal>(raw));
        EXPECT_EQ(std::get<ScaledWriteRefusal>(raw), ScaledWriteRefusal::SignSetByMeter);
        continue;
      }
      // The value of one raw unit, 0.01 for two decimals. With one decimal, -0.03 is -0.3 units
      // and rounds to 0, so it is not refused as negative.
      const double step = std::pow(10.0, -decimalsOf(reg, kScaling));
      // Below zero, unless it rounds to 0.
      if (std::round(value / step) < 0 && reg != 0x0005 && reg != 0x0019) {
        ASSERT_TRUE(std::holds_alternative<ScaledWriteRefusal>(raw));
        EXPECT_EQ(std::get<ScaledWriteRefusal>(raw), ScaledWriteRefusal::Negative);
        continue;
      }
      if (std::holds_alternative<ScaledWriteRefusal>(raw)) {
        // Only where no raw value shows it.
        EXPECT_EQ(std::get<ScaledWriteRefusal>(raw), ScaledWriteRefusal::OutOfRange);
        // The size in raw units, without the sign. 0x0019 reaches down only to raw 0..100, that is
        // -1.00, and 0x0005 turns negative from 4096 on, so its positive values end at 4095.
        const double magnitude = std::round(std::fabs(value) / step);
        EXPECT_TRUE(magnitude > 65535 || (reg == 0x0019 && value < 0 && magnitude > 100) ||
                    (reg == 0x0005 && value > 0 && magnitude > 4095));
        continue;
      }
      reply.registers[static_cast<std::size_t>(reg)] =
          static_cast<std::uint16_t>(std::get<std::int64_t>(raw));
      const RegisterRow row = decodeReply(reply)[static_cast<std::size_t>(reg)];
      // A tenth of a unit lets rounding noise through but still catches a raw value that is off by
      // one.
      EXPECT_NEAR(*row.value, std::round(value / step) * step, step / 10)
          << reg << " " << value << " " << row.info;
    }
  }
}

TEST(ScaledWriteTest, RoundsToTheNearestRawValue) {
  EXPECT_EQ(std::get<std::int64_t>(rawForScaled(0x0009, 125.04, kScaling)), 1250);
  // Exactly half a unit, 1250.5, goes up.
  EXPECT_EQ(std::get<std::int64_t>(rawForScaled(0x0009, 125.05, kScaling)), 1251);
  EXPECT_EQ(std::get<std::int64_t>(rawForScaled(0x0003, 12.345, kScaling)), 1235);
  // 0x0019 counts from 100: 0.5 is 50 units, and 100 + 50 = 150.
  EXPECT_EQ(std::get<std::int64_t>(rawForScaled(0x0019, 0.5, kScaling)), 150);
  EXPECT_EQ(std::get<std::int64_t>(rawForScaled(0x0005, -0.04, kScaling)), 0);  // -0.0 is 0
  // -1.01 would need 101 units below zero, one more than the 100 available.
  EXPECT_EQ(std::get<ScaledWriteRefusal>(rawForScaled(0x0019, -1.01, kScaling)),
            ScaledWriteRefusal::OutOfRange);
  // 65536 units, one more than 16 bits hold.
  EXPECT_EQ(std::get<ScaledWriteRefusal>(rawForScaled(0x0009, 6553.6, kScaling)),
            ScaledWriteRefusal::OutOfRange);
}

// The range of a write is what the decoder shows for the raw values 0 up to the write limit:
// checked against the decoder over those raws (every one around the sign encodings' turns).
TEST(ScaledWriteTest, TheWriteRangeIsWhatTheRawValuesUpToTheLimitShow) {
  for (int reg = 0; reg < kRegisterCount; ++reg) {
    SCOPED_TRACE(reg);
    const std::optional<ScaledRange> range = scaledWriteRange(reg, kScaling);
    if (reg == 0x0004) {
      EXPECT_FALSE(range);  // the meter sets the sign
      continue;
    }
    protocol::ReadAllReply reply;
    reply.registers[0x0002] = kScaling;
    if (!decodeReply(reply)[static_cast<std::size_t>(reg)].value) {
      EXPECT_FALSE(range);
      continue;
    }
    ASSERT_TRUE(range);
    const int limit = kRegisters[static_cast<std::size_t>(reg)].writeLimit;
    const int stride = std::max(1, limit / 1000);
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (int raw = 0; raw <= limit; ++raw) {
      const bool nearATurn = raw <= 300 || (raw >= 4000 && raw <= 4200);
      if (!nearATurn && raw % stride != 0 && raw != limit) {
        continue;
      }
      reply.registers[static_cast<std::size_t>(reg)] = static_cast<std::uint16_t>(raw);
      const double value = *decodeReply(reply)[static_cast<std::size_t>(reg)].value;
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
    const double step = std::pow(10.0, -range->places);
    EXPECT_EQ(range->places, decimalsOf(reg, kScaling));
    EXPECT_NEAR(range->lowest, lowest, step / 10);
    EXPECT_NEAR(range->highest, highest, step / 10);
  }
  // The two with a sign, as the write refusals name them.
  EXPECT_DOUBLE_EQ(scaledWriteRange(0x0005, kScaling)->lowest, 0.0);
  EXPECT_DOUBLE_EQ(scaledWriteRange(0x0005, kScaling)->highest, 125.0);
  EXPECT_DOUBLE_EQ(scaledWriteRange(0x0019, kScaling)->lowest, -1.0);
  EXPECT_DOUBLE_EQ(scaledWriteRange(0x0019, kScaling)->highest, 1.0);
}

}  // namespace
}  // namespace orven::meter
