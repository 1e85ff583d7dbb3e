// The virtual meter's registers over virtual time.

#include "MeterModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace orven::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// The model moves only when advanceTo is called, so each test sets its own pace. The value helper
// divides by the default decimals, so 1000 with one place reads 100.0. Voltage and current must go
// through shown instead, because their decimals can be changed by a write to the scaling register.
class MeterModelTest : public testing::Test {
 protected:
  MeterModel make(std::uint64_t seed = 1) { return MeterModel(1, seed, defaultDecimals()); }
  int places(int reg) const { return defaultDecimals()[static_cast<std::size_t>(reg)]; }
  double value(const MeterModel& m, int reg) const {
    return m.reg(reg) / std::pow(10.0, places(reg));
  }
};

// Quantities as the tool shows them, from the scaling register 0x0002.
struct Shown {
  double volts;
  double amps;  // negative while discharging
};

Shown shown(const MeterModel& m) {
  // The low four bits hold the decimals of the current, bits 8 to 11 those of the voltage, and bit
  // 4 is set while discharging. With 0x0202 a raw voltage of 1260 reads 12.60 V. The current
  // register holds a magnitude, so the sign has to come from bit 4.
  const int scaling = m.reg(kRegScaling);
  const double amps = m.reg(kRegCurrent) / std::pow(10.0, scaling & 0x0F);
  return {m.reg(kRegVoltage) / std::pow(10.0, (scaling >> 8) & 0x0F),
          (scaling & 0x10) != 0 ? -amps : amps};
}

TEST_F(MeterModelTest, ValuesDependOnSeedAndElapsedTimeOnly) {
  MeterModel oneJump = make(7);
  MeterModel manyReads = make(7);
  MeterModel otherSeed = make(8);
  oneJump.advanceTo(milliseconds{95'050});
  // Steps of 730 ms end at 94,900 ms, so a last step of 150 ms is needed to reach the same moment
  // as the single jump. The registers must match although one model was advanced once and the
  // other more than a hundred times.
  for (milliseconds t{0}; t <= milliseconds{95'050}; t += milliseconds{730}) {
    manyReads.advanceTo(t);
  }
  manyReads.advanceTo(milliseconds{95'050});
  otherSeed.advanceTo(milliseconds{95'050});
  EXPECT_EQ(oneJump.registers(), manyReads.registers());
  EXPECT_NE(oneJump.registers(), otherSeed.registers());
}

TEST_F(MeterModelTest, StartsWithPlausibleSettings) {
  const MeterModel m = make();
  EXPECT_EQ(m.reg(kRegAddress), 1);
  // The mask clears bit 4, which follows the measured current and is no setting; both decimals
  // must be 2.
  EXPECT_EQ(m.reg(kRegScaling) & 0xFFEF, 0x0202);
  EXPECT_NEAR(shown(m).volts, 12.6, 0.3);
  EXPECT_DOUBLE_EQ(value(m, kRegNominal), 100.0);
  EXPECT_EQ(m.reg(0x0023), 0xC0A8);  // 192.168.1.100
  EXPECT_EQ(m.reg(0x0024), 0x0164);
  EXPECT_EQ(m.reg(0x0025), 502);
  EXPECT_EQ(m.reg(kRegTtlMode), 2);
}

TEST_F(MeterModelTest, AnHourOfMeasurementsHangsTogether) {
  MeterModel m = make(3);
  std::set<int> voltages;
  bool charged = false;
  bool discharged = false;
  const int cyclesAtStart = m.reg(kRegCycles);
  int lastEnergy = m.reg(kRegEnergy);
  // Fatal checks stop the hour at the first bad second, and the streamed count tells which one it
  // was.
  for (seconds t{0}; t <= minutes{60}; t += seconds{1}) {
    m.advanceTo(t);
    const Shown s = shown(m);
    voltages.insert(m.reg(kRegVoltage));
    charged = charged || s.amps > 0;
    discharged = discharged || s.amps < 0;
    ASSERT_GT(s.volts, 11.0) << t.count();
    ASSERT_LT(s.volts, 14.5) << t.count();
    ASSERT_LT(std::abs(s.amps), 10.0) << t.count();
    // Power and percentage are rounded from unrounded quantities: allow one step of each.
    ASSERT_NEAR(value(m, kRegPower), s.volts * std::abs(s.amps), 0.15) << t.count();
    ASSERT_NEAR(value(m, kRegPercentage), 100.0 * value(m, kRegRemaining) / value(m, kRegNominal),
                0.06)
        << t.count();
    const double celsius = value(m, kRegTemperature);
    ASSERT_GT(celsius, 15.0) << t.count();
    ASSERT_LT(celsius, 40.0) << t.count();
    ASSERT_GE(m.reg(kRegEnergy), lastEnergy) << t.count();  // 2000 Wh at most: no roll-over
    lastEnergy = m.reg(kRegEnergy);
    ASSERT_EQ(m.reg(kRegVoltageTemperatureAlarm), 0) << t.count();
  }
  EXPECT_GT(voltages.size(), 10u);  // hundredths of a volt
  EXPECT_TRUE(charged);
  EXPECT_TRUE(discharged);
  // Six charges fit into the hour; asking for five leaves room for where in the cycle the run
  // begins and ends.
  EXPECT_GE(m.reg(kRegCycles), cyclesAtStart + 5);  // one charge every ten minutes
}

TEST_F(MeterModelTest, ScalingRegisterSetsTheDecimalsOfVoltageAndCurrent) {
  MeterModel m = make();
  const Shown before = shown(m);
  const int sign = m.reg(kRegScaling) & 0x10;
  // Asks for three decimals of voltage and one of current, with bit 4 clear. The meter must put
  // its own sign bit back.
  m.write(kRegScaling, 0x0301);
  EXPECT_EQ(m.reg(kRegScaling), 0x0301 | sign);  // the sign stays measured
  // The tolerance is half a step of the coarser setting: voltage was shown in steps of 0.01, and
  // current is now shown in steps of 0.1. The 1e-9 absorbs floating-point error.
  EXPECT_NEAR(shown(m).volts, before.volts, 0.005 + 1e-9);
  EXPECT_NEAR(shown(m).amps, before.amps, 0.05 + 1e-9);
}

TEST_F(MeterModelTest, WritesStoreSettingsAndResetCounters) {
  MeterModel m = make();
  m.write(kRegVoltageHigh, 1234);
  EXPECT_EQ(m.reg(kRegVoltageHigh), 1234);

  m.write(kRegRemaining,
          static_cast<std::uint16_t>(std::lround(25.0 * std::pow(10.0, places(kRegRemaining)))));
  // The nominal capacity is 100, so 25.0 remaining gives 25 percent. The percentage has to follow
  // the write at once, as time is not advanced.
  EXPECT_NEAR(value(m, kRegPercentage), 25.0, 0.01);

  m.write(kRegEnergy, 0);
  EXPECT_EQ(m.reg(kRegEnergy), 0);

  // A measured register takes the write but shows the measurement again.
  const std::uint16_t volts = m.reg(kRegVoltage);
  m.write(kRegVoltage, 1);
  EXPECT_EQ(m.reg(kRegVoltage), volts);
}

TEST_F(MeterModelTest, AlarmStatesFollowTheLimits) {
  MeterModel m = make();
  EXPECT_EQ(m.reg(kRegVoltageTemperatureAlarm), 0);
  EXPECT_EQ(m.reg(kRegCurrentAlarm), 0);
  // A low limit above the voltage raises the low-voltage alarm and the output.
  m.write(kRegVoltageLow,
          static_cast<std::uint16_t>(std::lround(14.0 * std::pow(10.0, places(kRegVoltageLow)))));
  // The voltage starts near 12.6 V, so a low limit of 14.0 V is broken at once, without advancing
  // time. The high byte carries the alarm kind, 2 for low voltage, and the low byte of the other
  // register shows the output as 1.
  EXPECT_EQ(m.reg(kRegVoltageTemperatureAlarm) >> 8, 2);
  EXPECT_EQ(m.reg(kRegCurrentAlarm) & 0xFF, 1);
}

TEST_F(MeterModelTest, ModeSwitchCyclesTheTtlMode) {
  MeterModel m = make();
  // The meter starts in mode 2, so the mode is set to 0 to give the cycle a known start.
  m.write(kRegTtlMode, 0);
  for (int expected : {1, 2, 0, 1}) {
    m.cycleTtlMode();
    EXPECT_EQ(m.reg(kRegTtlMode), expected);
  }
  // A mode outside the cycle of 0 to 2 must not get stuck: the next switch leads from 5 to 0.
  m.write(kRegTtlMode, 5);
  m.cycleTtlMode();
  EXPECT_EQ(m.reg(kRegTtlMode), 0);
}

}  // namespace
}  // namespace orven::sim
