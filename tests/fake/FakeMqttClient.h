#pragma once
// An MQTT client and the broker it talks to, in memory on the virtual clock: the broker keeps
// retained messages, hands them to a new subscription, sends the will when the connection
// ends without a disconnect, acknowledges each publish, and can be stopped and started, made
// to refuse the credentials, or frozen (as by SIGSTOP) by the test.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake/FakeEventLoop.h"
#include "platform/MqttClient.h"

namespace orven::fake {

class FakeMqttClient final : public platform::MqttClient {
 public:
  // How long the broker takes to accept a connection, or to refuse it while it is down.
  static constexpr milliseconds kConnectTime{5};

  explicit FakeMqttClient(FakeEventLoop& loop) : m_loop(loop) {}

  void connect(const platform::MqttConnection& connection) override;
  std::optional<int> publish(const platform::MqttMessage& message) override;
  bool subscribe(std::string_view filter) override;
  void disconnect() override;
  bool isConnected() const override { return m_connected; }
  void onConnected(std::function<void()> handler) override { m_onConnected = std::move(handler); }
  void onDisconnected(std::function<void(const platform::MqttDisconnect&)> handler) override {
    m_onDisconnected = std::move(handler);
  }
  void onDelivered(std::function<void(int)> handler) override {
    m_onDelivered = std::move(handler);
  }
  void onMessage(std::function<void(const platform::MqttMessage&)> handler) override {
    m_onMessage = std::move(handler);
  }

  // The broker's side.
  struct Published {
    platform::MqttMessage message;
    milliseconds at{0};
  };
  // Every message the broker took, the will included, in order.
  const std::vector<Published>& published() const { return m_published; }
  // The retained message of `topic`, none when there is none (an empty one clears it).
  std::optional<std::string> retained(const std::string& topic) const;
  const std::map<std::string, std::string>& retainedMessages() const { return m_retained; }
  // Each connect() asked for, in order.
  const std::vector<std::pair<platform::MqttConnection, milliseconds>>& connects() const {
    return m_connects;
  }
  // A message another client publishes, at `at` (now when none given): kept if retained, sent
  // to this client when a subscription matches.
  void publishFromElsewhere(const platform::MqttMessage& message,
                            std::optional<milliseconds> at = std::nullopt);
  // Stops the broker at `at`: a connection is lost (the will is published), connects are
  // refused until start().
  void stopAt(milliseconds at);
  void startAt(milliseconds at);
  bool isUp() const { return m_up; }
  // From `at` on the broker refuses the credentials of every connect.
  void refuseCredentialsAt(milliseconds at);
  // Freezes the broker at `at` until `thaw`: the connection stays open but nothing is answered,
  // so publishes wait in the client. A connection frozen for 1.5 keepalives is lost
  // (KeepaliveTimeout), its waiting publishes dropped; at the thaw the broker takes those still
  // waiting. A connect while frozen is never answered.
  void freeze(milliseconds at, milliseconds thaw);
  // Publishes handed over and not yet acknowledged.
  std::size_t unacknowledged() const { return m_waiting.size(); }

 private:
  void take(const platform::MqttMessage& message);
  bool subscribed(const std::string& topic) const;
  void connectionLost(const platform::MqttDisconnect& why);
  void deliver(const platform::MqttMessage& message, int id);

  FakeEventLoop& m_loop;
  bool m_up = true;
  bool m_refuseCredentials = false;
  bool m_frozen = false;
  int m_nextId = 1;
  std::vector<std::pair<platform::MqttMessage, int>> m_waiting;
  bool m_connected = false;
  bool m_connecting = false;
  platform::MqttConnection m_connection;
  std::vector<std::string> m_filters;
  std::vector<Published> m_published;
  std::map<std::string, std::string> m_retained;
  std::vector<std::pair<platform::MqttConnection, milliseconds>> m_connects;
  std::function<void()> m_onConnected;
  std::function<void(const platform::MqttDisconnect&)> m_onDisconnected;
  std::function<void(int)> m_onDelivered;
  std::function<void(const platform::MqttMessage&)> m_onMessage;
  Lifetime m_lifetime;
};

// Whether `topic` matches the MQTT topic filter `filter` ("+" one level, "#" the rest).
bool topicMatches(std::string_view filter, std::string_view topic);

}  // namespace orven::fake
