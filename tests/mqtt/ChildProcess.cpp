/*
 * Runs a program with its output going into two pipes, which one collector thread drains until
 * both end before it reaps the process. The collector publishes output, end of stream and exit
 * status under m_mutex and announces each change through m_changed, on which the bounded waits
 * sleep. m_pid is set before the collector starts and does not change afterwards, so it can be
 * read without the lock. The destructor kills the process first, so that the streams can end, and
 * then joins the collector.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace orven::mqtt::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends themselves out of the child; the copies made as its
  // descriptors 1 and 2 do not carry the flag. Descriptors still at -1 were never opened and are
  // skipped in the clean-up.
  if (argv.empty() || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    return;
  }
  // posix_spawn, not fork: the test may run threads (a probe's network loop, another child's
  // collector) that a forked copy would lack.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    // The pointers refer to the strings in argv, which outlive the spawn call.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  // The argument array has to end with a null pointer.
  args.push_back(nullptr);
  // The child starts with the default signal dispositions and an empty mask, whatever the
  // test has set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or the collector would wait forever for an end of
  // stream.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    return;
  }
  // Set before the thread starts, because collect() waits on this process id. On the failure paths
  // above it stays -1, and started() is false.
  m_pid = pid;
  m_collector = std::thread([this, outFd = out[0], errFd = err[0]] { collect(outFd, errFd); });
}

ChildProcess::~ChildProcess() {
  if (m_pid > 0) {
    // Does nothing once the process has been reaped, as signal() checks for that.
    kill();
  }
  if (m_collector.joinable()) {
    m_collector.join();
  }
}

void ChildProcess::collect(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just input: after a hang-up, read() delivers what is left and then
      // 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      // Taken only after the read, so the other methods are not held up by it.
      std::lock_guard lock(m_mutex);
      if (n > 0) {
        (i == 0 ? m_stdout : m_stderr).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;  // poll() skips it from now on
        (i == 0 ? m_stdoutEnded : m_stderrEnded) = true;
      }
      m_changed.notify_all();
    }
  }
  for (const pollfd& fd : fds) {
    // Still open only if poll() failed and broke the loop.
    if (fd.fd >= 0) {
      close(fd.fd);
    }
  }
  // Wait for the exit without reaping, then reap under the lock: signal() never reaches a
  // process id that has been reaped and perhaps given to another process.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(m_mutex);
  int status = 0;
  // The exit has already been seen, so this does not keep the lock for long.
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Set after the loop above, so whoever sees a status normally also finds the output complete.
  m_status = status;
  m_changed.notify_all();
}

bool ChildProcess::waitFor(Stream stream, std::string_view text, milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  const std::string& collected = stream == Stream::Out ? m_stdout : m_stderr;
  const bool& ended = stream == Stream::Out ? m_stdoutEnded : m_stderrEnded;
  // Searches all the output so far, so text that came before the call or was split over two reads
  // is found. The second search tells a match from a stream that just ended.
  return m_changed.wait_for(lock, timeout, [&] {
    return collected.find(text) != std::string::npos || ended;
  }) && collected.find(text) != std::string::npos;
}

bool ChildProcess::waitForStdout(std::string_view text, milliseconds timeout) {
  return waitFor(Stream::Out, text, timeout);
}

bool ChildProcess::waitForStderr(std::string_view text, milliseconds timeout) {
  return waitFor(Stream::Err, text, timeout);
}

std::string ChildProcess::stdoutText() const {
  std::lock_guard lock(m_mutex);
  return m_stdout;
}

std::string ChildProcess::stderrText() const {
  std::lock_guard lock(m_mutex);
  return m_stderr;
}

bool ChildProcess::signal(int signal) {
  std::lock_guard lock(m_mutex);
  // A process that has exited but is not yet reaped still owns its id, so the call cannot hit
  // another one.
  return m_pid > 0 && !m_status && ::kill(m_pid, signal) == 0;
}

std::optional<int> ChildProcess::waitForExit(milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  if (m_pid <= 0) {
    return std::nullopt;
  }
  m_changed.wait_for(lock, timeout, [this] { return m_status.has_value(); });
  return m_status;
}

// May take twice the timeout, once for each signal. A program that never started gives -1 at once.
int ChildProcess::stop(milliseconds timeout) {
  signal(SIGTERM);
  std::optional<int> status = waitForExit(timeout);
  if (!status) {
    kill();
    status = waitForExit(timeout);
  }
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace orven::mqtt::test
