#pragma once
// The Modbus TCP gateway: clients on TCP, the meters of the line behind it, one request on the
// line at a time through the LineQueue the poller shares. It answers what the meter's rules
// decide without the line: function 03 for any range inside 0x0000..0x0029 (else exception
// 02), function 06 through the write operation (a value above the register's write limit gets
// exception 03 and nothing is sent; register 0 moves the meter and the gateway follows it),
// any other function exception 01, a unit id that is not one of the meters exception 0B, a
// full queue exception 06. On the line: a meter that does not answer within its time-out and
// retries gets exception 0B, a reply that fails its check is never passed on. Each
// connection's answers go out in the order its requests came, with their transaction ids; a
// malformed header closes that connection only, once the requests before it are answered; at most
// kMaxConnections at once (one more is closed as soon as it is accepted), and one idle for
// kIdleTimeout is closed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/TcpServer.h"
#include "protocol/Mbap.h"
#include "protocol/ReadAllReply.h"
#include "session/LineQueue.h"
#include "session/MeterClient.h"

namespace orven::session {

struct GatewayCounts {
  // Answered requests by function code and exception code (0: a normal answer).
  std::map<std::pair<int, int>, long> requests;
  long refusedConnections = 0;
  long malformed = 0;
};

class Gateway {
 public:
  static constexpr std::size_t kMaxConnections = 16;
  static constexpr std::chrono::milliseconds kIdleTimeout{60'000};

  struct Options {
    std::vector<int> ids;  // the meters' addresses
    // Function 03 answered from the last reading when it is younger than this.
    std::optional<std::chrono::milliseconds> maxAge;
  };

  // Register 0 moved a meter from `from` to `to`.
  struct AddressMove {
    int from;
    int to;
  };

  Gateway(platform::TcpServer& server, const platform::Clock& clock, Options options);
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  LineQueue& queue() { return m_queue; }
  // Runs the next queued request on the line and answers it.
  std::optional<AddressMove> runNext(MeterClient& client, platform::SettingsStore& settings);
  // The line is down: every queued request is answered exception 0B at once.
  void failQueued();
  // A reading of the meter at `address` the poller took at `now`, for --max-age.
  void polled(int address, const protocol::ReadAllReply& reply, std::chrono::milliseconds now);
  // Closes the connections idle since kIdleTimeout; the time the next one falls idle.
  std::optional<std::chrono::milliseconds> closeIdle(std::chrono::milliseconds now);

  std::size_t connections() const { return m_connections.size(); }
  const GatewayCounts& counts() const { return m_counts; }
  // Called each time an answer has been counted, before it is sent: what shows the counts is
  // brought up to date first, so that a client that got its answer never sees it uncounted.
  void onCounted(std::function<void()> handler) { m_counted = std::move(handler); }

 private:
  struct Connection {
    protocol::MbapFramer framer;
    std::chrono::milliseconds lastActivity{0};
    std::uint64_t nextSlot = 0;
    std::uint64_t nextToSend = 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> answers;  // done, waiting for earlier ones
    // A malformed header came: closed once the requests before it are answered.
    bool closing = false;
  };
  struct Cached {
    protocol::ReadAllReply reply;
    std::chrono::milliseconds at;
  };

  void accepted(int connection);
  void received(int connection, std::span<const std::uint8_t> bytes);
  void forget(int connection);
  void handle(int connection, Connection& state, const protocol::MbapFrame& frame);
  bool isMeter(int unit) const;
  // Answers the job with `pdu`, counting it; a connection gone since takes nothing.
  void answer(const LineJob& job, std::span<const std::uint8_t> pdu);
  void answerException(const LineJob& job, std::uint8_t code);
  std::vector<std::uint8_t> readAnswer(const LineJob& job, const protocol::ReadAllReply& reply);
  std::optional<AddressMove> write(const LineJob& job, MeterClient& client,
                                   platform::SettingsStore& settings);

  platform::TcpServer& m_server;
  const platform::Clock& m_clock;
  Options m_options;
  LineQueue m_queue;
  std::map<int, std::unique_ptr<Connection>> m_connections;
  std::map<int, Cached> m_cache;
  GatewayCounts m_counts;
  std::function<void()> m_counted;
};

}  // namespace orven::session
