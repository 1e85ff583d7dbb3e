#pragma once
// The one queue in front of the line for a program that serves several users of one meter
// line: the poller of its meters and each connection of the Modbus TCP gateway. One request
// is on the line at a time (the caller runs them one after the other, with the frame silence
// between). The poller goes first when a reading is due: it comes once per interval, so it
// cannot starve anyone, and it keeps its interval within one request. The connections take
// turns, one request each, so a client with many requests queued delays the others by one
// request at most. The queue is bounded in all and per connection; a request it cannot take
// is refused at once (the gateway answers "server device busy").

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace orven::session {

// A request from a connection, as the gateway keeps it until its turn.
struct LineJob {
  int connection = 0;
  std::uint64_t slot = 0;  // where its answer goes among the connection's answers
  std::uint16_t transaction = 0;
  std::uint8_t unit = 0;
  std::uint8_t function = 0;
  std::uint16_t address = 0;
  std::uint16_t value = 0;
};

enum class Turn { Poll, Job, Idle };

class LineQueue {
 public:
  static constexpr std::size_t kCapacity = 64;
  static constexpr std::size_t kPerConnection = 16;

  // False (nothing queued) when the queue or the connection's share is full.
  bool push(const LineJob& job);
  // Whose turn it is, with a reading of the poller due or not.
  Turn turn(bool pollDue) const;
  // The next job by the connections' turns; none when empty.
  std::optional<LineJob> pop();
  // Drops the connection's jobs (it closed).
  void drop(int connection);
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

 private:
  std::map<int, std::deque<LineJob>> m_byConnection;
  std::optional<int> m_last;  // the connection served last
  std::size_t m_size = 0;
};

}  // namespace orven::session
