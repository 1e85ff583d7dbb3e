#include "meter/Settings.h"

#include <algorithm>

#include "meter/Decoder.h"
#include "text/Conversions.h"

namespace orven::meter {

bool isSetting(int reg, bool includeCalibration) {
  if (reg < 0 || reg >= kRegisterCount) {
    return false;
  }
  const SettingKind kind = kSettingRules[static_cast<std::size_t>(reg)].kind;
  return kind == SettingKind::Setting || (includeCalibration && kind == SettingKind::Calibration);
}

std::vector<int> settingsInWriteOrder(bool includeCalibration) {
  std::vector<int> order;
  for (int reg = 0; reg < kRegisterCount; ++reg) {
    if (isSetting(reg, includeCalibration)) {
      order.push_back(reg);
    }
  }
  std::stable_sort(order.begin(), order.end(), [](int a, int b) {
    return kSettingRules[static_cast<std::size_t>(a)].rank <
           kSettingRules[static_cast<std::size_t>(b)].rank;
  });
  return order;
}

std::string serialNumberText(const std::array<std::uint16_t, kRegisterCount>& registers) {
  std::string serial;
  for (int reg : {0x0026, 0x0027}) {
    serial += decodeRegister(reg, registers[static_cast<std::size_t>(reg)], 0).info;
    serial += ' ';
  }
  serial += "NUM:";
  serial += text::integerToText(registers[0x0028]);
  return serial;
}

}  // namespace orven::meter
