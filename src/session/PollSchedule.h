#pragma once
// When each meter on a line is read: the next-due rule of `watch` and of the MQTT bridge, a
// meter's presence (online, offline after misses), and how a meter that is offline is asked
// so that it costs the others on the line only its own time-out now and then.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "session/MeterClient.h"

namespace orven::session {

// The next reading is due one interval after the last was due; one that is late is taken at
// once, and the ones missed meanwhile are skipped rather than made up.
std::chrono::milliseconds nextDue(std::chrono::milliseconds due, std::chrono::milliseconds interval,
                                  std::chrono::milliseconds now);

// A meter is lost after kMissesToOffline readings in a row that brought no valid reply, and
// back with its first valid one.
enum class Presence { Unknown, Online, Offline };
inline constexpr int kMissesToOffline = 3;

class MeterPresence {
 public:
  // Each returns the new presence when it changed.
  std::optional<Presence> replied();
  std::optional<Presence> missed();
  // The line itself failed: every meter is offline at once.
  std::optional<Presence> lineFailed();
  Presence presence() const { return m_presence; }

 private:
  std::optional<Presence> become(Presence presence);
  Presence m_presence = Presence::Unknown;
  int m_misses = 0;
};

// When a meter that is offline is asked again, with a single request so that the other meters
// on the line keep their interval within one time-out: kFirstIntervals of its interval after
// the miss that took it offline, the wait doubling with each further miss up to kLongest (or
// its interval, when that is longer); from the first reply on it is read as before.
class OfflineRetry {
 public:
  static constexpr int kFirstIntervals = 4;
  static constexpr std::chrono::milliseconds kLongest{60'000};
  explicit OfflineRetry(std::chrono::milliseconds interval);
  std::chrono::milliseconds next();
  void reset() { m_next = m_first; }

 private:
  std::chrono::milliseconds m_first;
  std::chrono::milliseconds m_longest;
  std::chrono::milliseconds m_next;
};

// The meters of one line, read in turn, each on the same interval. Meters are named by their
// index in the addresses given.
class PollSchedule {
 public:
  struct PresenceChange {
    std::size_t meter;
    Presence presence;
  };

  // Every meter is due at `now`.
  PollSchedule(std::vector<int> addresses, std::chrono::milliseconds interval,
               std::chrono::milliseconds now);

  std::size_t size() const { return m_meters.size(); }
  int address(std::size_t meter) const { return m_meters[meter].address; }
  Presence presence(std::size_t meter) const { return m_meters[meter].presence.presence(); }
  std::chrono::milliseconds due(std::size_t meter) const { return m_meters[meter].due; }
  // The meter due first (the first of those due together).
  std::size_t next() const;
  // An offline meter is asked with one request, no retries.
  bool asksOnce(std::size_t meter) const { return presence(meter) == Presence::Offline; }

  // What the reading of `meter` brought, at `now`: its next due time and the presences that
  // changed (every meter's when the line failed).
  std::vector<PresenceChange> taken(std::size_t meter, Answer answer,
                                    std::chrono::milliseconds now);
  // The line is back: every meter is due at `now`.
  void lineBack(std::chrono::milliseconds now);
  // The meter answers at `address` from now on (a write of register 0 moved it).
  void readdress(std::size_t meter, int address) { m_meters[meter].address = address; }

 private:
  struct Meter {
    Meter(int addr, std::chrono::milliseconds interval, std::chrono::milliseconds now)
        : address(addr), due(now), retry(interval) {}
    int address;
    std::chrono::milliseconds due;
    MeterPresence presence;
    OfflineRetry retry;
  };

  std::chrono::milliseconds m_interval;
  std::vector<Meter> m_meters;
};

}  // namespace orven::session
