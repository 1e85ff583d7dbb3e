#pragma once
// A program under test as a child process: started with its output collected, waited on with
// bounded waits, signalled (SIGKILL for a crash), always ended and reaped by the destructor.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orven::mqtt::test {

using std::chrono::milliseconds;

class ChildProcess {
 public:
  // Starts the program at the path `argv[0]` with the rest as its arguments; standard input
  // is /dev/null, standard output and error are collected. started() says whether it ran.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }

  // Wait until the output holds `text`; false on time-out or when the stream ended without it.
  bool waitForStdout(std::string_view text, milliseconds timeout);
  bool waitForStderr(std::string_view text, milliseconds timeout);
  std::string stdoutText() const;
  std::string stderrText() const;

  // Sends `signal` unless the process has already been reaped; false if it was not sent.
  bool signal(int signal);
  // SIGKILL: the program ends without running any of its own code, as in a crash.
  bool kill() { return signal(SIGKILL); }
  // The wait status (see <sys/wait.h>) once the process has exited, or nullopt after `timeout`.
  std::optional<int> waitForExit(milliseconds timeout);
  // SIGTERM, then waits; SIGKILL if it has not exited within `timeout`. Returns the exit code,
  // or -1 when it did not exit normally (killed, or a signal ended it).
  int stop(milliseconds timeout);

 private:
  enum class Stream { Out, Err };
  bool waitFor(Stream stream, std::string_view text, milliseconds timeout);
  // Collects both streams until they end, then reaps the process.
  void collect(int outFd, int errFd);

  pid_t m_pid = -1;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_stdout;
  std::string m_stderr;
  bool m_stdoutEnded = false;
  bool m_stderrEnded = false;
  std::optional<int> m_status;  // set once reaped
  std::thread m_collector;
};

}  // namespace orven::mqtt::test
