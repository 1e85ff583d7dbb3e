#include "platform/WallClock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

namespace orven::platform {
namespace {

// Sets TZ for the test and puts the one it found back.
class ZoneTest : public ::testing::Test {
 protected:
  ZoneTest() {
    if (const char* tz = getenv("TZ")) {
      m_saved = tz;
    }
  }
  ~ZoneTest() override {
    if (m_saved) {
      setenv("TZ", m_saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> m_saved;
};

// A clock reads the zone at its first call: one made after the zone changed shows the new
// one, although an earlier clock read the old zone only a moment ago. Fixed zones without
// daylight saving time, so the offsets hold whatever the date.
TEST_F(ZoneTest, AClockReadsTheZoneAsItIsAtItsFirstCall) {
  const auto offsetIn = [](const char* tz) {
    setenv("TZ", tz, 1);
    const SystemWallClock clock;
    return clock.now().utcOffset;
  };
  EXPECT_EQ(offsetIn("UTC0"), std::chrono::minutes(0));
  EXPECT_EQ(offsetIn("<+0530>-5:30"), std::chrono::minutes(330));
  EXPECT_EQ(offsetIn("<-03>3"), std::chrono::minutes(-180));
  EXPECT_EQ(offsetIn("UTC0"), std::chrono::minutes(0));
}

// The clock's UTC time is the system clock's.
TEST(WallClockTest, TheUtcTimeIsTheSystemClocks) {
  const SystemWallClock clock;
  const auto before = std::chrono::system_clock::now();
  const LocalTime t = clock.now();
  const auto after = std::chrono::system_clock::now();
  EXPECT_GE(t.utc, std::chrono::floor<std::chrono::milliseconds>(before));
  EXPECT_LE(t.utc, after);
}

}  // namespace
}  // namespace orven::platform
