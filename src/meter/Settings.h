#pragma once
// Which registers are a meter's settings: what a settings file holds and what applying one
// writes. A setting is a writable configuration register; the address, the measured values and
// state words, the counters, the IP and serial-number registers are not, nor are the registers
// whose meaning the register map does not give. The calibration registers whose descriptions
// warn non-professionals are settings only when asked for.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "meter/RegisterMap.h"

namespace orven::meter {

enum class SettingKind {
  Setting,      // saved and applied
  Calibration,  // saved and applied only with calibration included
  NotSetting,   // never saved or written
};

struct SettingRule {
  SettingKind kind;
  // Written before the settings of a higher rank: a range comes before the values it bounds.
  int rank;
  std::string_view why;
};

// Register i is kSettingRules[i].
// clang-format off
inline constexpr std::array<SettingRule, kRegisterCount> kSettingRules{{
    {SettingKind::NotSetting, 0, "the meter's address: each meter on a line has its own"},
    {SettingKind::Setting, 2, "the interface setup, a configuration register; written last"},
    {SettingKind::NotSetting, 0, "a state word: the decimals and the sign the meter measures"},
    {SettingKind::NotSetting, 0, "a measured value (voltage)"},
    {SettingKind::NotSetting, 0, "a measured value (current)"},
    {SettingKind::NotSetting, 0, "a measured value (temperature)"},
    {SettingKind::NotSetting, 0, "a measured value (power)"},
    {SettingKind::NotSetting, 0, "a measured value (remaining charge)"},
    {SettingKind::NotSetting, 0, "a counter (energy used)"},
    {SettingKind::Setting, 0, "the battery's nominal capacity, the range of the remaining charge"},
    {SettingKind::Setting, 1, "the voltage above which the charge counts as full"},
    {SettingKind::NotSetting, 0, "a measured value (remaining charge in percent)"},
    {SettingKind::Setting, 1, "an alarm limit (highest voltage)"},
    {SettingKind::Setting, 1, "an alarm limit (lowest voltage)"},
    {SettingKind::Setting, 1, "an alarm limit (highest current), within the current range"},
    {SettingKind::Setting, 1, "an alarm limit (lowest current), within the current range"},
    {SettingKind::Setting, 1, "an alarm limit (highest temperature)"},
    {SettingKind::Setting, 1, "an alarm limit (lowest temperature)"},
    {SettingKind::NotSetting, 0, "no description: what it holds is not known"},
    {SettingKind::NotSetting, 0, "no description: what it holds is not known"},
    {SettingKind::Setting, 1, "how long a limit may be exceeded before the alarm"},
    {SettingKind::Setting, 1, "the back light's rule: when it turns off"},
    {SettingKind::Setting, 1, "the back light's rule: the current that turns it on"},
    {SettingKind::Calibration, 1, "a calibration (voltage fix) that non-professionals should not change"},
    {SettingKind::Setting, 0, "the shunt's current range, which the current limits lie within"},
    {SettingKind::Calibration, 1, "a calibration (current offset) not to be set if not necessary"},
    {SettingKind::Setting, 1, "the line loss compensation"},
    {SettingKind::NotSetting, 0, "the TTL mode: read over Modbus it is always Modbus, and another mode ends the link"},
    {SettingKind::NotSetting, 0, "a state word (voltage and temperature alarms)"},
    {SettingKind::NotSetting, 0, "a state word (current alarm and output)"},
    {SettingKind::NotSetting, 0, "a DAC word whose decimals follow the state word 0x0002"},
    {SettingKind::NotSetting, 0, "a DAC word the register map gives no meaning"},
    {SettingKind::NotSetting, 0, "a DAC word the register map gives no meaning"},
    {SettingKind::Calibration, 1, "a calibration (10-95 V voltage fix) that non-professionals should not change"},
    {SettingKind::NotSetting, 0, "a counter (charge and discharge cycles)"},
    {SettingKind::NotSetting, 0, "the IP address (first half): each meter has its own"},
    {SettingKind::NotSetting, 0, "the IP address (second half): each meter has its own"},
    {SettingKind::NotSetting, 0, "the IP port: each meter has its own"},
    {SettingKind::NotSetting, 0, "the serial number (year, month)"},
    {SettingKind::NotSetting, 0, "the serial number (day, line)"},
    {SettingKind::NotSetting, 0, "the serial number (number)"},
    {SettingKind::NotSetting, 0, "no description: what it holds is not known"},
}};
// clang-format on

// Whether register `reg` (any number) is a setting; a calibration register only with
// `includeCalibration`.
bool isSetting(int reg, bool includeCalibration);

// The settings in the order they are written: by rank, then by address.
std::vector<int> settingsInWriteOrder(bool includeCalibration);

// The meter's serial number as its registers 0x0026..0x0028 give it, in the texts the list
// shows: "Y:2021 M:9 D:28 ID:5 NUM:3125".
std::string serialNumberText(const std::array<std::uint16_t, kRegisterCount>& registers);

}  // namespace orven::meter
