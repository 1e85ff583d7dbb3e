#pragma once
// A pseudo-terminal for the tests of the Linux serial devices: the master side plays the meter,
// the slave side is the device under test; a second descriptor of the slave, never read, shows
// how much input waits there. Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orven::test {

class PseudoTerminal {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // How long the peer waits for bytes, and for input to reach the slave.
  static constexpr std::chrono::milliseconds kWait{10'000};

  PseudoTerminal() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
      return;
    }
    m_slavePath = ::ptsname(m_master);
    termios raw{};
    ::tcgetattr(m_master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_master, TCSANOW, &raw);
    m_probe = ::open(m_slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    closeMaster();
    if (m_probe >= 0) {
      ::close(m_probe);
    }
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool isValid() const { return m_master >= 0 && m_probe >= 0; }
  int master() const { return m_master; }
  const std::string& slavePath() const { return m_slavePath; }

  // The meter sends.
  bool send(const Bytes& bytes) {
    return ::write(m_master, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  }
  // What the meter received, waiting up to `timeout` for each chunk until `count` bytes came.
  Bytes receive(std::size_t count, std::chrono::milliseconds timeout = kWait) {
    Bytes got;
    pollfd fd{m_master, POLLIN, 0};
    while (got.size() < count && ::poll(&fd, 1, int(timeout.count())) == 1) {
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) {
        break;
      }
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  // What the meter received up to and including `last`.
  Bytes receiveThrough(std::uint8_t last) {
    Bytes got;
    while (got.empty() || got.back() != last) {
      const Bytes next = receive(1);
      if (next.empty()) {
        break;
      }
      got.push_back(next.front());
    }
    return got;
  }
  // Bytes waiting in the slave's input queue, not yet read by the device.
  int waitingInput() const {
    int count = -1;
    ::ioctl(m_probe, FIONREAD, &count);
    return count;
  }
  // Blocks until input waits at the slave side (without handling any event).
  bool inputArrives() const {
    pollfd fd{m_probe, POLLIN, 0};
    return ::poll(&fd, 1, int(kWait.count())) == 1;
  }
  void closeMaster() {
    if (m_master >= 0) {
      ::close(m_master);
      m_master = -1;
    }
  }

 private:
  int m_master = -1;
  int m_probe = -1;
  std::string m_slavePath;
};

}  // namespace orven::test
