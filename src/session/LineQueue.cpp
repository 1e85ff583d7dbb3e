/*
 * Keeps one deque of jobs per connection and serves the connections in rising number, round and
 * round; m_size is the sum of all deques, and an emptied deque leaves the map.
 */
#include "session/LineQueue.h"

namespace orven::session {

bool LineQueue::push(const LineJob& job) {
  // Tested before the map is touched, so a full queue leaves no empty deque behind for pop() to
  // trip over.
  if (m_size >= kCapacity) {
    return false;
  }
  std::deque<LineJob>& jobs = m_byConnection[job.connection];
  if (jobs.size() >= kPerConnection) {
    return false;
  }
  jobs.push_back(job);
  ++m_size;
  return true;
}

Turn LineQueue::turn(bool pollDue) const {
  if (pollDue) {
    return Turn::Poll;
  }
  return m_size > 0 ? Turn::Job : Turn::Idle;
}

std::optional<LineJob> LineQueue::pop() {
  if (m_size == 0) {
    return std::nullopt;
  }
  // The first connection after the one served last, round the ring.
  auto next = m_last ? m_byConnection.upper_bound(*m_last) : m_byConnection.begin();
  // With jobs for 3, 5 and 9 and 9 served last, the turn wraps to 3.
  if (next == m_byConnection.end()) {
    next = m_byConnection.begin();
  }
  const LineJob job = next->second.front();
  next->second.pop_front();
  --m_size;
  m_last = next->first;
  if (next->second.empty()) {
    m_byConnection.erase(next);
  }
  return job;
}

void LineQueue::drop(int connection) {
  const auto found = m_byConnection.find(connection);
  if (found != m_byConnection.end()) {
    m_size -= found->second.size();
    m_byConnection.erase(found);
  }
}

}  // namespace orven::session
