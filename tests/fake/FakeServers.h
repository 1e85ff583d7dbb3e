#pragma once
// The servers of `serve` in memory: a TCP server whose clients the test plays (accept,
// receive, vanish; what was sent to each, and a hook on each send), and a metrics endpoint
// that keeps the text it was last given.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/MetricsServer.h"
#include "platform/TcpServer.h"

namespace orven::fake {

class FakeTcpServer final : public platform::TcpServer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  bool listen(const std::string&, int, std::string&) override { return true; }
  int port() const override { return 502; }
  void onAccepted(std::function<void(int)> handler) override { m_accepted = std::move(handler); }
  void onReceived(std::function<void(int, std::span<const std::uint8_t>)> handler) override {
    m_received = std::move(handler);
  }
  void onClosed(std::function<void(int)> handler) override { m_closed = std::move(handler); }
  void send(int connection, std::span<const std::uint8_t> bytes) override {
    Bytes& to = sent[connection];
    to.insert(to.end(), bytes.begin(), bytes.end());
    if (onSend) {
      onSend(connection, Bytes(bytes.begin(), bytes.end()));
    }
  }
  void close(int connection) override { closed.insert(connection); }

  void accept(int connection) { m_accepted(connection); }
  void receive(int connection, const Bytes& bytes) { m_received(connection, bytes); }
  void vanish(int connection) { m_closed(connection); }

  std::map<int, Bytes> sent;
  std::set<int> closed;
  // Called with each send, inside it (inside the core's call): a test that answers from here
  // schedules its client's next move on the loop.
  std::function<void(int, const Bytes&)> onSend;

 private:
  std::function<void(int)> m_accepted;
  std::function<void(int, std::span<const std::uint8_t>)> m_received;
  std::function<void(int)> m_closed;
};

class FakeMetricsServer final : public platform::MetricsServer {
 public:
  bool listen(const std::string&, int, std::string&) override { return true; }
  int port() const override { return 9101; }
  void publish(std::string text) override { last = std::move(text); }
  void stop() override {}

  std::string last;
};

}  // namespace orven::fake
