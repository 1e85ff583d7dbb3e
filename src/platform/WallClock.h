#pragma once
// The time of day, for time stamps a user reads: UTC and the local time zone's offset then.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace orven::platform {

struct LocalTime {
  std::chrono::sys_time<std::chrono::milliseconds> utc;
  std::chrono::minutes utcOffset{0};  // local time minus UTC
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual LocalTime now() const = 0;
};

// The system's clock and time zone, through the C library's localtime and gmtime.
// Outside Windows the zone is read again (tzset: a changed TZ or /etc/localtime) at most once a
// minute, not at every call as localtime() does; the offset in between follows the zone's
// rules as read, its changes of daylight saving time included.
class SystemWallClock final : public WallClock {
 public:
  LocalTime now() const override;

 private:
  // When the zone was last read, in seconds since the epoch.
  mutable std::atomic<std::int64_t> m_zoneRead{std::numeric_limits<std::int64_t>::min()};
};

}  // namespace orven::platform
