/*
 * Runs a command-line program as a forked child and gathers its standard output and standard error
 * through two pipes. The waiting methods share one step, collect(), which polls both pipes at
 * once, so the child cannot block on a full pipe while the caller watches the other. A negative
 * m_status means the child has not been reaped, and signals are sent only in that state.
 */
#include "CliProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>

namespace orven::test {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const std::string& configFolder) {
  int out[2];
  int err[2];
  // Close-on-exec drops the original pipe ends at execv; the dup2 copies lack the flag and stay
  // open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  m_pid = ::fork();
  if (m_pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
    std::vector<char*> argv;
    std::string program = ORVEN_CLI_PATH;
    argv.push_back(program.data());
    // execv takes mutable pointers, so they point into copies that must not be resized afterwards.
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  m_outFd = out[0];
  m_errFd = err[0];
}

CliProcess::~CliProcess() {
  if (m_pid > 0 && m_status < 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  for (int fd : {m_outFd, m_errFd}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

bool CliProcess::collect(Clock::time_point deadline) {
  pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
  if (m_outFd < 0 && m_errFd < 0) {
    return false;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A time-out or interrupted poll also returns true; callers end their loops by checking the
  // clock.
  if (::poll(fds, 2, static_cast<int>(std::max<long>(0, left.count()))) <= 0) {
    return true;
  }
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents == 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    // At end of stream the descriptor becomes -1, which poll ignores from then on.
    if (n <= 0) {
      ::close(fds[i].fd);
      (i == 0 ? m_outFd : m_errFd) = -1;
      continue;
    }
    (i == 0 ? m_out : m_err).append(buffer, static_cast<std::size_t>(n));
  }
  return m_outFd >= 0 || m_errFd >= 0;
}

int CliProcess::wait(std::chrono::milliseconds timeout) {
  if (m_pid <= 0) {
    return -1;
  }
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline && collect(deadline)) {
  }
  while (m_status < 0 && Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // Death by signal maps above 128: SIGINT (2) gives 130.
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    ::usleep(1000);
  }
  if (m_status < 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    // Any non-negative value marks the child as reaped, so the destructor won't signal its old
    // pid.
    m_status = 999;
    return -1;
  }
  return m_status;
}

bool CliProcess::waitForLines(std::size_t lines, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto count = [this] {
    return static_cast<std::size_t>(std::count(m_out.begin(), m_out.end(), '\n'));
  };
  while (count() < lines && Clock::now() < deadline && collect(deadline)) {
  }
  return count() >= lines;
}

bool CliProcess::waitForStderr(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Searching all of m_err each time finds text split across two reads.
  while (m_err.find(text) == std::string::npos && Clock::now() < deadline && collect(deadline)) {
  }
  return m_err.find(text) != std::string::npos;
}

void CliProcess::interrupt() {
  if (m_pid > 0 && m_status < 0) {
    ::kill(m_pid, SIGINT);
  }
}

}  // namespace orven::test
