/*
 * Simulates a battery in floating point and shows it as 16-bit registers. For each time step,
 * step() integrates charge, energy and temperature, then measure() derives current and voltage for
 * the new time; encode() afterwards rounds the state into registers. Registers are inputs too: the
 * limits, the nominal capacity and the scaling are read back from m_regs, so a write changes later
 * results. All randomness comes from one stream in m_rng, so adding or reordering draws changes
 * the values a seed gives.
 */
#include "MeterModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orven::sim {

namespace {

constexpr double kCycleSeconds = 600.0;  // one discharge and recharge
constexpr double kChargeFrom = 420.0;    // seconds into the cycle when the charger comes on
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kStepSeconds = std::chrono::duration<double>(MeterModel::kStep).count();

double pow10(int places) {
  return std::pow(10.0, places);
}

// A magnitude with `places` decimals as a raw value, held at the register's range.
std::uint16_t scaled(double magnitude, int places) {
  // The sign is dropped here and encode() stores it elsewhere. With 2 decimals 13.2 becomes 1320,
  // while 700 would be 70000 and is held at 65535 instead of wrapping.
  const double raw = std::round(std::abs(magnitude) * pow10(places));
  return static_cast<std::uint16_t>(std::min(raw, 65535.0));
}

// SplitMix64: the caller's state moves on by a fixed increment, and the mixed copy is the result.
std::uint64_t splitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

Decimals defaultDecimals() {
  Decimals decimals{};
  for (std::size_t i = 0; i < decimals.size(); ++i) {
    decimals[i] = meter::kRegisters[i].decimals;
  }
  return decimals;
}

MeterModel::MeterModel(std::uint8_t address, std::uint64_t seed, const Decimals& decimals)
    : m_decimals(decimals), m_rng(seed) {
  auto uniform = [this] { return (nextNoise() + 1.0) / 2.0; };
  // The offset stays below 300 s and charging begins at 420 s, so at least 120 s of discharge come
  // first.
  m_phaseOffset = uniform() * 300.0;  // start while discharging, at most half-way
  for (double& phase : m_wavePhase) {
    phase = uniform() * kTwoPi;
  }

  auto set = [this](int index, double value) {
    m_regs[static_cast<std::size_t>(index)] =
        scaled(value, m_decimals[static_cast<std::size_t>(index)]);
  };
  m_regs[kRegAddress] = address;
  m_regs[0x0001] = 1;
  m_regs[kRegScaling] = 0x0202;  // voltage and current with 2 decimals
  set(kRegNominal, 100.0);       // Ah
  set(0x000A, 14.4);             // V: full again above this
  set(kRegVoltageHigh, 14.6);
  set(kRegVoltageLow, 10.5);
  set(kRegCurrentHigh, 20.0);
  set(kRegCurrentLow, 0.0);
  set(kRegTemperatureHigh, 60.0);
  set(kRegTemperatureLow, 5.0);
  m_regs[0x0014] = 90;   // s
  m_regs[0x0015] = 600;  // s
  set(0x0016, 0.5);      // A
  m_regs[0x0017] = 1000;
  set(0x0018, 100.0);  // A at 75 mV
  m_regs[0x0019] = 0;
  m_regs[0x001A] = 0;
  m_regs[kRegTtlMode] = 2;  // Modbus
  m_regs[0x001E] = 2048;
  m_regs[0x001F] = 1024;
  m_regs[0x0020] = 512;
  m_regs[0x0021] = 1000;
  m_regs[kRegCycles] = static_cast<std::uint16_t>(10 + uniform() * 40);
  m_regs[0x0023] = 0xC0A8;  // 192.168.
  m_regs[0x0024] = 0x0164;  // 1.100
  m_regs[0x0025] = 502;
  m_regs[0x0026] = 0x1509;  // 2021, September
  m_regs[0x0027] = 0x1C05;  // day 28, line 5
  m_regs[0x0028] = 3125;

  // Needs the nominal capacity register set above; at 100 Ah the battery starts with 75 to 85 Ah.
  m_charge = (0.75 + 0.1 * uniform()) * setting(kRegNominal);
  m_energy = 1000.0 + 1000.0 * uniform();
  m_temperature = 23.0 + 2.0 * uniform();
  // measure() must come first, since encode() stores the voltage and current it works out.
  measure();
  encode();
}

double MeterModel::nextNoise() {
  // 53 random bits as a double in [0, 1), then stretched to [-1, 1).
  const double unit = static_cast<double>(splitMix64(m_rng) >> 11) * 0x1.0p-53;
  return 2.0 * unit - 1.0;
}

// Undoes scaled(): raw 146 with one decimal reads as 14.6.
double MeterModel::setting(int index) const {
  const auto i = static_cast<std::size_t>(index);
  return m_regs[i] / pow10(m_decimals[i]);
}

void MeterModel::advanceTo(std::chrono::milliseconds elapsed) {
  // Whole steps since start: 250 ms gives 2. The rest is not lost, because elapsed counts from the
  // start and not from the last call.
  const std::int64_t target = elapsed / kStep;
  if (target <= m_steps) {
    return;
  }
  while (m_steps < target) {
    step();
  }
  encode();
}

void MeterModel::step() {
  // Integrate the current measured at the start of the step over the step.
  const double nominal = std::max(setting(kRegNominal), 0.1);
  // 6.5 A over 0.1 s adds about 0.00018 Ah; the clamp keeps the charge between empty and nominal.
  m_charge = std::clamp(m_charge + m_current * kStepSeconds / 3600.0, 0.0, nominal);
  if (m_current < 0) {
    m_energy += m_voltage * -m_current * kStepSeconds / 3600.0;
  }
  const double t = static_cast<double>(m_steps) * kStepSeconds;
  const double ambient = 23.5 + 1.5 * std::sin(kTwoPi * t / 900.0 + m_wavePhase[3]);
  // Heating grows with the square of the current: 6.5 A aims at about 3.4 degrees above ambient,
  // approached with a time constant of 60 s.
  const double target = ambient + 0.08 * m_current * m_current;
  m_temperature += (target - m_temperature) * kStepSeconds / 60.0;
  // Counted before measure(), which takes its time from m_steps.
  ++m_steps;
  measure();
}

void MeterModel::measure() {
  const double t = static_cast<double>(m_steps) * kStepSeconds;
  const double nominal = std::max(setting(kRegNominal), 0.1);
  const double soc = m_charge / nominal;
  const bool charging = std::fmod(t + m_phaseOffset, kCycleSeconds) >= kChargeFrom;
  // Counts a cycle when charging begins, not on every charging step, and stops at 65535 instead of
  // wrapping to 0.
  if (charging && !m_charging && m_regs[kRegCycles] < 0xFFFF) {
    ++m_regs[kRegCycles];
  }
  m_charging = charging;

  // Drawn in every case, even for a flat battery, so each call uses two random numbers whichever
  // branch runs.
  const double noise = nextNoise();
  if (charging) {
    // The charger tapers off as the battery fills up.
    const double taper = soc > 0.95 ? std::max(0.0, (1.0 - soc) / 0.05) : 1.0;
    // At a charge state of 0.98 the taper is 0.02 / 0.05 = 0.4, so about 2.6 A flow instead of 6.5
    // A.
    m_current = (6.5 + 0.3 * std::sin(kTwoPi * t / 23.0 + m_wavePhase[2]) + 0.03 * noise) * taper;
  } else if (m_charge > 0) {
    m_current = -(3.0 + 1.2 * std::sin(kTwoPi * t / 37.0 + m_wavePhase[0]) +
                  0.6 * std::sin(kTwoPi * t / 11.0 + m_wavePhase[1]) + 0.05 * noise);
  } else {
    m_current = 0;  // flat battery: the load is cut off
  }
  const double openCircuit = 11.8 + 1.0 * soc;
  const double chargerLift = charging ? 0.6 * std::min(1.0, m_current / 6.5) : 0.0;
  // Half full at -3 A this gives 12.3 - 0.075 = 12.225 V before noise.
  m_voltage = openCircuit + 0.025 * m_current + chargerLift + 0.004 * nextNoise();
}

void MeterModel::encode() {
  const auto dec = [this](int index) { return m_decimals[static_cast<std::size_t>(index)]; };
  const int scalingHigh = m_regs[kRegScaling] >> 8;
  const int currentPlaces = m_regs[kRegScaling] & 0x0F;
  const int sign = m_current < 0 ? 0x10 : 0x00;
  // Only the sign bit follows the measurement; both decimals nibbles survive. 0x0202 becomes
  // 0x0212 while discharging.
  m_regs[kRegScaling] = static_cast<std::uint16_t>(scalingHigh << 8 | sign | currentPlaces);

  const double magnitude = std::abs(m_current);
  m_regs[kRegVoltage] = scaled(m_voltage, scalingHigh & 0x0F);
  m_regs[kRegCurrent] = scaled(magnitude, currentPlaces);
  // The cap keeps the magnitude below the 4096 offset that marks negatives. With one decimal -5.0
  // is stored as 4146, and a value that rounds to zero gets no offset.
  const std::uint16_t celsius =
      std::min<std::uint16_t>(scaled(m_temperature, dec(kRegTemperature)), 4095);
  m_regs[kRegTemperature] =
      static_cast<std::uint16_t>(m_temperature < 0 && celsius > 0 ? 4096 + celsius : celsius);
  m_regs[kRegPower] = scaled(m_voltage * magnitude, dec(kRegPower));
  m_regs[kRegRemaining] = scaled(m_charge, dec(kRegRemaining));
  // The energy counter rolls over like the meter's.
  const auto energy = static_cast<std::uint64_t>(std::round(m_energy * pow10(dec(kRegEnergy))));
  // A raw 70000 shows as 4464; m_energy itself keeps the full amount.
  m_regs[kRegEnergy] = static_cast<std::uint16_t>(energy % 65536);
  const double nominal = std::max(setting(kRegNominal), 0.1);
  m_regs[kRegPercentage] = scaled(std::min(m_charge / nominal, 1.0) * 100.0, dec(kRegPercentage));

  // Alarm states: 1 above the high limit, 2 below the low limit.
  auto state = [this](double value, int high, int low) {
    // Both comparisons are strict, so a value equal to its limit raises no alarm.
    return value > setting(high) ? 1 : value < setting(low) ? 2 : 0;
  };
  const int voltage = state(m_voltage, kRegVoltageHigh, kRegVoltageLow);
  const int temperature = state(m_temperature, kRegTemperatureHigh, kRegTemperatureLow);
  const int current = state(magnitude, kRegCurrentHigh, kRegCurrentLow);
  const int out = (voltage | temperature | current) != 0 ? 1 : 0;
  // Voltage too low (2) with temperature too high (1) gives 0x0201.
  m_regs[kRegVoltageTemperatureAlarm] = static_cast<std::uint16_t>(voltage << 8 | temperature);
  m_regs[kRegCurrentAlarm] = static_cast<std::uint16_t>(current << 8 | out);
}

void MeterModel::write(int index, std::uint16_t value) {
  const auto i = static_cast<std::size_t>(index);
  // Stored before the switch because setting() reads the new value back; at() throws for an index
  // outside the table.
  m_regs.at(i) = value;
  const double nominal = std::max(setting(kRegNominal), 0.1);
  switch (index) {
    case kRegRemaining:
      // The state behind the register must change too, or encode() below would restore the old
      // charge. A value above nominal is cut to nominal.
      m_charge = std::min(setting(kRegRemaining), nominal);
      break;
    case kRegEnergy:
      m_energy = setting(kRegEnergy);
      break;
    case kRegNominal:
      m_charge = std::min(m_charge, nominal);
      break;
    default:
      break;
  }
  encode();
}

void MeterModel::cycleTtlMode() {
  const std::uint16_t mode = m_regs[kRegTtlMode];
  m_regs[kRegTtlMode] = static_cast<std::uint16_t>(mode < 2 ? mode + 1 : 0);
}

}  // namespace orven::sim
