/*
 * Decides which meter is read next and how the result moves its due time and presence. The caller
 * asks next(), reads that meter and hands the answer to taken(), which sets the due time that the
 * following next() compares. Time comes in as `now`; nothing here reads a clock or waits.
 */
#include "session/PollSchedule.h"

#include <algorithm>

namespace orven::session {

using std::chrono::milliseconds;

milliseconds nextDue(milliseconds due, milliseconds interval, milliseconds now) {
  // Due at 1000 with an interval of 500 but read at 2700, a meter is due at 2700, not 1500.
  return std::max(due + interval, now);
}

std::optional<Presence> MeterPresence::become(Presence presence) {
  if (m_presence == presence) {
    return std::nullopt;
  }
  m_presence = presence;
  return presence;
}

std::optional<Presence> MeterPresence::replied() {
  m_misses = 0;
  return become(Presence::Online);
}

std::optional<Presence> MeterPresence::missed() {
  if (++m_misses < kMissesToOffline) {
    return std::nullopt;
  }
  return become(Presence::Offline);
}

std::optional<Presence> MeterPresence::lineFailed() {
  m_misses = kMissesToOffline;
  return become(Presence::Offline);
}

// m_next copies m_first, so it has to stay declared after it. An interval of 10 s gives waits of
// 40, 60, 60 s; one of 90 s gives 90 s each time.
OfflineRetry::OfflineRetry(milliseconds interval)
    : m_first(std::min(kFirstIntervals * interval, std::max(kLongest, interval))),
      m_longest(std::max(kLongest, interval)),
      m_next(m_first) {}

milliseconds OfflineRetry::next() {
  const milliseconds wait = m_next;
  m_next = std::min(m_next * 2, m_longest);
  return wait;
}

PollSchedule::PollSchedule(std::vector<int> addresses, milliseconds interval, milliseconds now)
    : m_interval(interval) {
  for (const int address : addresses) {
    m_meters.emplace_back(address, interval, now);
  }
}

// Without meters this gives 0, which is then no valid index.
std::size_t PollSchedule::next() const {
  return static_cast<std::size_t>(
      std::min_element(m_meters.begin(), m_meters.end(),
                       [](const Meter& a, const Meter& b) { return a.due < b.due; }) -
      m_meters.begin());
}

std::vector<PollSchedule::PresenceChange> PollSchedule::taken(std::size_t meter, Answer answer,
                                                              milliseconds now) {
  std::vector<PresenceChange> changes;
  Meter& m = m_meters[meter];
  m.due = nextDue(m.due, m_interval, now);
  switch (answer) {
    case Answer::Replied:
      m.retry.reset();
      if (const auto changed = m.presence.replied()) {
        changes.push_back({meter, *changed});
      }
      break;
    case Answer::DeviceFailed:
      for (std::size_t i = 0; i < m_meters.size(); ++i) {
        if (const auto changed = m_meters[i].presence.lineFailed()) {
          changes.push_back({i, *changed});
        }
      }
      break;
    case Answer::Interrupted:
      break;
    case Answer::NoAnswer:
    case Answer::Rejected:
      if (const auto changed = m.presence.missed()) {
        changes.push_back({meter, *changed});
      }
      // Asked after missed(), so the miss that takes the meter offline and those after it replace
      // the regular due time set above.
      if (m.presence.presence() == Presence::Offline) {
        m.due = now + m.retry.next();
      }
      break;
  }
  return changes;
}

// Presences and retry waits stay as they are, so an offline meter is still asked with one request
// until it replies.
void PollSchedule::lineBack(milliseconds now) {
  for (Meter& m : m_meters) {
    m.due = now;
  }
}

}  // namespace orven::session
