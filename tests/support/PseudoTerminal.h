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

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

// The peer's side of the serial device contract's harnesses on Linux (SerialDeviceContractTest):
// a pseudo-terminal reached through a link "meter" in a folder of the test's own, as a device is
// through /dev/serial/by-id, made again behind the same link when asked. The peer reads only
// when asked, so it needs no holding.
class PseudoTerminalPeer {
 public:
  using Bytes = PseudoTerminal::Bytes;
  static constexpr std::chrono::milliseconds kIdleFor{300};
  static constexpr double kCpuShare = 0.5;

  PseudoTerminalPeer() {
    std::string name = (std::filesystem::temp_directory_path() / "orven-pty-XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) {
      m_folder = name;
      m_link = m_folder + "/meter";
      renewPeer();
    }
  }
  ~PseudoTerminalPeer() {
    if (!m_folder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_folder, ignored);
    }
  }
  PseudoTerminalPeer(const PseudoTerminalPeer&) = delete;
  PseudoTerminalPeer& operator=(const PseudoTerminalPeer&) = delete;

  std::string skipReason() const { return {}; }
  bool isValid() const { return !m_folder.empty() && m_pty && m_pty->isValid() && m_linked; }
  PseudoTerminal& pty() { return *m_pty; }
  const std::string& folder() const { return m_folder; }
  const std::string& path() const { return m_link; }
  std::string missingPath() const { return m_folder + "/none"; }
  std::vector<std::string> sameDevicePaths() const { return {m_link, m_pty->slavePath()}; }
  std::string secondOpenSkipReason() const { return {}; }
  // This test's process holds the device (the first device and the pseudo-terminal's probe).
  std::string busyReason() const {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return "in use by " + name + " (pid " + std::to_string(::getpid()) + ")";
  }

  bool send(const Bytes& bytes) { return m_pty->send(bytes); }
  Bytes receive(std::size_t count, std::chrono::milliseconds timeout = PseudoTerminal::kWait) {
    return m_pty->receive(count, timeout);
  }
  Bytes receiveThrough(std::uint8_t last) { return m_pty->receiveThrough(last); }
  bool inputWaits() { return m_pty->inputArrives(); }
  bool holdPeer() { return true; }
  void releasePeer() {}
  void dropPeer() { m_pty->closeMaster(); }
  // Another pseudo-terminal behind the same link.
  void renewPeer() {
    m_pty = std::make_unique<PseudoTerminal>();
    std::error_code ignored;
    std::filesystem::remove(m_link, ignored);
    m_linked = m_pty->isValid() && ::symlink(m_pty->slavePath().c_str(), m_link.c_str()) == 0;
  }
  std::optional<std::string> spareDevice() {
    if (!m_spare) {
      m_spare = std::make_unique<PseudoTerminal>();
    }
    if (!m_spare->isValid()) {
      return std::nullopt;
    }
    return m_spare->slavePath();
  }
  double cpuSeconds() const {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }

 private:
  std::string m_folder;
  std::string m_link;
  bool m_linked = false;
  std::unique_ptr<PseudoTerminal> m_pty;
  std::unique_ptr<PseudoTerminal> m_spare;
};

}  // namespace orven::test
