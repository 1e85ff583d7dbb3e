#pragma once
// What `orven-m42-cli mqtt` publishes and when: the sensors each meter becomes in Home
// Assistant, the topics and payloads of states, availability and discovery, when a state is
// worth sending (deadband and heartbeat), and how long to wait before trying the broker again.
// Pure values; the subcommand (Mqtt.cpp) drives them.

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "meter/Decoder.h"
#include "meter/Sensors.h"
#include "platform/MqttClient.h"
#include "platform/WallClock.h"

namespace orven::cli {

// The values of one reading, by meter::kSensors; absent where the register had no value.
using SensorValues = std::array<std::optional<double>, meter::kSensors.size()>;
SensorValues sensorValues(const meter::RegisterRows& rows);
// One step of each value's last decimal in this reading (0.01 for 12.34 V).
std::array<double, meter::kSensors.size()> sensorSteps(const meter::RegisterRows& rows);

// "voltage=0.05,temperature=0.5": a deadband per sensor object. None, with `error` set, for a
// name that is no sensor or a value that is not a number of at least 0.
std::optional<std::map<std::string, double>> parseDeadbands(std::string_view text,
                                                            std::string& error);

// Where one bridge publishes: PREFIX/NODE/... and DISCOVERY/sensor/NODE_ID/OBJECT/config.
struct BridgeTopics {
  std::string prefix;     // --topic-prefix
  std::string node;       // --node-id
  std::string discovery;  // --discovery-prefix

  std::string status() const;  // the bridge's own online/offline, set by its will
  std::string state(int id) const;
  std::string availability(int id) const;
  std::string availabilityFilter() const;  // every meter's availability topic of this node
  std::string config(int id, const meter::Sensor& sensor) const;
  std::string homeAssistantStatus() const;
  // The meter address of an availability topic of this node; none for any other topic.
  std::optional<int> meterOfAvailability(std::string_view topic) const;
};

inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kOffline = "offline";

// The state of meter `id`: each sensor's value (null without one), their units, the time, and
// the Info text of every register under "registers", keyed "0x0000".."0x0029".
nlohmann::ordered_json stateJson(const platform::LocalTime& time, int id,
                                 const meter::RegisterRows& rows);

// The retained discovery config of each sensor of meter `id`; each state expires after
// `expireAfter` without an update.
std::vector<platform::MqttMessage> discoveryMessages(const BridgeTopics& topics, int id,
                                                     std::chrono::seconds expireAfter);
// Empty retained messages that take meter `id` off the broker: its configs (Home Assistant then
// removes its sensors), its state and its availability.
std::vector<platform::MqttMessage> removalMessages(const BridgeTopics& topics, int id);

// Whether a reading is worth publishing: when any value moved by more than its deadband from
// the one last published (also when a value comes or goes), or when the heartbeat has passed
// since the last publish. A sensor without a deadband of its own takes one step of its last
// decimal in the reading.
class PublishGate {
 public:
  PublishGate(const std::map<std::string, double>& deadbands, std::chrono::milliseconds heartbeat);
  bool due(const SensorValues& values, const std::array<double, meter::kSensors.size()>& steps,
           std::chrono::milliseconds now) const;
  void published(const SensorValues& values, std::chrono::milliseconds now);

 private:
  std::array<std::optional<double>, meter::kSensors.size()> m_deadbands;
  std::chrono::milliseconds m_heartbeat;
  std::optional<SensorValues> m_last;
  std::chrono::milliseconds m_lastAt{0};
};

// The waits before trying the broker again: 1 s, doubling to at most 30 s; reset once connected.
// A refusal that asking again soon cannot change (the credentials) waits the longest at once.
class ReconnectBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kLongest{30'000};
  std::chrono::milliseconds next();
  std::chrono::milliseconds longest() {
    m_next = kLongest;
    return kLongest;
  }
  void reset() { m_next = kFirst; }

 private:
  std::chrono::milliseconds m_next = kFirst;
};

// How long a connect may wait for the broker's answer before it is given up.
inline constexpr std::chrono::milliseconds kBrokerAnswerTimeout{10'000};

// A broker address "mqtt://HOST[:PORT]" (the port defaults to 1883); none, with `error` set,
// for anything else.
struct BrokerAddress {
  std::string host;
  int port = 1883;
};
std::optional<BrokerAddress> parseBroker(std::string_view url, std::string& error);

// Why `prefix` cannot begin a topic this bridge publishes and subscribes to: empty, an empty
// level ("a//b", a leading or trailing "/"), a wildcard ("+", "#"), a NUL, or a leading "$"
// (kept for the broker's own topics). Empty when it can.
std::string topicPrefixError(std::string_view prefix);

// A node id Home Assistant takes: letters, digits, "_" and "-"; anything else becomes "_".
std::string nodeIdFrom(std::string_view name);

}  // namespace orven::cli
