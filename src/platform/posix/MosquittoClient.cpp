/*
 * Keeps one broker connection at a time on a network thread and brings its events back to the main
 * thread. connect() leaves its parameters under m_mutex and notifies m_wake; network() takes them,
 * makes a fresh libmosquitto client and turns its loop until an error code ends it. The callbacks
 * called from that loop hand an Event to post(), which queues it and writes a byte to a pipe; the
 * PollLoop then calls drain(), which runs the handlers. m_connected and m_connecting are touched
 * by the main thread alone and decide which queued events still count.
 */
#include "platform/posix/MosquittoClient.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orven::platform::posix {

namespace {

// libmosquitto, loaded when the first connection is asked for: it brings OpenSSL along, and
// the tool's other subcommands should not pay for loading them at every start.
struct Library {
  // decltype takes each signature from mosquitto.h without using the function itself, so the
  // program needs no link to the library.
  decltype(&mosquitto_lib_init) lib_init = nullptr;
  decltype(&mosquitto_new) create = nullptr;
  decltype(&mosquitto_destroy) destroy = nullptr;
  decltype(&mosquitto_threaded_set) threaded_set = nullptr;
  decltype(&mosquitto_int_option) int_option = nullptr;
  decltype(&mosquitto_connect_callback_set) connect_callback_set = nullptr;
  decltype(&mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
  decltype(&mosquitto_message_callback_set) message_callback_set = nullptr;
  decltype(&mosquitto_publish_callback_set) publish_callback_set = nullptr;
  decltype(&mosquitto_will_clear) will_clear = nullptr;
  decltype(&mosquitto_will_set) will_set = nullptr;
  decltype(&mosquitto_username_pw_set) username_pw_set = nullptr;
  decltype(&mosquitto_connect) connect = nullptr;
  decltype(&mosquitto_loop) loop = nullptr;
  decltype(&mosquitto_disconnect) disconnect = nullptr;
  decltype(&mosquitto_publish) publish = nullptr;
  decltype(&mosquitto_subscribe) subscribe = nullptr;
  decltype(&mosquitto_strerror) strerror = nullptr;
  decltype(&mosquitto_connack_string) connack_string = nullptr;
  std::string error;  // why it could not be loaded; empty when loaded
};

// Keeps the first missing name only: if both mosquitto_loop and mosquitto_publish are absent, the
// error names mosquitto_loop, which is looked up first.
template <typename Function>
bool resolve(void* handle, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (function == nullptr && error.empty()) {
    error = std::string("libmosquitto has no ") + name;
  }
  return function != nullptr;
}

// The static is filled once, even if two threads ask together, and a failure is kept like a
// success: later connects get the same error without another try. The handle is never closed,
// since the pointers stay in use.
const Library& library() {
  static const Library loaded = [] {
    Library lib;
    // RTLD_NOW makes a missing dependency show here, as an error text, and not at some later call.
    void* handle = ::dlopen("libmosquitto.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      lib.error = ::dlerror();
      return lib;
    }
    std::string& e = lib.error;
    resolve(handle, "mosquitto_lib_init", lib.lib_init, e);
    resolve(handle, "mosquitto_new", lib.create, e);
    resolve(handle, "mosquitto_destroy", lib.destroy, e);
    resolve(handle, "mosquitto_threaded_set", lib.threaded_set, e);
    resolve(handle, "mosquitto_int_option", lib.int_option, e);
    resolve(handle, "mosquitto_connect_callback_set", lib.connect_callback_set, e);
    resolve(handle, "mosquitto_disconnect_callback_set", lib.disconnect_callback_set, e);
    resolve(handle, "mosquitto_message_callback_set", lib.message_callback_set, e);
    resolve(handle, "mosquitto_publish_callback_set", lib.publish_callback_set, e);
    resolve(handle, "mosquitto_will_clear", lib.will_clear, e);
    resolve(handle, "mosquitto_will_set", lib.will_set, e);
    resolve(handle, "mosquitto_username_pw_set", lib.username_pw_set, e);
    resolve(handle, "mosquitto_connect", lib.connect, e);
    resolve(handle, "mosquitto_loop", lib.loop, e);
    resolve(handle, "mosquitto_disconnect", lib.disconnect, e);
    resolve(handle, "mosquitto_publish", lib.publish, e);
    resolve(handle, "mosquitto_subscribe", lib.subscribe, e);
    resolve(handle, "mosquitto_strerror", lib.strerror, e);
    resolve(handle, "mosquitto_connack_string", lib.connack_string, e);
    // lib_init has to come before any other libmosquitto call, and it may itself be null unless
    // every lookup succeeded.
    if (e.empty()) {
      lib.lib_init();
    }
    return lib;
  }();
  return loaded;
}

// For MOSQ_ERR_ERRNO the cause is in errno, so this must be called on the failing thread before
// another call changes it. It needs a loaded library.
std::string errorText(int rc) {
  if (rc == MOSQ_ERR_ERRNO) {
    return std::strerror(errno);
  }
  return library().strerror(rc);
}

// Why the connection ended, from libmosquitto's error code.
MqttDisconnect endOf(int rc) {
  if (rc == MOSQ_ERR_KEEPALIVE) {
    // libmosquitto's own text for it is "Unknown error." in some versions.
    return {MqttDisconnect::Cause::KeepaliveTimeout, "keepalive"};
  }
  return {MqttDisconnect::Cause::Other,
          rc == MOSQ_ERR_CONN_LOST ? "the connection was lost" : errorText(rc)};
}

// CONNACK return codes of MQTT 3.1.1 for a refused user name or password, or a client the
// broker does not let in without them.
constexpr int kConnackBadCredentials = 4;
constexpr int kConnackNotAuthorised = 5;

// At least once: the broker acknowledges each publish, which is what lets publishCallback report a
// delivery, and a message may arrive twice.
constexpr int kQos = 1;
// How long the network thread waits in one turn of mosquitto_loop: a publish from the main
// thread wakes it at once, so this only bounds how soon it sees a request to stop.
constexpr int kLoopTimeoutMs = 1000;

}  // namespace

MosquittoClient::MosquittoClient(PollLoop& loop) : m_loop(loop) {}

// A joinable thread marks the client as started. On false, an empty library().error means that the
// pipe failed, not the loading.
bool MosquittoClient::start() {
  if (m_thread.joinable()) {
    return true;
  }
  if (!library().error.empty()) {
    return false;
  }
  int fds[2];
  // Both ends must be non-blocking: drain() reads until nothing is left, and post() must not hang
  // on a full pipe.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  // Set before the thread starts, because post() reads m_wakeWrite without the lock.
  m_wakeRead = fds[0];
  m_wakeWrite = fds[1];
  m_loop.watch(m_wakeRead, [this](short) { drain(); });
  m_thread = std::thread([this] { network(); });
  return true;
}

MosquittoClient::~MosquittoClient() {
  // The failure event that connect() posts captures `this`, so it must not outlive the client.
  m_loop.dropPosted(this);
  if (!m_thread.joinable()) {
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    // Set under the lock, so the network thread cannot test its condition, miss the change and
    // then sleep through the notification.
    m_stop = true;
    if (m_mosq != nullptr) {
      library().disconnect(m_mosq);
    }
  }
  m_wake.notify_all();
  m_thread.join();
  // Only after the join is the client free of other users: network() runs its loop on m_mosq
  // without holding the lock.
  if (m_mosq != nullptr) {
    library().destroy(m_mosq);
  }
  if (m_wakeRead >= 0) {
    m_loop.unwatch(m_wakeRead);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
  }
}

// The outcome comes as an event, never from the call itself. While a connection is up or under way
// a further call is ignored, even with other parameters.
void MosquittoClient::connect(const MqttConnection& connection) {
  if (m_connected || m_connecting) {
    return;
  }
  // This failure cannot go through post() and drain(): there may be no pipe, and drain() drops a
  // Disconnected event while m_connecting is false.
  if (!start()) {
    // Raised as an event, as any failed attempt is.
    m_loop.post(this, [this] {
      if (m_onDisconnected) {
        m_onDisconnected({MqttDisconnect::Cause::Other, library().error.empty()
                                                            ? "cannot start the MQTT client"
                                                            : library().error});
      }
    });
    return;
  }
  m_connecting = true;
  {
    std::lock_guard lock(m_mutex);
    m_connection = connection;
    m_connectAsked = true;
    // A request left over from a disconnect() that gave up waiting would make the end of this
    // connection go unreported.
    m_disconnectAsked = false;
  }
  m_wake.notify_all();
}

// Needs no lock: network() replaces m_mosq only after a new connect(), which does nothing while
// m_connected is set. The id returned is the one onDelivered gets later.
std::optional<int> MosquittoClient::publish(const MqttMessage& message) {
  if (!m_connected) {
    return std::nullopt;
  }
  int id = 0;
  const int rc = library().publish(m_mosq, &id, message.topic.c_str(),
                                   static_cast<int>(message.payload.size()), message.payload.data(),
                                   kQos, message.retain);
  return rc == MOSQ_ERR_SUCCESS ? std::optional<int>(id) : std::nullopt;
}

// True means that libmosquitto took the request, not that the broker granted it; no callback
// listens for that answer. The copy gives the filter the terminating zero a string_view may lack.
bool MosquittoClient::subscribe(std::string_view filter) {
  if (!m_connected) {
    return false;
  }
  return library().subscribe(m_mosq, nullptr, std::string(filter).c_str(), kQos) ==
         MOSQ_ERR_SUCCESS;
}

void MosquittoClient::disconnect() {
  if (!m_connected && !m_connecting) {
    return;
  }
  // Cleared first, so that drain() drops whatever is still queued from this connection and no
  // onDisconnected follows.
  m_connected = false;
  m_connecting = false;
  {
    std::lock_guard lock(m_mutex);
    m_disconnectAsked = true;
    // Queued after what was published before, so that goes out first.
    library().disconnect(m_mosq);
  }
  m_wake.notify_all();
  // The network thread sends what is queued before it lets the connection go.
  std::unique_lock lock(m_mutex);
  // network() clears the flag once its loop has ended. Its turns wait at most 1000 ms, so two
  // seconds leave room for one idle turn; after that the caller goes on regardless.
  m_wake.wait_for(lock, std::chrono::seconds(2), [this] { return !m_disconnectAsked; });
}

// Each pass is one connection attempt. Nothing reconnects by itself: after an end the thread
// sleeps until connect() asks again.
void MosquittoClient::network() {
  for (;;) {
    MqttConnection connection;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop || m_connectAsked; });
      if (m_stop) {
        return;
      }
      m_connectAsked = false;
      // Copied so that the connect below, which can block, needs neither the lock nor the shared
      // strings.
      connection = m_connection;
      // A new client for each connection: libmosquitto would send the publishes the last one
      // left unacknowledged again, a backlog of stale states after an outage.
      if (m_mosq != nullptr) {
        library().destroy(m_mosq);
      }
      // `true` asks for a clean session: the broker keeps no subscriptions, so they must be made
      // again after every connect. `this` comes back as `self` in the callbacks.
      m_mosq = library().create(connection.clientId.c_str(), true, this);
      if (m_mosq == nullptr) {
        // post() takes the same mutex, which is not recursive; holding it here would deadlock.
        lock.unlock();
        post({Event::Kind::Disconnected, {MqttDisconnect::Cause::Other, "out of memory"}, {}});
        continue;
      }
      // Tells libmosquitto that other threads call it while this one runs the loop, as publish()
      // and subscribe() do.
      library().threaded_set(m_mosq, true);
      library().int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
      library().connect_callback_set(m_mosq, connectCallback);
      library().disconnect_callback_set(m_mosq, disconnectCallback);
      library().message_callback_set(m_mosq, messageCallback);
      library().publish_callback_set(m_mosq, publishCallback);
      // The will and the credentials travel in the CONNECT packet, so they must be set before
      // connect.
      library().will_clear(m_mosq);
      if (!connection.will.topic.empty()) {
        library().will_set(m_mosq, connection.will.topic.c_str(),
                           static_cast<int>(connection.will.payload.size()),
                           connection.will.payload.data(), kQos, connection.will.retain);
      }
      library().username_pw_set(
          m_mosq, connection.username.empty() ? nullptr : connection.username.c_str(),
          connection.username.empty() ? nullptr : connection.password.c_str());
    }
    m_endReported = false;
    // Success means only that the request is on its way; the broker's answer reaches
    // connectCallback from within the loop.
    int rc = library().connect(m_mosq, connection.host.c_str(), connection.port,
                               static_cast<int>(connection.keepAlive.count()));
    if (rc != MOSQ_ERR_SUCCESS) {
      post({Event::Kind::Disconnected, {MqttDisconnect::Cause::Other, errorText(rc)}, {}});
      continue;
    }
    // The connection runs until it fails, the broker refuses it (the connect callback then
    // disconnects) or the main thread ends it.
    do {
      // An idle turn that times out also returns MOSQ_ERR_SUCCESS, so a quiet connection goes on.
      // The lock is taken only afterwards, as the callbacks run inside this call and post() needs
      // it.
      rc = library().loop(m_mosq, kLoopTimeoutMs, 1);
      std::lock_guard lock(m_mutex);
      if (m_stop) {
        return;
      }
    } while (rc == MOSQ_ERR_SUCCESS);
    std::unique_lock lock(m_mutex);
    // An end that was asked for answers the waiting disconnect(); any other is reported here
    // unless a callback already did.
    if (m_disconnectAsked) {
      m_disconnectAsked = false;
      m_wake.notify_all();
    } else if (!m_endReported) {
      lock.unlock();
      post({Event::Kind::Disconnected, endOf(rc), {}});
    }
  }
}

void MosquittoClient::connectCallback(mosquitto* mosq, void* self, int rc) {
  auto* client = static_cast<MosquittoClient*>(self);
  if (rc == 0) {
    client->post({Event::Kind::Connected, {}, {}});
    return;
  }
  // Set before the disconnect below, so neither disconnectCallback nor network() adds a second
  // event that would hide the broker's reason.
  client->m_endReported = true;
  // For example, code 5 gives CredentialsRefused, while code 3 gives Other with libmosquitto's
  // text.
  const bool credentials = rc == kConnackBadCredentials || rc == kConnackNotAuthorised;
  client->post(
      {Event::Kind::Disconnected,
       {credentials ? MqttDisconnect::Cause::CredentialsRefused : MqttDisconnect::Cause::Other,
        library().connack_string(rc)},
       {}});
  library().disconnect(mosq);
}

void MosquittoClient::disconnectCallback(mosquitto*, void* self, int rc) {
  auto* client = static_cast<MosquittoClient*>(self);
  // rc 0: the disconnect the main thread asked for, which raises no event.
  if (rc != 0 && !client->m_endReported) {
    client->m_endReported = true;
    client->post({Event::Kind::Disconnected, endOf(rc), {}});
  }
}

void MosquittoClient::publishCallback(mosquitto*, void* self, int id) {
  auto* client = static_cast<MosquittoClient*>(self);
  Event event;
  event.kind = Event::Kind::Delivered;
  event.id = id;
  client->post(std::move(event));
}

void MosquittoClient::messageCallback(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<MosquittoClient*>(self);
  // libmosquitto frees the message after the callback, so the event needs its own copy. The length
  // is taken from payloadlen because a payload may hold zero bytes.
  MqttMessage copy;
  copy.topic = message->topic;
  copy.payload.assign(static_cast<const char*>(message->payload),
                      static_cast<std::size_t>(message->payloadlen));
  copy.retain = message->retain;
  client->post({Event::Kind::Message, {}, std::move(copy)});
}

// The event is queued before the byte is written, so a woken drain() finds it. Callers must not
// hold m_mutex.
void MosquittoClient::post(Event event) {
  {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
  }
  const char byte = 1;
  // A full pipe already wakes the loop.
  [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
}

void MosquittoClient::drain() {
  char bytes[64];
  // The pipe is emptied before the queue. The other way round, the byte of an event queued in
  // between could be swallowed and the event left waiting. Three events may leave three bytes, yet
  // one call raises them all.
  while (::read(m_wakeRead, bytes, sizeof bytes) > 0) {
  }
  // One event at a time; a handler may call back into the client.
  for (;;) {
    Event event;
    {
      std::lock_guard lock(m_mutex);
      if (m_events.empty()) {
        return;
      }
      // Taken out under the lock but handled without it, since a handler may call disconnect(),
      // which locks m_mutex.
      event = std::move(m_events.front());
      m_events.pop_front();
    }
    switch (event.kind) {
      case Event::Kind::Connected:
        if (!m_connecting) {
          break;  // disconnected meanwhile
        }
        // The state changes before the handler runs, so onConnected can publish or subscribe at
        // once, just as onDisconnected can call connect() again.
        m_connecting = false;
        m_connected = true;
        if (m_onConnected) {
          m_onConnected();
        }
        break;
      case Event::Kind::Disconnected:
        if (!m_connected && !m_connecting) {
          break;  // ended by disconnect()
        }
        m_connected = false;
        m_connecting = false;
        if (m_onDisconnected) {
          m_onDisconnected(event.end);
        }
        break;
      case Event::Kind::Message:
        if (m_connected && m_onMessage) {
          m_onMessage(event.message);
        }
        break;
      case Event::Kind::Delivered:
        if (m_connected && m_onDelivered) {
          m_onDelivered(event.id);
        }
        break;
    }
  }
}

}  // namespace orven::platform::posix
