/*
 * Turns decoded register rows into MQTT topics and JSON payloads, and decides when a reading is
 * due. Sensor arrays here share the order of meter::kSensors, so one index s links a value, its
 * step and its deadband. A reading passes through sensorValues and sensorSteps into
 * PublishGate::due, and stateJson builds the payload from the same rows. The caller must report
 * each send through PublishGate::published, since due compares with what was recorded there. The
 * parsers return an empty optional and fill in an error text on bad input; nothing here does any
 * network work.
 */
#include "cli/MqttPublishing.h"

#include <algorithm>
#include <cmath>

#include "cli/CommandLine.h"
#include "session/ReadingCsv.h"
#include "text/Conversions.h"

namespace orven::cli {

namespace {

using std::chrono::milliseconds;

// Joins node and address, so "bridge" and 5 give "bridge_5". The config topic and the Home
// Assistant ids both use it, which keeps them in step.
std::string nodeOf(const BridgeTopics& topics, int id) {
  return topics.node + "_" + text::integerToText(id);
}

// Tells a real move from the rounding of two decimal values apart.
bool movedBeyond(double from, double to, double deadband) {
  // The tolerance grows with the values but never falls below 1e-9. With a deadband of 0.01, a
  // change from 12.34 to 12.35 does not count even if binary rounding makes the difference
  // slightly more than 0.01; a change to 12.36 does.
  const double tolerance = 1e-9 * std::max({1.0, std::abs(from), std::abs(to)});
  return std::abs(to - from) > deadband + tolerance;
}

}  // namespace

SensorValues sensorValues(const meter::RegisterRows& rows) {
  SensorValues values;
  for (std::size_t s = 0; s < meter::kSensors.size(); ++s) {
    // The register address serves directly as the index, so rows must hold the row of address n at
    // position n.
    values[s] = rows[static_cast<std::size_t>(meter::kSensors[s].reg)].value;
  }
  return values;
}

std::array<double, meter::kSensors.size()> sensorSteps(const meter::RegisterRows& rows) {
  std::array<double, meter::kSensors.size()> steps{};
  const std::uint16_t scaling = rows[0x0002].raw;
  for (std::size_t s = 0; s < meter::kSensors.size(); ++s) {
    // Two decimals give 10^-2 = 0.01. The scaling comes from the same reading, so the step follows
    // a change of scale.
    steps[s] = std::pow(10.0, -meter::decimalsOf(meter::kSensors[s].reg, scaling));
  }
  return steps;
}

std::optional<std::map<std::string, double>> parseDeadbands(std::string_view text,
                                                            std::string& error) {
  std::map<std::string, double> deadbands;
  for (const std::string& item : text::split(text, ",")) {
    const std::size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const bool known = std::any_of(meter::kSensors.begin(), meter::kSensors.end(),
                                   [&](const meter::Sensor& s) { return s.object == name; });
    // Without "=", name is the whole item and eq is npos, so this must return before eq + 1 is
    // used below.
    if (eq == std::string::npos || !known) {
      std::string names;
      for (const meter::Sensor& sensor : meter::kSensors) {
        names += (names.empty() ? "" : ", ") + std::string(sensor.object);
      }
      error = "\"" + item + "\": expected NAME=VALUE, NAME one of " + names;
      return std::nullopt;
    }
    const std::string value = item.substr(eq + 1);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    // Comparing end with the end of the text rejects trailing characters, as in "0.5V". The
    // negated comparison also catches NaN, which a plain number < 0 would let through.
    if (value.empty() || end != value.c_str() + value.size() || !(number >= 0) ||
        !std::isfinite(number)) {
      error = "\"" + item + "\": the deadband must be a number of at least 0";
      return std::nullopt;
    }
    // A name given twice keeps its last value.
    deadbands[name] = number;
  }
  return deadbands;
}

std::string BridgeTopics::status() const {
  return prefix + "/" + node + "/status";
}

std::string BridgeTopics::state(int id) const {
  return prefix + "/" + node + "/" + text::integerToText(id) + "/state";
}

std::string BridgeTopics::availability(int id) const {
  return prefix + "/" + node + "/" + text::integerToText(id) + "/availability";
}

std::string BridgeTopics::availabilityFilter() const {
  return prefix + "/" + node + "/+/availability";
}

std::string BridgeTopics::config(int id, const meter::Sensor& sensor) const {
  return discovery + "/sensor/" + nodeOf(*this, id) + "/" + std::string(sensor.object) + "/config";
}

std::string BridgeTopics::homeAssistantStatus() const {
  return discovery + "/status";
}

std::optional<int> BridgeTopics::meterOfAvailability(std::string_view topic) const {
  const std::string head = prefix + "/" + node + "/";
  constexpr std::string_view kTail = "/availability";
  // The size check keeps head and tail from sharing a slash. With head "p/n/", the topic
  // "p/n/availability" passes both other tests but has 16 characters against 4 + 13, so the
  // subtraction below would wrap around.
  if (!topic.starts_with(head) || !topic.ends_with(kTail) ||
      topic.size() <= head.size() + kTail.size()) {
    return std::nullopt;
  }
  const std::string_view number =
      topic.substr(head.size(), topic.size() - head.size() - kTail.size());
  if (number.size() > 3 || number.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto id = parseNumber(number);
  // 1 to 247 are the addresses Modbus gives to single devices; 0 is broadcast.
  if (!id || *id < 1 || *id > 247) {
    return std::nullopt;
  }
  return static_cast<int>(*id);
}

nlohmann::ordered_json stateJson(const platform::LocalTime& time, int id,
                                 const meter::RegisterRows& rows) {
  nlohmann::ordered_json state;
  state["time"] = session::isoTime(time);
  state["address"] = id;
  const SensorValues values = sensorValues(rows);
  nlohmann::ordered_json units;
  for (std::size_t s = 0; s < meter::kSensors.size(); ++s) {
    const std::string object(meter::kSensors[s].object);
    // A missing value is written as null rather than left out, so the key that the discovery
    // value_template reads is present in each state.
    state[object] = values[s] ? nlohmann::ordered_json(*values[s]) : nlohmann::ordered_json();
    units[object] = meter::kSensors[s].homeAssistantUnit;
  }
  state["units"] = std::move(units);
  nlohmann::ordered_json registers;
  for (const meter::RegisterRow& row : rows) {
    registers[meter::addressText(row.address)] = row.info;
  }
  state["registers"] = std::move(registers);
  return state;
}

std::vector<platform::MqttMessage> discoveryMessages(const BridgeTopics& topics, int id,
                                                     std::chrono::seconds expireAfter) {
  const std::string node = nodeOf(topics, id);
  nlohmann::ordered_json device;
  // Every config of one meter carries the same identifiers, which is how Home Assistant groups the
  // sensors under one device.
  device["identifiers"] = nlohmann::ordered_json::array({"orven_m42_" + node});
  device["name"] = "ORVEN M42 at address " + text::integerToText(id);
  device["manufacturer"] = "ORVEN";
  device["model"] = "M42 (Modbus address " + text::integerToText(id) + ")";
  std::vector<platform::MqttMessage> messages;
  for (const meter::Sensor& sensor : meter::kSensors) {
    nlohmann::ordered_json config;
    config["name"] = sensor.name;
    config["unique_id"] = "orven_m42_" + node + "_" + std::string(sensor.object);
    // The entity id users have had since the first version (which set it through object_id,
    // ignored by Home Assistant since 2026.4), so that their dashboards keep working.
    config["default_entity_id"] = "sensor." + node + "_" + std::string(sensor.object);
    config["state_topic"] = topics.state(id);
    config["value_template"] = "{{ value_json." + std::string(sensor.object) + " }}";
    if (!sensor.deviceClass.empty()) {
      config["device_class"] = sensor.deviceClass;
    }
    config["state_class"] = sensor.stateClass;
    config["unit_of_measurement"] = sensor.homeAssistantUnit;
    config["availability"] = nlohmann::ordered_json::array(
        {{{"topic", topics.status()}}, {{"topic", topics.availability(id)}}});
    // With "all", a sensor counts as available only while both the bridge's status topic and the
    // meter's own topic say so.
    config["availability_mode"] = "all";
    config["expire_after"] = expireAfter.count();
    config["device"] = device;
    messages.push_back({topics.config(id, sensor), config.dump(), true});
  }
  return messages;
}

// An empty retained payload makes a broker drop the message it kept for that topic. The config
// topics must match those of discoveryMessages, or old sensors would stay behind.
std::vector<platform::MqttMessage> removalMessages(const BridgeTopics& topics, int id) {
  std::vector<platform::MqttMessage> messages;
  for (const meter::Sensor& sensor : meter::kSensors) {
    messages.push_back({topics.config(id, sensor), "", true});
  }
  messages.push_back({topics.state(id), "", true});
  messages.push_back({topics.availability(id), "", true});
  return messages;
}

PublishGate::PublishGate(const std::map<std::string, double>& deadbands, milliseconds heartbeat)
    : m_heartbeat(heartbeat) {
  for (std::size_t s = 0; s < meter::kSensors.size(); ++s) {
    if (const auto found = deadbands.find(std::string(meter::kSensors[s].object));
        found != deadbands.end()) {
      // Sensors not named in the map stay empty here, which makes due fall back to the step of the
      // reading. An explicit 0 is kept as a deadband of 0.
      m_deadbands[s] = found->second;
    }
  }
}

bool PublishGate::due(const SensorValues& values,
                      const std::array<double, meter::kSensors.size()>& steps,
                      milliseconds now) const {
  // Until published has been called once, every reading is due. Both times must come from the same
  // clock.
  if (!m_last || now - m_lastAt >= m_heartbeat) {
    return true;
  }
  for (std::size_t s = 0; s < meter::kSensors.size(); ++s) {
    const std::optional<double>& last = (*m_last)[s];
    // Past this check both values are present or both absent, so testing last alone makes it valid
    // to dereference values[s].
    if (last.has_value() != values[s].has_value()) {
      return true;
    }
    // The comparison is with the last published value, not the last reading, so slow drift adds
    // up. With a deadband of 0.05 and 12.30 published, 12.33 is held back and 12.36 is sent.
    if (last && movedBeyond(*last, *values[s], m_deadbands[s].value_or(steps[s]))) {
      return true;
    }
  }
  return false;
}

void PublishGate::published(const SensorValues& values, milliseconds now) {
  m_last = values;
  m_lastAt = now;
}

milliseconds ReconnectBackoff::next() {
  const milliseconds wait = m_next;
  // Successive calls return 1, 2, 4, 8, 16 and then 30 s, as 32 is capped.
  m_next = std::min(m_next * 2, kLongest);
  return wait;
}

std::optional<BrokerAddress> parseBroker(std::string_view url, std::string& error) {
  constexpr std::string_view kScheme = "mqtt://";
  // The error is set up front so that each early return can leave it as it is; success clears it
  // at the end.
  error = "expected mqtt://HOST[:PORT], got \"" + std::string(url) + "\"";
  if (!url.starts_with(kScheme)) {
    return std::nullopt;
  }
  url.remove_prefix(kScheme.size());
  if (!url.empty() && url.back() == '/') {
    url.remove_suffix(1);
  }
  BrokerAddress address;
  const std::size_t colon = url.rfind(':');
  // A bracketed IPv6 address keeps its colons: [::1]:1883.
  const bool bracketed = url.starts_with('[');
  const std::size_t close = url.find(']');
  // In "[::1]:1883" the last colon is at 5, after the bracket at 4, so a port follows. In "[::1]"
  // the last colon is at 2 and belongs to the address.
  if (colon != std::string_view::npos &&
      (!bracketed || (close != std::string_view::npos && colon > close))) {
    const std::optional<long long> port = parseNumber(url.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535 || url.substr(colon + 1).starts_with("0x")) {
      return std::nullopt;
    }
    address.port = static_cast<int>(*port);
    url = url.substr(0, colon);
  }
  if (bracketed) {
    if (!url.ends_with(']')) {
      return std::nullopt;
    }
    url = url.substr(1, url.size() - 2);
  }
  // Refusing "@" and "/" means that a user name or a path in the URL is an error rather than part
  // of the host.
  if (url.empty() || url.find_first_of("/@?# ") != std::string_view::npos) {
    return std::nullopt;
  }
  address.host = url;
  error.clear();
  return address;
}

std::string topicPrefixError(std::string_view prefix) {
  if (prefix.empty()) {
    return "the prefix is empty";
  }
  if (prefix.find_first_of("+#") != std::string_view::npos) {
    return "\"" + std::string(prefix) + "\" holds a wildcard (+ or #), which no topic may hold";
  }
  if (prefix.find('\0') != std::string_view::npos) {
    return "the prefix holds a NUL character";
  }
  if (prefix.starts_with('/') || prefix.ends_with('/') ||
      prefix.find("//") != std::string_view::npos) {
    return "\"" + std::string(prefix) + "\" has an empty level (a leading, trailing or double /)";
  }
  if (prefix.starts_with('$')) {
    return "\"" + std::string(prefix) + "\" starts with $, which brokers keep for their own topics";
  }
  return {};
}

// Works byte by byte, so a letter stored as two UTF-8 bytes becomes two underscores. Different
// names can give the same id: "a b" and "a.b" both become "a_b".
std::string nodeIdFrom(std::string_view name) {
  std::string id;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    id += plain ? c : '_';
  }
  return id.empty() ? "orven_m42" : id;
}

}  // namespace orven::cli
