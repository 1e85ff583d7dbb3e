#pragma once
// The test's own MQTT client (libmosquitto, its network loop on a thread of its own): connects,
// subscribes, publishes and collects every message it receives, with bounded waits on each.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

struct mosquitto;
struct mosquitto_message;

namespace orven::mqtt::test {

using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine; on localhost each step takes well under a millisecond.
inline constexpr milliseconds kProbeTimeout{5000};

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retained = false;  // sent from the broker's store, not live
  int qos = 0;
  Clock::time_point arrived;
};

struct ProbeOptions {
  std::string clientId{};  // empty: the library makes one up
  std::string username{};  // empty: anonymous
  std::string password{};
  // A last will, sent by the broker when the probe vanishes without disconnecting.
  std::string willTopic{};  // empty: none
  std::string willPayload{};
  bool willRetain = false;
};

class MqttProbe {
 public:
  explicit MqttProbe(ProbeOptions options = {});
  ~MqttProbe();
  MqttProbe(const MqttProbe&) = delete;
  MqttProbe& operator=(const MqttProbe&) = delete;

  // Connects to 127.0.0.1:`port` and waits for the broker's answer. True when accepted; the
  // broker's refusal code (e.g. 5, not authorised) is left in connectResult().
  bool connect(int port, milliseconds timeout = kProbeTimeout);
  std::optional<int> connectResult() const;
  // True while connected; waitForDisconnect() until the broker has gone (or the time-out).
  bool connected() const;
  bool waitForDisconnect(milliseconds timeout = kProbeTimeout);
  void disconnect();

  // Subscribes and waits for the broker's acknowledgement; retained messages on the filter
  // arrive right after it.
  bool subscribe(const std::string& filter, int qos = 1, milliseconds timeout = kProbeTimeout);
  // Publishes; with QoS 1 or 2, waits until the broker has acknowledged it.
  bool publish(const std::string& topic, const std::string& payload, bool retain = false,
               int qos = 1, milliseconds timeout = kProbeTimeout);

  // The first message received so far, or until `timeout`, that `match` accepts.
  std::optional<MqttMessage> waitFor(const std::function<bool(const MqttMessage&)>& match,
                                     milliseconds timeout = kProbeTimeout);
  // The first one on `topic`.
  std::optional<MqttMessage> waitForTopic(const std::string& topic,
                                          milliseconds timeout = kProbeTimeout);
  // Every message received so far, in order of arrival.
  std::vector<MqttMessage> messages() const;
  // Forgets the messages received so far: the next waits see only later ones.
  void clear();

 private:
  static void onConnect(mosquitto*, void* self, int rc);
  static void onDisconnect(mosquitto*, void* self, int rc);
  static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
  static void onPublish(mosquitto*, void* self, int mid);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
  bool waitForAck(int mid, milliseconds timeout);

  ProbeOptions m_options;
  mosquitto* m_client = nullptr;
  bool m_loopRunning = false;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<int> m_connectResult;
  bool m_connected = false;
  std::vector<int> m_acked;  // message ids of acknowledged subscriptions and publications
  std::vector<MqttMessage> m_messages;
};

}  // namespace orven::mqtt::test
