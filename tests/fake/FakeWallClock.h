#pragma once

#include <chrono>

#include "fake/FakeEventLoop.h"
#include "platform/WallClock.h"

namespace orven::fake {

// The virtual clock's time as the time of day: `start` at time 0, in the zone `offset`.
class FakeWallClock final : public platform::WallClock {
 public:
  explicit FakeWallClock(const FakeEventLoop& loop) : m_loop(loop) {}
  platform::LocalTime now() const override { return {start + m_loop.now(), offset}; }

  // 2026-12-22 13:00:00 UTC.
  std::chrono::sys_time<milliseconds> start{
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 22} + std::chrono::hours(13)};
  std::chrono::minutes offset{60};

 private:
  const FakeEventLoop& m_loop;
};

}  // namespace orven::fake
