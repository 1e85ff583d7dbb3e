/*
 * Plays both an MQTT client and its broker, with flags for up, frozen and refusing credentials
 * that decide how each request ends. Results reach the client's handlers from loop events rather
 * than from inside the requesting call, so each event looks at the state again when it runs.
 * Messages the broker accepts from this client pass through take(), which records them and updates
 * the retained store; those still unacknowledged stay in m_waiting. Timed changes such as a stop
 * or a freeze are loop events as well.
 */
#include "fake/FakeMqttClient.h"

#include <algorithm>

namespace orven::fake {

// Compares one level per pass and cuts it off both strings. "a/+" against "a/b/c": "a" equals "a",
// then "+" accepts "b", but the filter has ended while the topic has not, so there is no match.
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
      // At least one side is on its last level here; they are equal only when both are.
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
  m_loop.schedule(m_loop.now() + kConnectTime, m_lifetime.guard([this] {
    // While frozen, m_connecting stays set, so further connect() calls are ignored until
    // disconnect() clears it.
    if (!m_connecting || m_frozen) {
      return;  // abandoned, or never answered
    }
    // Cleared before the handlers run, so a handler told of a refusal can call connect() again at
    // once.
    m_connecting = false;
    if (!m_up || m_refuseCredentials) {
      if (m_onDisconnected) {
        m_onDisconnected(
            m_up ? platform::MqttDisconnect{platform::MqttDisconnect::Cause::CredentialsRefused,
                                            "not authorised"}
                 : platform::MqttDisconnect{platform::MqttDisconnect::Cause::Other,
                                            "connection refused"});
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

std::optional<int> FakeMqttClient::publish(const platform::MqttMessage& message) {
  if (!m_connected) {
    return std::nullopt;
  }
  const int id = m_nextId++;
  // Listed before delivery because the acknowledgement looks the id up here; while the broker is
  // frozen the entry simply stays for the thaw to deliver.
  m_waiting.emplace_back(message, id);
  if (!m_frozen) {
    deliver(message, id);
  }
  return id;
}

void FakeMqttClient::deliver(const platform::MqttMessage& message, int id) {
  take(message);
  // The acknowledgement comes as an event after the call.
  m_loop.schedule(m_loop.now(), m_lifetime.guard([this, id] {
    // Searched again by id, since a disconnect or a lost connection may have emptied m_waiting
    // after the event was queued.
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [&](const auto& waiting) { return waiting.second == id; });
    if (!m_connected || found == m_waiting.end()) {
      return;
    }
    m_waiting.erase(found);
    if (m_onDelivered) {
      m_onDelivered(id);
    }
  }));
}

bool FakeMqttClient::subscribe(std::string_view filter) {
  if (!m_connected) {
    return false;
  }
  m_filters.emplace_back(filter);
  // The retained messages that match come as events after the call.
  for (const auto& [topic, payload] : m_retained) {
    if (topicMatches(filter, topic)) {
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

// An orderly end: unlike connectionLost(), it neither publishes the will nor calls the disconnect
// handler.
void FakeMqttClient::disconnect() {
  m_connected = false;
  m_connecting = false;
  m_filters.clear();
  m_waiting.clear();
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
    // A message arrives once even if several filters match, because subscribed() only asks whether
    // one does.
    if (m_connected && subscribed(message.topic) && m_onMessage) {
      m_onMessage({message.topic, message.payload, false});
    }
  }));
}

// The state is cleared and the will taken before the handler is told, so the handler already sees
// a closed connection and may connect again.
void FakeMqttClient::connectionLost(const platform::MqttDisconnect& why) {
  m_connected = false;
  m_filters.clear();
  m_waiting.clear();
  take(m_connection.will);
  if (m_onDisconnected) {
    m_onDisconnected(why);
  }
}

void FakeMqttClient::stopAt(milliseconds at) {
  m_loop.schedule(at, m_lifetime.guard([this] {
    if (m_connected) {
      connectionLost({platform::MqttDisconnect::Cause::Other, "connection lost"});
    }
    // A connect() made by the disconnect handler is judged kConnectTime later, so it still finds
    // the broker down unless startAt() has taken effect by then.
    m_up = false;
  }));
}

void FakeMqttClient::refuseCredentialsAt(milliseconds at) {
  m_loop.schedule(at, m_lifetime.guard([this] { m_refuseCredentials = true; }));
}

void FakeMqttClient::freeze(milliseconds at, milliseconds thaw) {
  m_loop.schedule(at, m_lifetime.guard([this, at] {
    m_frozen = true;
    // The keepalive is read when the freeze begins, not when freeze() is called. A keepalive of 10
    // seconds puts the loss 15 seconds after `at`; a thaw before that clears m_frozen and the
    // connection survives.
    const milliseconds lostAt = at + m_connection.keepAlive * 3 / 2;
    m_loop.schedule(lostAt, m_lifetime.guard([this] {
      if (m_frozen && m_connected) {
        connectionLost({platform::MqttDisconnect::Cause::KeepaliveTimeout, "keepalive"});
      }
    }));
  }));
  m_loop.schedule(thaw, m_lifetime.guard([this] {
    m_frozen = false;
    // Delivered in the order they were published; each entry leaves m_waiting only when its
    // acknowledgement event runs.
    for (const auto& [message, id] : std::vector(m_waiting)) {
      deliver(message, id);
    }
  }));
}

void FakeMqttClient::startAt(milliseconds at) {
  m_loop.schedule(at, m_lifetime.guard([this] { m_up = true; }));
}

}  // namespace orven::fake
