/*
 * Runs a libmosquitto client whose network loop has a thread of its own, and lets the test's
 * thread wait for what that loop has seen. The callbacks store connection results, acknowledged
 * ids and messages under one mutex and notify one condition variable; the waiting methods check
 * that state with a predicate and a time limit. Connecting comes first, because it starts the loop
 * that delivers acknowledgements and messages. If the client could not be created, connecting,
 * subscribing and publishing return false.
 */
#include "MqttProbe.h"

#include <mosquitto.h>

#include <algorithm>
#include <mutex>

namespace orven::mqtt::test {

namespace {

constexpr int kKeepAliveSeconds = 60;

void initLibrary() {
  static std::once_flag once;
  // The library must be initialised before its other functions are used; the flag lets several
  // probes in one process share a single initialisation.
  std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

MqttProbe::MqttProbe(ProbeOptions options) : m_options(std::move(options)) {
  initLibrary();
  // A null id asks the library for a random one, which it allows only with a clean session, hence
  // the true. The last argument comes back to the callbacks as `self`.
  m_client =
      mosquitto_new(m_options.clientId.empty() ? nullptr : m_options.clientId.c_str(), true, this);
  if (m_client == nullptr) {
    return;
  }
  mosquitto_connect_callback_set(m_client, onConnect);
  mosquitto_disconnect_callback_set(m_client, onDisconnect);
  mosquitto_subscribe_callback_set(m_client, onSubscribe);
  mosquitto_publish_callback_set(m_client, onPublish);
  mosquitto_message_callback_set(m_client, onMessage);
  // Login and will are part of the CONNECT packet, so they must be set before connect().
  if (!m_options.username.empty()) {
    mosquitto_username_pw_set(m_client, m_options.username.c_str(), m_options.password.c_str());
  }
  if (!m_options.willTopic.empty()) {
    mosquitto_will_set(m_client, m_options.willTopic.c_str(),
                       static_cast<int>(m_options.willPayload.size()), m_options.willPayload.data(),
                       1, m_options.willRetain);
  }
}

MqttProbe::~MqttProbe() {
  if (m_client == nullptr) {
    return;
  }
  // Disconnecting in an orderly way makes the broker drop the will. The loop thread must have
  // ended before the client is destroyed, because its callbacks use both the client and this
  // object.
  mosquitto_disconnect(m_client);
  if (m_loopRunning) {
    mosquitto_loop_stop(m_client, true);
  }
  mosquitto_destroy(m_client);
}

bool MqttProbe::connect(int port, milliseconds timeout) {
  if (m_client == nullptr) {
    return false;
  }
  {
    std::lock_guard lock(m_mutex);
    // Forgets the answer to an earlier attempt, which would otherwise end the wait below at once.
    // The lock is released again before connecting, since onConnect() needs it.
    m_connectResult.reset();
  }
  // The socket is made here, the handshake done by the loop thread.
  if (mosquitto_connect(m_client, "127.0.0.1", port, kKeepAliveSeconds) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  // A second connect() finds the loop thread still there and must not start another.
  if (!m_loopRunning) {
    m_loopRunning = mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
  }
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [this] { return m_connectResult.has_value(); });
  // An empty result does not equal 0, so a time-out gives false just as a refusal does;
  // connectResult() tells them apart, holding nothing or the code.
  return m_connectResult == 0;
}

std::optional<int> MqttProbe::connectResult() const {
  std::lock_guard lock(m_mutex);
  return m_connectResult;
}

bool MqttProbe::connected() const {
  std::lock_guard lock(m_mutex);
  return m_connected;
}

// Returns true at once if the probe is not connected.
bool MqttProbe::waitForDisconnect(milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [this] { return !m_connected; });
}

void MqttProbe::disconnect() {
  if (m_client != nullptr) {
    mosquitto_disconnect(m_client);
  }
}

bool MqttProbe::subscribe(const std::string& filter, int qos, milliseconds timeout) {
  int mid = 0;
  // The lock keeps the acknowledgement from being handled before its id is known here.
  std::unique_lock lock(m_mutex);
  if (m_client == nullptr ||
      mosquitto_subscribe(m_client, &mid, filter.c_str(), qos) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  // waitForAck() locks the same mutex, which is not recursive.
  lock.unlock();
  return waitForAck(mid, timeout);
}

bool MqttProbe::publish(const std::string& topic, const std::string& payload, bool retain, int qos,
                        milliseconds timeout) {
  int mid = 0;
  std::unique_lock lock(m_mutex);
  if (m_client == nullptr ||
      mosquitto_publish(m_client, &mid, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), qos, retain) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  lock.unlock();
  return waitForAck(mid, timeout);
}

// Acknowledged ids stay in the list, so one that arrived before this call is found at once.
// Subscriptions and publications share the list because a client numbers both from one counter.
bool MqttProbe::waitForAck(int mid, milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] {
    return std::find(m_acked.begin(), m_acked.end(), mid) != m_acked.end();
  });
}

// `checked` survives the wake-ups, so each message is tested once. `match` runs with the mutex
// held and must not call the probe's own locking methods. The result is empty after a time-out.
std::optional<MqttMessage> MqttProbe::waitFor(const std::function<bool(const MqttMessage&)>& match,
                                              milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  std::size_t checked = 0;
  std::optional<MqttMessage> found;
  m_changed.wait_for(lock, timeout, [&] {
    for (; checked < m_messages.size(); ++checked) {
      if (match(m_messages[checked])) {
        found = m_messages[checked];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<MqttMessage> MqttProbe::waitForTopic(const std::string& topic, milliseconds timeout) {
  return waitFor([&](const MqttMessage& m) { return m.topic == topic; }, timeout);
}

std::vector<MqttMessage> MqttProbe::messages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

void MqttProbe::clear() {
  std::lock_guard lock(m_mutex);
  m_messages.clear();
}

void MqttProbe::onConnect(mosquitto*, void* self, int rc) {
  auto* probe = static_cast<MqttProbe*>(self);
  std::lock_guard lock(probe->m_mutex);
  probe->m_connectResult = rc;
  probe->m_connected = rc == 0;
  probe->m_changed.notify_all();
}

void MqttProbe::onDisconnect(mosquitto*, void* self, int) {
  auto* probe = static_cast<MqttProbe*>(self);
  std::lock_guard lock(probe->m_mutex);
  probe->m_connected = false;
  probe->m_changed.notify_all();
}

void MqttProbe::onSubscribe(mosquitto*, void* self, int mid, int, const int*) {
  auto* probe = static_cast<MqttProbe*>(self);
  std::lock_guard lock(probe->m_mutex);
  probe->m_acked.push_back(mid);
  probe->m_changed.notify_all();
}

void MqttProbe::onPublish(mosquitto*, void* self, int mid) {
  auto* probe = static_cast<MqttProbe*>(self);
  std::lock_guard lock(probe->m_mutex);
  probe->m_acked.push_back(mid);
  probe->m_changed.notify_all();
}

// The library frees the message after this callback, so topic and payload are copied; the payload
// goes by its length because it may contain zero bytes. The arrival time is taken before locking,
// so waiting for the mutex does not delay it.
void MqttProbe::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* probe = static_cast<MqttProbe*>(self);
  MqttMessage received;
  received.topic = message->topic;
  received.payload.assign(static_cast<const char*>(message->payload),
                          static_cast<std::size_t>(message->payloadlen));
  received.retained = message->retain;
  received.qos = message->qos;
  received.arrived = Clock::now();
  std::lock_guard lock(probe->m_mutex);
  probe->m_messages.push_back(std::move(received));
  probe->m_changed.notify_all();
}

}  // namespace orven::mqtt::test
