#pragma once
// The outgoing TCP connection on BSD sockets, for the command-line tool's poll loop and, through
// a QSocketNotifier, for the Qt window: one socket code on Linux, whichever loop runs it.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/StreamSocket.h"
#include "platform/posix/PollLoop.h"

namespace orven::platform::posix {

// What the socket needs of an event loop.
class SocketEvents {
 public:
  virtual ~SocketEvents() = default;
  // Calls `ready` from the loop whenever `fd` is readable, hung up or in error, until unwatch().
  virtual void watch(int fd, std::function<void()> ready) = 0;
  virtual void unwatch(int fd) = 0;
  // Runs `event` once the loop handles events again, after the running one; drop() drops the
  // events of `owner` not yet run.
  virtual void post(const void* owner, std::function<void()> event) = 0;
  virtual void drop(const void* owner) = 0;
};

// The poll loop of the command-line tool as socket events.
class PollLoopEvents final : public SocketEvents {
 public:
  explicit PollLoopEvents(PollLoop& loop) : m_loop(loop) {}
  void watch(int fd, std::function<void()> ready) override {
    m_loop.watch(fd, [ready = std::move(ready)](short) { ready(); });
  }
  void unwatch(int fd) override { m_loop.unwatch(fd); }
  void post(const void* owner, std::function<void()> event) override {
    m_loop.post(owner, std::move(event));
  }
  void drop(const void* owner) override { m_loop.dropPosted(owner); }

 private:
  PollLoop& m_loop;
};

// Non-blocking underneath; connect(), write() and readFor() wait in poll() on this socket alone,
// so no other event is handled meanwhile. Keepalive: first probe after 10 s idle, then every
// 5 s, dead after 3 unanswered (and unacknowledged data for 20 s): a far side that lost power
// is found within about 25 s.
class PosixSocket final : public StreamSocket {
 public:
  explicit PosixSocket(SocketEvents& events);
  ~PosixSocket() override;
  PosixSocket(const PosixSocket&) = delete;
  PosixSocket& operator=(const PosixSocket&) = delete;

  bool connect(std::string_view host, std::uint16_t port,
               std::chrono::milliseconds timeout) override;
  ConnectFailure lastConnectFailure() const override { return m_lastFailure; }
  void close() override;
  bool isOpen() const override { return m_fd >= 0; }
  bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override;
  std::vector<std::uint8_t> readFor(std::chrono::milliseconds timeout) override;
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override {
    m_onBytesReceived = std::move(handler);
  }
  void onFailed(std::function<void()> handler) override { m_onFailed = std::move(handler); }

 private:
  // Reads what waits into `out`; false when the peer closed or the connection broke.
  bool readWaiting(std::vector<std::uint8_t>& out);
  void readAvailable();
  // Closes after a failure; the failed event follows once the running event is done.
  void failed();

  SocketEvents& m_events;
  int m_fd = -1;
  unsigned m_session = 0;
  ConnectFailure m_lastFailure;
  std::function<void(std::span<const std::uint8_t>)> m_onBytesReceived;
  std::function<void()> m_onFailed;
};

// The cause of a failed connect for `error` (errno).
ConnectFailure connectFailureFor(int error);

}  // namespace orven::platform::posix
