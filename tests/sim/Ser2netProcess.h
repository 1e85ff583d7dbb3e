#pragma once
// The network serial server ser2net as a child process of a test: one connection on a free
// loopback port whose serial side is a device of the test (the virtual meter's terminal). Every
// wait is bounded; the destructor always ends the process.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace orven::sim::test {

class Ser2netProcess {
 public:
  enum class Accepter { Raw, Rfc2217 };

  // Whether this machine has ser2net; a test that needs it skips without.
  static bool available();

  // Writes the configuration (in a folder of its own) and starts ser2net on it; `device` at
  // 9600n81. Without `charDelay`, ser2net sends what it reads at once instead of waiting a few
  // character times for more (its `chardelay: false`).
  Ser2netProcess(const std::string& device, Accepter accepter, bool charDelay = true);
  ~Ser2netProcess();
  Ser2netProcess(const Ser2netProcess&) = delete;
  Ser2netProcess& operator=(const Ser2netProcess&) = delete;

  // 0 when no free port was found.
  std::uint16_t port() const { return m_port; }
  // "socket://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
  std::string url() const;
  // Whether it is running and its port accepts connections.
  bool running() const { return m_pid > 0; }

  // Starts it again on the same port (after stop()); true once the port accepts.
  bool start();
  // SIGTERM, then waits for it to exit (kills it after a few seconds).
  void stop();

 private:
  Accepter m_accepter;
  std::string m_folder;
  std::uint16_t m_port = 0;
  pid_t m_pid = -1;
};

// A free TCP port on 127.0.0.1 (bound and released again); 0 when none could be bound.
std::uint16_t freeLoopbackPort();

}  // namespace orven::sim::test
