#pragma once
// orven-m42-cli as a child process of a test: its output collected, every wait bounded, the
// process always ended.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace orven::test {

class CliProcess {
 public:
  // Starts the tool with `args` and its settings in `configFolder` (XDG_CONFIG_HOME).
  CliProcess(const std::vector<std::string>& args, const std::string& configFolder);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Collects output until the process exits (its exit code) or `timeout` passes (-1; the
  // process is killed then).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Collects output until standard output holds `lines` line breaks; false on time-out or exit.
  bool waitForLines(std::size_t lines,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool waitForStderr(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // SIGINT, as Ctrl+C.
  void interrupt();

  const std::string& out() const { return m_out; }
  const std::string& err() const { return m_err; }

 private:
  // Reads what has come until `deadline`; false once both pipes have ended.
  bool collect(std::chrono::steady_clock::time_point deadline);

  pid_t m_pid = -1;
  int m_outFd = -1;
  int m_errFd = -1;
  int m_status = -1;
  std::string m_out;
  std::string m_err;
};

}  // namespace orven::test
