#pragma once
// A real Mosquitto broker for one test: /usr/sbin/mosquitto on a free localhost port, with a
// generated configuration in a temporary folder of its own, so tests can run in parallel.
// Every wait is bounded; the destructor kills the broker and removes the folder.

#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"

namespace orven::mqtt::test {

// Long enough for a loaded machine; a broker starts and answers within milliseconds.
inline constexpr milliseconds kBrokerTimeout{5000};

struct BrokerOptions {
  // When set, clients must log in with these (a password file is generated); otherwise any
  // client may connect anonymously.
  std::string username{};
  std::string password{};
};

class MosquittoBroker {
 public:
  // Starts the broker and waits until it accepts connections; see running().
  explicit MosquittoBroker(BrokerOptions options = {});
  ~MosquittoBroker();
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  // True while the broker started last accepts connections (it may still have died since).
  bool running() const { return m_process != nullptr; }
  int port() const { return m_port; }
  // "mqtt://127.0.0.1:PORT", as the bridge takes it.
  std::string url() const;
  const std::filesystem::path& folder() const { return m_folder; }

  // Starts it again, on the same port, after stop() or kill(); waits until it accepts
  // connections. True on success; false also when it is already running.
  bool start();
  // SIGTERM, as a service manager stops it: clients are disconnected, wills are not sent for
  // them. True when it exited cleanly within the time-out (it is killed otherwise).
  bool stop();
  // SIGKILL: the broker vanishes without a word, as in a crash or a power cut.
  void kill();
  // SIGSTOP and SIGCONT: the broker freezes, its connections open but unanswered (the kernel
  // still takes new ones into the listen backlog), and goes on where it was.
  bool pause();
  bool resume();

  // The broker's log so far (connections, disconnections, errors), for failure messages, and a
  // bounded wait for a piece of it (e.g. "New client connected from ... as ID").
  std::string log() const;
  bool waitForLog(std::string_view text, milliseconds timeout = kBrokerTimeout);

 private:
  bool writeConfig();
  // Starts the program once on m_port; true when it reports that it runs.
  bool launch();

  BrokerOptions m_options;
  std::filesystem::path m_folder;
  int m_port = 0;
  std::unique_ptr<ChildProcess> m_process;
  std::string m_earlierLog;  // of the runs before the current one
};

}  // namespace orven::mqtt::test
