#pragma once
// The virtual meter's registers: fixed settings, writable registers and live measurements of a
// 12 V battery that is discharged and recharged in a ten-minute cycle. Time is passed in, so the
// values depend only on the seed and the elapsed time.

#include <array>
#include <chrono>
#include <cstdint>

#include "meter/RegisterMap.h"

namespace orven::sim {

inline constexpr int kRegisterCount = meter::kRegisterCount;

// Register addresses the model gives a meaning to.
enum Register : int {
  kRegAddress = 0x0000,
  kRegScaling = 0x0002,  // H: decimals of 0x0003 (low nibble), of 0x001E (high nibble);
                         // L: decimals of 0x0004, plus 0x10 while the current is negative
  kRegVoltage = 0x0003,
  kRegCurrent = 0x0004,
  kRegTemperature = 0x0005,  // negatives as 4096 + magnitude
  kRegPower = 0x0006,
  kRegRemaining = 0x0007,
  kRegEnergy = 0x0008,
  kRegNominal = 0x0009,
  kRegPercentage = 0x000B,
  kRegVoltageHigh = 0x000C,
  kRegVoltageLow = 0x000D,
  kRegCurrentHigh = 0x000E,
  kRegCurrentLow = 0x000F,
  kRegTemperatureHigh = 0x0010,
  kRegTemperatureLow = 0x0011,
  kRegTtlMode = 0x001B,
  kRegVoltageTemperatureAlarm = 0x001C,
  kRegCurrentAlarm = 0x001D,
  kRegCycles = 0x0022,
};

// Decimal places of each register as the register map gives them. Registers 0x0003, 0x0004 and
// 0x001E take theirs from register 0x0002 instead.
using Decimals = std::array<int, kRegisterCount>;
Decimals defaultDecimals();

class MeterModel {
 public:
  // The live values advance in steps of this length, counted from zero.
  static constexpr std::chrono::milliseconds kStep{100};

  MeterModel(std::uint8_t address, std::uint64_t seed, const Decimals& decimals);

  // Advances the measurements to `elapsed` since start, step by step; going back is ignored.
  void advanceTo(std::chrono::milliseconds elapsed);

  std::uint16_t reg(int index) const { return m_regs.at(static_cast<std::size_t>(index)); }
  const std::array<std::uint16_t, kRegisterCount>& registers() const { return m_regs; }

  // Stores a written value. Register 0 becomes the address the meter answers to; registers
  // 0x0007, 0x0008, 0x0009 and 0x0022 reset the remaining charge, the energy counter, the
  // nominal capacity and the cycle counter; register 0x0002 sets the decimals (its sign bit is
  // measured). Measured registers (voltage, current, power, temperature, percentage, alarm
  // states) accept the write and show the measurement again.
  void write(int index, std::uint16_t value);

  std::uint8_t address() const { return static_cast<std::uint8_t>(m_regs[kRegAddress]); }

  // The "XTXL" command: TTL mode 0 -> 1 -> 2 -> 0 (any other value goes to 0).
  void cycleTtlMode();

 private:
  void step();
  void measure();
  void encode();
  double setting(int index) const;
  double nextNoise();  // uniform in [-1, 1)

  Decimals m_decimals;
  std::array<std::uint16_t, kRegisterCount> m_regs{};
  std::uint64_t m_rng;
  double m_phaseOffset;  // seconds into the charge cycle at start
  std::array<double, 4> m_wavePhase{};

  std::int64_t m_steps = 0;  // steps taken since start
  bool m_charging = false;
  double m_charge;       // Ah
  double m_energy;       // Wh drawn from the battery
  double m_temperature;  // degrees Celsius, lags the heat the current makes
  double m_voltage = 0;  // V
  double m_current = 0;  // A, negative while discharging
};

}  // namespace orven::sim
