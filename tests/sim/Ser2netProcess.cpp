/*
 * Starts ser2net on a loopback port, waits until it accepts connections, and ends it again. The
 * constructor picks the port, writes the configuration into a folder named after it, and calls
 * start(), which spawns the program and polls the port. m_pid ties the methods together: above
 * zero there is a child to be stopped and reaped, and -1 means there is none. Port and folder
 * outlive stop(), so start() can bring the server back at the same url().
 */
#include "Ser2netProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace orven::sim::test {

namespace {

using Clock = std::chrono::steady_clock;

// Probes with a real connection, closed at once, so the server sees a short-lived client each time
// this succeeds.
bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

// Port 0 in the bind lets the kernel choose a free port, and getsockname() tells which one it
// took.
std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return 0;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool Ser2netProcess::available() {
  return std::string(ORVEN_SER2NET_PATH).size() > 0 && ::access(ORVEN_SER2NET_PATH, X_OK) == 0;
}

Ser2netProcess::Ser2netProcess(const std::string& device, Accepter accepter, bool charDelay)
    : m_accepter(accepter) {
  // The port comes first because the folder name and the configuration both contain it. Process id
  // and port together keep the folders of parallel tests apart.
  m_port = freeLoopbackPort();
  m_folder = (std::filesystem::temp_directory_path() /
              ("orven-ser2net-" + std::to_string(::getpid()) + "-" + std::to_string(m_port)))
                 .string();
  std::filesystem::create_directories(m_folder);
  std::ofstream config(m_folder + "/ser2net.yaml");
  config << "connection: &meter\n"
         << "  accepter: " << (accepter == Accepter::Raw ? "tcp" : "telnet(rfc2217),tcp")
         << ",127.0.0.1," << m_port << "\n"
         << "  connector: serialdev," << device << ",9600n81,local\n"
         << "  options:\n"
         << "    kickolduser: true\n";
  if (!charDelay) {
    config << "    chardelay: false\n";
  }
  // Closing flushes the file, so the child started next reads the whole configuration.
  config.close();
  // The result is not passed on; a caller learns from running() whether the start worked.
  start();
}

Ser2netProcess::~Ser2netProcess() {
  // The child goes before its folder, which holds its configuration and pid file. The error_code
  // overload keeps a failed removal from throwing out of the destructor.
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

std::string Ser2netProcess::url() const {
  return std::string(m_accepter == Accepter::Raw ? "socket" : "rfc2217") +
         "://127.0.0.1:" + std::to_string(m_port);
}

bool Ser2netProcess::start() {
  if (m_pid > 0 || m_port == 0 || !available()) {
    return m_pid > 0;
  }
  const std::string config = m_folder + "/ser2net.yaml";
  const std::string pidFile = m_folder + "/ser2net.pid";
  std::vector<std::string> args{ORVEN_SER2NET_PATH, "-n", "-u", "-c", config, "-P", pidFile};
  std::vector<char*> argv;
  // argv points into the strings of `args`, so `args` must stay unchanged until the spawn is done.
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its log (mdns complaints and the like) is not the test's business.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned =
      posix_spawn(&m_pid, ORVEN_SER2NET_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // After a failed spawn the pid has no defined value, so it is reset before stop() or running()
    // can look at it.
    m_pid = -1;
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (accepts(m_port)) {
      return true;
    }
    int status = 0;
    // A child that exits early, for instance over its configuration, is reaped here, which ends
    // the wait without using up the ten seconds.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop();
  return false;
}

void Ser2netProcess::stop() {
  if (m_pid <= 0) {
    return;
  }
  ::kill(m_pid, SIGTERM);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  // With WNOHANG, 0 means the child still runs; its pid, or -1 on an error, ends the loop.
  while (::waitpid(m_pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_pid = -1;
}

}  // namespace orven::sim::test
