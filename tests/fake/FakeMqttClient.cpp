/*
 * Plays both ends of an MQTT session on the event loop: calls change the state at once or schedule
 * a guarded event, and the handlers run from those events. A session starts when the event
 * scheduled by connect() finds the broker up; until then publish() and subscribe() return false.
 * Filters end with the session, while retained messages outlive it and also a broker stop.
 */
#include "fake/FakeMqttClient.h"

#include <algorithm>

namespace orven::fake {

// Compares one level per round: with "a/+" and "a/b/c" the first two levels match, but then the
// filter has ended and the topic has not, so the result is false.
bool topicMatches(std::string_view filter, std::string_view topic) {
  for (;;) {
    const std::size_t f = filter.find('/');
    const std::size_t t = topic.find('/');
    const std::string_view level = filter.substr(0, f);
    if (level == "#") {
      return true;
    }
    if (level != "+" && level != topic.substr(0, t)) {
      return false;
    }
    if (f == std::string_view::npos || t == std::string_view::npos) {
      return f == t;
    }
    filter.remove_prefix(f + 1);
    topic.remove_prefix(t + 1);
  }
}

void FakeMqttClient::connect(const platform::MqttConnection& connection) {
  if (m_connected || m_connecting) {
    return;
  }
  m_connecting = true;
  m_connection = connection;
  m_connects.emplace_back(connection, m_loop.now());
  // m_up is read when the event runs, so a broker stopped 3 ms after the call still refuses.
  // m_connecting is cleared before the handlers run, so that they may call connect() again.
  m_loop.schedule(m_loop.now() + kConnectTime, m_lifetime.guard([this] {
    m_connecting = false;
    if (!m_up) {
      if (m_onDisconnected) {
        m_onDisconnected("connection refused");
      }
      return;
    }
    m_connected = true;
    if (m_onConnected) {
      m_onConnected();
    }
  }));
}

void FakeMqttClient::take(const platform::MqttMessage& message) {
  m_published.push_back({message, m_loop.now()});
  if (message.retain) {
    if (message.payload.empty()) {
      m_retained.erase(message.topic);
    } else {
      m_retained[message.topic] = message.payload;
    }
  }
}

bool FakeMqttClient::subscribed(const std::string& topic) const {
  return std::any_of(m_filters.begin(), m_filters.end(),
                     [&](const std::string& filter) { return topicMatches(filter, topic); });
}

bool FakeMqttClient::publish(const platform::MqttMessage& message) {
  if (!m_connected) {
    return false;
  }
  take(message);
  return true;
}

bool FakeMqttClient::subscribe(std::string_view filter) {
  if (!m_connected) {
    return false;
  }
  m_filters.emplace_back(filter);
  // The retained messages that match come as events after the call.
  for (const auto& [topic, payload] : m_retained) {
    if (topicMatches(filter, topic)) {
      // The message is copied now, so a later change of m_retained does not alter it. The
      // connection is checked again because it may end before the event runs.
      m_loop.schedule(
          m_loop.now(),
          m_lifetime.guard([this, message = platform::MqttMessage{topic, payload, true}] {
            if (m_connected && m_onMessage) {
              m_onMessage(message);
            }
          }));
    }
  }
  return true;
}

void FakeMqttClient::disconnect() {
  m_connected = false;
  m_filters.clear();
}

std::optional<std::string> FakeMqttClient::retained(const std::string& topic) const {
  const auto found = m_retained.find(topic);
  return found == m_retained.end() ? std::nullopt : std::optional<std::string>(found->second);
}

void FakeMqttClient::publishFromElsewhere(const platform::MqttMessage& message,
                                          std::optional<milliseconds> at) {
  m_loop.schedule(at.value_or(m_loop.now()), m_lifetime.guard([this, message] {
    if (!m_up) {
      return;
    }
    if (message.retain) {
      if (message.payload.empty()) {
        m_retained.erase(message.topic);
      } else {
        m_retained[message.topic] = message.payload;
      }
    }
    // A live message arrives with retain false, unlike the replay in subscribe(), and only once
    // even if several filters match.
    if (m_connected && subscribed(message.topic) && m_onMessage) {
      m_onMessage({message.topic, message.payload, false});
    }
  }));
}

// The state is cleared first, so the handler sees a closed connection. The will goes through
// take(), so it is recorded and, if flagged, retained.
void FakeMqttClient::connectionLost(const std::string& reason) {
  m_connected = false;
  m_filters.clear();
  take(m_connection.will);
  if (m_onDisconnected) {
    m_onDisconnected(reason);
  }
}

void FakeMqttClient::stopAt(milliseconds at) {
  m_loop.schedule(at, m_lifetime.guard([this] {
    if (m_connected) {
      connectionLost("connection lost");
    }
    m_up = false;
  }));
}

void FakeMqttClient::startAt(milliseconds at) {
  m_loop.schedule(at, m_lifetime.guard([this] { m_up = true; }));
}

}  // namespace orven::fake
