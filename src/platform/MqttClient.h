#pragma once
// Contract of an MQTT client as the bridge uses it: one connection to one broker at a time,
// opened when the core asks (the core decides when to try again), publishes that go out only
// while connected, and what the broker sends as events of the program's event loop
// (platform/EventLoop.h): handled one at a time inside runUntil(), never from inside a call the
// core makes on the client.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace orven::platform {

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
};

struct MqttConnection {
  std::string host;
  int port = 1883;
  std::string clientId;
  std::string username;  // empty: none
  std::string password;  // with a username only; never logged
  std::chrono::seconds keepAlive{30};
  MqttMessage will;  // published by the broker when the connection ends without a disconnect
};

class MqttClient {
 public:
  virtual ~MqttClient() = default;
  // Starts connecting to the broker; the outcome comes as the connected or the disconnected
  // event. Ignored while connecting or connected.
  virtual void connect(const MqttConnection& connection) = 0;
  // Sends `message` at QoS 1. Only while connected: false otherwise, and nothing is kept for
  // later.
  virtual bool publish(const MqttMessage& message) = 0;
  // Subscribes to a topic filter at QoS 1; false when not connected. Subscriptions end with the
  // connection.
  virtual bool subscribe(std::string_view filter) = 0;
  // Ends the connection cleanly after what was published before has gone out (the broker sends
  // no will); raises no event.
  virtual void disconnect() = 0;
  virtual bool isConnected() const = 0;

  // The broker accepted the connection.
  virtual void onConnected(std::function<void()> handler) = 0;
  // A connection attempt failed or the connection was lost; argument: why, for the log.
  virtual void onDisconnected(std::function<void(const std::string& reason)> handler) = 0;
  // A message of a subscription arrived (retained ones as the broker marks them).
  virtual void onMessage(std::function<void(const MqttMessage& message)> handler) = 0;
};

}  // namespace orven::platform
