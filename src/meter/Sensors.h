#pragma once
// The quantities the meter measures, each read from one register: what the trend draws and what
// the MQTT bridge publishes as Home Assistant sensors. The register map (kRegisters) keeps each
// register's unit and decimals; this list says which registers are measurements and how Home
// Assistant classes them.

#include <array>
#include <cstddef>
#include <string_view>

namespace orven::meter {

enum class Quantity { Voltage, Current, Power, Temperature, RemainingCapacity, Energy, Percentage };

struct Sensor {
  Quantity quantity;
  int reg;                  // the register it is read from
  std::string_view object;  // the key in the bridge's state, its entity ids and --deadband
  std::string_view name;    // as Home Assistant shows it
  // The register's unit as Home Assistant expects it: "°C" where the register map has "℃".
  std::string_view homeAssistantUnit;
  std::string_view deviceClass;  // Home Assistant's device class; empty: none
  std::string_view stateClass;   // Home Assistant's state class
};

// Sensor q is kSensors[q], in the order the bridge publishes them.
inline constexpr std::array<Sensor, 7> kSensors{{
    {Quantity::Voltage, 0x0003, "voltage", "Voltage", "V", "voltage", "measurement"},
    {Quantity::Current, 0x0004, "current", "Current", "A", "current", "measurement"},
    {Quantity::Power, 0x0006, "power", "Power", "W", "power", "measurement"},
    {Quantity::Temperature, 0x0005, "temperature", "Temperature", "\u00b0C", "temperature",
     "measurement"},
    {Quantity::RemainingCapacity, 0x0007, "remaining_capacity", "Remaining capacity", "Ah", "",
     "measurement"},
    {Quantity::Energy, 0x0008, "energy", "Energy", "Wh", "energy", "total_increasing"},
    {Quantity::Percentage, 0x000B, "percentage", "Remaining percentage", "%", "battery",
     "measurement"},
}};

constexpr const Sensor& sensorOf(Quantity quantity) {
  return kSensors[static_cast<std::size_t>(quantity)];
}

static_assert(
    [] {
      for (std::size_t i = 0; i < kSensors.size(); ++i) {
        if (static_cast<std::size_t>(kSensors[i].quantity) != i) {
          return false;
        }
      }
      return true;
    }(),
    "kSensors must list the quantities in the order of Quantity");

}  // namespace orven::meter
