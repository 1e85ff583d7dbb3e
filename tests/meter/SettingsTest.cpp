// Which registers are settings, and the order they are written in.

#include "meter/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orven::meter {
namespace {

std::vector<int> settings(bool includeCalibration) {
  std::vector<int> regs;
  // Starts one below the first register and ends one past the last, so isSetting must also refuse
  // numbers outside the map. The result is in ascending order, which the comparisons below rely
  // on.
  for (int reg = -1; reg <= kRegisterCount; ++reg) {
    if (isSetting(reg, includeCalibration)) {
      regs.push_back(reg);
    }
  }
  return regs;
}

TEST(SettingsTable, HoldsTheWritableConfigurationAndTheCalibrationOnlyWhenAskedFor) {
  const std::vector<int> plain{0x0001, 0x0009, 0x000A, 0x000C, 0x000D, 0x000E, 0x000F,
                               0x0010, 0x0011, 0x0014, 0x0015, 0x0016, 0x0018, 0x001A};
  EXPECT_EQ(settings(false), plain);
  std::vector<int> withCalibration = plain;
  withCalibration.insert(withCalibration.end(), {0x0017, 0x0019, 0x0021});
  // The calibration registers fall between the plain ones, 0x0017 for example between 0x0016 and
  // 0x0018, so the appended list has to be sorted to match the ascending scan.
  std::sort(withCalibration.begin(), withCalibration.end());
  EXPECT_EQ(settings(true), withCalibration);
  // Each register says why it is or is not one.
  for (const SettingRule& rule : kSettingRules) {
    EXPECT_FALSE(rule.why.empty());
  }
}

TEST(SettingsTable, RangesAreWrittenBeforeTheValuesTheyBound) {
  for (const bool calibration : {false, true}) {
    const std::vector<int> order = settingsInWriteOrder(calibration);
    // Gives the position in the write order. An absent register gives end(), which compares as
    // later than the rest, so it is the size check below that notices a dropped one.
    const auto at = [&order](int reg) { return std::find(order.begin(), order.end(), reg); };
    // The current range first, then the current limits and the back light's current.
    for (int bounded : {0x000E, 0x000F, 0x0016}) {
      EXPECT_LT(at(0x0018), at(bounded)) << bounded;
    }
    EXPECT_LT(at(0x0009), at(0x000A));
    // Ranks may repeat: only a register with a lower rank than the one before it breaks the order.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](int a, int b) {
      return kSettingRules[static_cast<std::size_t>(a)].rank <
             kSettingRules[static_cast<std::size_t>(b)].rank;
    }));
    EXPECT_EQ(order.size(), settings(calibration).size());
  }
}

// The first two registers pack two numbers each, high byte first: 0x15 is 21, the year 2021, and
// 0x09 the month; 0x1C is day 28 and 0x05 the ID. The third is a plain number.
TEST(SettingsTable, SerialNumberIsTheListsTextsOfItsThreeRegisters) {
  std::array<std::uint16_t, kRegisterCount> regs{};
  regs[0x0026] = 0x1509;
  regs[0x0027] = 0x1C05;
  regs[0x0028] = 3125;
  EXPECT_EQ(serialNumberText(regs), "Y:2021 M:9 D:28 ID:5 NUM:3125");
}

}  // namespace
}  // namespace orven::meter
