#include "platform/WallClock.h"

#include <ctime>

namespace orven::platform {

namespace {

bool isLeapYear(int tmYear) {
  const int year = tmYear + 1900;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Minutes since the start of the year `referenceYear` (a tm_year) of a broken-down time that
// lies at most a day from that year.
long minutesOf(const std::tm& t, int referenceYear) {
  long days = t.tm_yday;
  if (t.tm_year > referenceYear) {
    days += isLeapYear(referenceYear) ? 366 : 365;
  } else if (t.tm_year < referenceYear) {
    days -= isLeapYear(t.tm_year) ? 366 : 365;
  }
  return (days * 24 + t.tm_hour) * 60 + t.tm_min;
}

}  // namespace

LocalTime SystemWallClock::now() const {
  const auto utc =
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const std::time_t seconds = std::chrono::system_clock::to_time_t(utc);
#if defined(_WIN32)
  // Copied at once: both functions return the same static object on some systems.
  const std::tm local = *std::localtime(&seconds);
#else
  const std::int64_t read = m_zoneRead.load();
  if (read == std::numeric_limits<std::int64_t>::min() || seconds < read || seconds - read >= 60) {
    tzset();
    m_zoneRead.store(seconds);
  }
  std::tm local{};
  localtime_r(&seconds, &local);  // the zone as last read
#endif
  const std::tm universal = *std::gmtime(&seconds);
  const int year = universal.tm_year;
  const long offset = minutesOf(local, year) - minutesOf(universal, year);
  return {utc, std::chrono::minutes(offset)};
}

}  // namespace orven::platform
