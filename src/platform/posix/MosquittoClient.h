#pragma once
// The MQTT client of the command-line tool on Linux, on libmosquitto, which is loaded at the
// first connect (the other subcommands start without it and OpenSSL). The network runs on a
// thread of its own (mosquitto_loop), which only passes what happened to the program's
// PollLoop through a pipe: the connected, disconnected and message events are raised there,
// on the main thread, one at a time. A publish is written from the main thread at once, so a
// state leaves as soon as its reply is decoded.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/MqttClient.h"
#include "platform/posix/PollLoop.h"

struct mosquitto;
struct mosquitto_message;

namespace orven::platform::posix {

class MosquittoClient final : public MqttClient {
 public:
  explicit MosquittoClient(PollLoop& loop);
  ~MosquittoClient() override;
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  void connect(const MqttConnection& connection) override;
  std::optional<int> publish(const MqttMessage& message) override;
  bool subscribe(std::string_view filter) override;
  void disconnect() override;
  bool isConnected() const override { return m_connected; }
  void onConnected(std::function<void()> handler) override { m_onConnected = std::move(handler); }
  void onDisconnected(std::function<void(const MqttDisconnect&)> handler) override {
    m_onDisconnected = std::move(handler);
  }
  void onDelivered(std::function<void(int)> handler) override {
    m_onDelivered = std::move(handler);
  }
  void onMessage(std::function<void(const MqttMessage&)> handler) override {
    m_onMessage = std::move(handler);
  }

 private:
  struct Event {
    enum class Kind { Connected, Disconnected, Message, Delivered } kind = Kind::Connected;
    MqttDisconnect end;
    MqttMessage message;
    int id = 0;  // of a Delivered publish
  };

  // Loads libmosquitto and starts the network thread, once; false when it cannot.
  bool start();
  // The network thread: connects when asked, then runs the connection until it ends.
  void network();
  // From the network thread: queues `event` for the main thread and wakes its loop.
  void post(Event event);
  // On the main thread: raises the queued events.
  void drain();

  static void connectCallback(mosquitto* mosq, void* self, int rc);
  static void disconnectCallback(mosquitto* mosq, void* self, int rc);
  static void messageCallback(mosquitto* mosq, void* self, const mosquitto_message* message);
  static void publishCallback(mosquitto* mosq, void* self, int id);

  PollLoop& m_loop;
  mosquitto* m_mosq = nullptr;
  int m_wakeRead = -1;
  int m_wakeWrite = -1;

  // Shared with the network thread, under m_mutex.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_connectAsked = false;
  bool m_disconnectAsked = false;
  MqttConnection m_connection;
  std::deque<Event> m_events;
  // Of the network thread alone: the end of this connection was told already.
  bool m_endReported = false;

  // The main thread's view.
  bool m_connected = false;
  bool m_connecting = false;
  std::function<void()> m_onConnected;
  std::function<void(const MqttDisconnect&)> m_onDisconnected;
  std::function<void(int)> m_onDelivered;
  std::function<void(const MqttMessage&)> m_onMessage;

  std::thread m_thread;
};

}  // namespace orven::platform::posix
