#include "MosquittoBroker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace orven::mqtt::test {

namespace {

constexpr const char* kBroker = "/usr/sbin/mosquitto";
constexpr const char* kPasswordTool = "/usr/bin/mosquitto_passwd";
// A port taken between choosing it and the broker binding it: choose another, a few times.
constexpr int kPortAttempts = 5;

// A port the kernel has just handed out for 127.0.0.1 and that nobody listens on now.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return 0;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::filesystem::path makeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orven-mqtt-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern;
}

std::string currentUser() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

}  // namespace

MosquittoBroker::MosquittoBroker(BrokerOptions options)
    : m_options(std::move(options)), m_folder(makeFolder()) {
  if (m_folder.empty()) {
    return;
  }
  for (int attempt = 0; attempt < kPortAttempts && !m_process; ++attempt) {
    m_port = freePort();
    if (m_port != 0 && writeConfig()) {
      launch();
    }
  }
}

MosquittoBroker::~MosquittoBroker() {
  kill();
  if (!m_folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
}

std::string MosquittoBroker::url() const {
  return "mqtt://127.0.0.1:" + std::to_string(m_port);
}

bool MosquittoBroker::writeConfig() {
  const std::filesystem::path passwords = m_folder / "passwords";
  if (!m_options.username.empty() && !std::filesystem::exists(passwords)) {
    ChildProcess tool(
        {kPasswordTool, "-b", "-c", passwords.string(), m_options.username, m_options.password});
    const std::optional<int> status = tool.waitForExit(kBrokerTimeout);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
      m_earlierLog += "mosquitto_passwd failed: " + tool.stderrText();
      return false;
    }
  }
  std::ofstream config(m_folder / "mosquitto.conf");
  config << "listener " << m_port << " 127.0.0.1\n"
         << "allow_anonymous " << (m_options.username.empty() ? "true" : "false") << '\n';
  if (!m_options.username.empty()) {
    config << "password_file " << passwords.string() << '\n';
  }
  // Nothing kept between runs: a restarted broker knows only what clients send it again.
  config << "persistence false\n"
         << "log_dest stderr\n"
         << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
         << "connection_messages true\n";
  // Started as root the broker would switch to the user "mosquitto", who may not read the
  // folder; it stays the user the test runs as.
  const std::string user = currentUser();
  if (!user.empty()) {
    config << "user " << user << '\n';
  }
  config.close();
  return static_cast<bool>(config);
}

bool MosquittoBroker::launch() {
  auto process = std::make_unique<ChildProcess>(
      std::vector<std::string>{kBroker, "-c", (m_folder / "mosquitto.conf").string()});
  // The broker says so once its listener is open; a broker that cannot bind exits instead.
  if (!process->started() || !process->waitForStderr(" running", kBrokerTimeout)) {
    process->stop(kBrokerTimeout);
    m_earlierLog += process->stderrText();
    return false;
  }
  m_process = std::move(process);
  return true;
}

bool MosquittoBroker::start() {
  return !m_process && m_port != 0 && launch();
}

bool MosquittoBroker::stop() {
  if (!m_process) {
    return false;
  }
  const int code = m_process->stop(kBrokerTimeout);
  m_earlierLog += m_process->stderrText();
  m_process.reset();
  return code == 0;
}

void MosquittoBroker::kill() {
  if (!m_process) {
    return;
  }
  m_process->kill();
  m_process->waitForExit(kBrokerTimeout);
  m_earlierLog += m_process->stderrText();
  m_process.reset();
}

bool MosquittoBroker::pause() {
  return m_process && m_process->signal(SIGSTOP);
}

bool MosquittoBroker::resume() {
  return m_process && m_process->signal(SIGCONT);
}

std::string MosquittoBroker::log() const {
  return m_earlierLog + (m_process ? m_process->stderrText() : "");
}

bool MosquittoBroker::waitForLog(std::string_view text, milliseconds timeout) {
  return m_process && m_process->waitForStderr(text, timeout);
}

}  // namespace orven::mqtt::test
