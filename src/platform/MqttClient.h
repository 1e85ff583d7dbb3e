#pragma once
// Contract of an MQTT client as the bridge uses it: one connection to one broker at a time,
// opened when the core asks (the core decides when to try again), publishes that go out only
// while connected, and what the broker sends as events of the program's event loop
// (platform/EventLoop.h): handled one at a time inside runUntil(), never from inside a call the
// core makes on the client.

#include <chrono>
#include <functional>
#include <optional>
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

// Why a connection attempt failed or a connection ended.
struct MqttDisconnect {
  enum class Cause {
    Other,               // `reason` says what
    CredentialsRefused,  // the broker refused the user name and password, or their absence
    KeepaliveTimeout,    // the broker stopped answering within the keepalive
  };
  Cause cause = Cause::Other;
  std::string reason;  // the client's own words, for the log
};

class MqttClient {
 public:
  virtual ~MqttClient() = default;
  // Starts connecting to the broker; the outcome comes as the connected or the disconnected
  // event. Ignored while connecting or connected. A broker that never answers may leave the
  // attempt under way for good: the core gives up on it with disconnect().
  virtual void connect(const MqttConnection& connection) = 0;
  // Sends `message` at QoS 1 and returns its id, which the delivered event names once the
  // broker has acknowledged it. Only while connected: none otherwise, and nothing is kept for
  // later. What was not acknowledged when a connection ends is dropped, never sent on the next.
  virtual std::optional<int> publish(const MqttMessage& message) = 0;
  // Subscribes to a topic filter at QoS 1; false when not connected. Subscriptions end with the
  // connection.
  virtual bool subscribe(std::string_view filter) = 0;
  // Ends the connection cleanly after what was published before has gone out (the broker sends
  // no will), or abandons an attempt under way; raises no event.
  virtual void disconnect() = 0;
  virtual bool isConnected() const = 0;

  // The broker accepted the connection.
  virtual void onConnected(std::function<void()> handler) = 0;
  // A connection attempt failed or the connection was lost, and why.
  virtual void onDisconnected(std::function<void(const MqttDisconnect& why)> handler) = 0;
  // The broker acknowledged the publish of this id.
  virtual void onDelivered(std::function<void(int id)> handler) = 0;
  // A message of a subscription arrived (retained ones as the broker marks them).
  virtual void onMessage(std::function<void(const MqttMessage& message)> handler) = 0;
};

}  // namespace orven::platform
