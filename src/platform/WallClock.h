#pragma once
// The time of day, for time stamps a user reads: UTC and the local time zone's offset then.

#include <chrono>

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
class SystemWallClock final : public WallClock {
 public:
  LocalTime now() const override;
};

}  // namespace orven::platform
