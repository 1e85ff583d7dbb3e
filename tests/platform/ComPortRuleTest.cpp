#include "platform/ComPortRule.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace orven::platform {
namespace {

struct RuleCase {
  const char* name;
  int comNumber;
  std::map<std::string, std::string> mapped;
  std::set<std::string> existing;
  std::string expected;
};

class ComPortRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ComPortRuleTest, NamesTheDevice) {
  const RuleCase& c = GetParam();
  std::vector<std::string> probed;
  const auto mapped = [&c](const std::string& key) -> std::optional<std::string> {
    const auto it = c.mapped.find(key);
    return it == c.mapped.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  const auto exists = [&c, &probed](const std::string& path) {
    // Records each path asked about, so the test can show that a mapped port is settled without
    // looking at devices.
    probed.push_back(path);
    return c.existing.contains(path);
  };
  EXPECT_EQ(comPortDevicePath(c.comNumber, mapped, exists), c.expected);
  if (c.mapped.contains("COM" + std::to_string(c.comNumber))) {
    EXPECT_TRUE(probed.empty()) << "a mapped port must not look at /dev";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortRuleTest,
    ::testing::Values(
        // The mapping wins even over an existing device, and need not exist itself.
        RuleCase{"MappedWins", 3, {{"COM3", "/tmp/meter"}}, {"/dev/ttyUSB2"}, "/tmp/meter"},
        RuleCase{"OtherKeyIgnored", 3, {{"COM30", "/tmp/x"}}, {}, "/dev/ttyUSB2"},
        RuleCase{"UsbFirst", 1, {}, {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0"}, "/dev/ttyUSB0"},
        RuleCase{"AcmBeforeS", 2, {}, {"/dev/ttyACM1", "/dev/ttyS1"}, "/dev/ttyACM1"},
        RuleCase{"SLast", 4, {}, {"/dev/ttyS3", "/dev/ttyUSB0"}, "/dev/ttyS3"},
        RuleCase{"CountsFromZero", 20, {}, {"/dev/ttyACM19", "/dev/ttyACM20"}, "/dev/ttyACM19"},
        RuleCase{"NoneExists", 5, {}, {"/dev/ttyS0"}, "/dev/ttyUSB4"}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST(ComPortRule, WorksWithoutLookups) {
  // Missing lookups count as no mapping and no device, so COM7 falls back to ttyUSB6.
  EXPECT_EQ(comPortDevicePath(7, nullptr, nullptr), "/dev/ttyUSB6");
}

}  // namespace
}  // namespace orven::platform
