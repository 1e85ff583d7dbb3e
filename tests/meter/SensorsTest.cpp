// The meter's sensors: each names the register that holds its quantity, in that register's
// unit. The expected registers are found through the register map's own descriptions, so a
// sensor pointed at a neighbouring register fails here rather than on a dashboard.

#include "meter/Sensors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "meter/Decoder.h"

namespace orven::meter {
namespace {

struct Expected {
  Quantity quantity;
  std::string_view describedAs;  // in the description of the register it is read from
};

constexpr Expected kExpected[] = {
    {Quantity::Voltage, "H Voltage"},
    {Quantity::Current, "H Current"},
    {Quantity::Power, "H Power,"},
    {Quantity::Temperature, "H Temperature Value"},
    {Quantity::RemainingCapacity, "H Residual electricity"},
    {Quantity::Energy, "H Power consumption"},
    {Quantity::Percentage, "Percentage of remaining electricity"},
};

TEST(SensorsTest, EachSensorReadsTheRegisterOfItsQuantityInThatRegistersUnit) {
  ASSERT_EQ(std::size(kExpected), kSensors.size());
  for (const Expected& expected : kExpected) {
    const Sensor& sensor = sensorOf(expected.quantity);
    SCOPED_TRACE(std::string(sensor.object));
    ASSERT_GE(sensor.reg, 0);
    ASSERT_LT(sensor.reg, kRegisterCount);
    const Register& reg = kRegisters[static_cast<std::size_t>(sensor.reg)];
    EXPECT_NE(reg.description.find(expected.describedAs), std::string_view::npos)
        << reg.description;
    // Home Assistant takes the degree sign and C for the meter's one-character degree Celsius.
    EXPECT_EQ(sensor.homeAssistantUnit, reg.unit == "℃" ? "°C" : reg.unit);
    // A number to publish and to draw, not a composite text.
    EXPECT_TRUE(decodeRegister(sensor.reg, 1234, 0x0202).value.has_value());
  }
}

TEST(SensorsTest, KeysAndRegistersAreDistinctAndKeysFitAnEntityId) {
  std::set<int> registers;
  std::set<std::string_view> keys;
  for (const Sensor& sensor : kSensors) {
    SCOPED_TRACE(std::string(sensor.object));
    EXPECT_TRUE(registers.insert(sensor.reg).second);
    EXPECT_TRUE(keys.insert(sensor.object).second);
    EXPECT_FALSE(sensor.object.empty());
    EXPECT_EQ(sensor.object.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
              std::string_view::npos);
    EXPECT_TRUE(sensor.stateClass == "measurement" || sensor.stateClass == "total_increasing");
  }
}

}  // namespace
}  // namespace orven::meter
