/*
 * Runs the virtual meter as a child process with its standard output and error on pipes, and talks
 * to it over the terminal device it names. The constructor starts the program and reads the device
 * path; openLine() must succeed before bytes can be sent or received. Waits on the line, on the
 * path and on standard error measure against one deadline fixed at their start, and take in the
 * program's messages as they go, so m_stderr grows as a side effect of waiting. stop() reaps the
 * child and can yield an exit status only once.
 */
#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "LineSpeed.h"
#include "protocol/Crc.h"

extern char** environ;

namespace orven::sim::test {

namespace {

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point deadline) {
  // A passed deadline gives 0, a poll that returns at once; a negative timeout would make poll
  // wait forever.
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  // Close-on-exec keeps the pipe ends themselves out of the child. It keeps only the copies
  // adddup2 makes, as dup2 clears the flag on those.
  if (pipe2(out, O_CLOEXEC) != 0) {
    return;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> argvText{ORVEN_SIM_PATH};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argvText, which must not change or go away before the spawn.
  for (std::string& a : argvText) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  if (posix_spawn(&m_pid, ORVEN_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
    // The pid is unspecified after a failed spawn; -1 keeps stop() and the destructor from
    // signalling it.
    m_pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write ends closed, the child's exit shows up as end of file, which stop()
  // and drainStderr() rely on.
  close(out[1]);
  close(err[1]);
  m_stdout = out[0];
  m_stderrFd = err[0];
  if (m_pid < 0) {
    return;
  }

  // The first line on standard output is the device path.
  std::string line;
  const auto deadline = Clock::now() + kReplyTimeout;
  while (line.find('\n') == std::string::npos) {
    pollfd fds[2] = {{m_stdout, POLLIN, 0}, {stderrToPoll(), POLLIN, 0}};
    if (poll(fds, 2, msUntil(deadline)) <= 0) {
      return;
    }
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      drainStderr();
    }
    if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      char buffer[256];
      const ssize_t n = read(m_stdout, buffer, sizeof buffer);
      if (n <= 0) {
        return;  // exited without a path
      }
      line.append(buffer, static_cast<std::size_t>(n));
    }
  }
  m_path = line.substr(0, line.find('\n'));
}

SimProcess::~SimProcess() {
  closeLine();
  if (m_pid > 0) {
    stop();
  }
  if (m_stdout >= 0) {
    close(m_stdout);
  }
  if (m_stderrFd >= 0) {
    close(m_stderrFd);
  }
}

int SimProcess::stop() {
  if (m_pid <= 0) {
    return -1;
  }
  // A program that has already exited stays unreaped until waitpid, so the signal does no harm and
  // its own status, such as 2 for bad options, is still returned.
  kill(m_pid, SIGTERM);
  // The program's end closes its standard output; wait for that rather than poll waitpid.
  const auto deadline = Clock::now() + kReplyTimeout;
  bool ended = false;
  while (!ended) {
    pollfd fd{m_stdout, POLLIN, 0};
    if (poll(&fd, 1, msUntil(deadline)) <= 0) {
      break;
    }
    char buffer[256];
    ended = read(m_stdout, buffer, sizeof buffer) <= 0;
  }
  // Takes in the last messages, so stderrText() can be checked after the stop.
  drainStderr();
  if (!ended) {
    kill(m_pid, SIGKILL);  // cannot be ignored, so the wait below ends
  }
  int status = 0;
  waitpid(m_pid, &status, 0);
  // Once reaped, the pid may be reused by the system, so neither a second stop() nor the
  // destructor may signal it.
  m_pid = -1;
  if (!ended || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

bool SimProcess::openLine() {
  closeLine();
  if (m_path.empty()) {
    return false;
  }
  m_line = open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_line < 0) {
    return false;
  }
  termios mode{};
  if (tcgetattr(m_line, &mode) != 0) {
    return false;
  }
  cfmakeraw(&mode);
  cfsetspeed(&mode, B9600);
  // The flush drops bytes left from before the line was opened, which could otherwise pass for a
  // reply.
  return tcsetattr(m_line, TCSANOW, &mode) == 0 && tcflush(m_line, TCIOFLUSH) == 0;
}

void SimProcess::closeLine() {
  if (m_line >= 0) {
    close(m_line);
    m_line = -1;
  }
}

bool SimProcess::setSpeed(long baud) {
  return m_line >= 0 && setLineSpeed(m_line, baud);
}

bool SimProcess::send(const Bytes& bytes) {
  // A partial write counts as a failure; the rest is not sent later.
  return m_line >= 0 &&
         write(m_line, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool SimProcess::send(std::string_view text) {
  return send(Bytes(text.begin(), text.end()));
}

bool SimProcess::waitForLine(Clock::time_point deadline) {
  while (true) {
    pollfd fds[2] = {{m_line, POLLIN, 0}, {stderrToPoll(), POLLIN, 0}};
    const int ready = poll(fds, 2, msUntil(deadline));
    if (ready <= 0) {
      return false;
    }
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      drainStderr();
    }
    if ((fds[0].revents & POLLIN) != 0) {
      return true;
    }
  }
}

Bytes SimProcess::receive(std::size_t count, milliseconds timeout) {
  Bytes bytes;
  const auto deadline = Clock::now() + timeout;
  while (bytes.size() < count && waitForLine(deadline)) {
    std::uint8_t buffer[512];
    // Never reads past count, so surplus bytes stay on the line for the next receive() or
    // silentFor(). With 60 of 89 bytes in, it asks for 29.
    const std::size_t want = std::min(sizeof buffer, count - bytes.size());
    const ssize_t n = read(m_line, buffer, want);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
  }
  return bytes;
}

bool SimProcess::silentFor(milliseconds quiet) {
  // Bytes that break the silence are not consumed.
  return !waitForLine(Clock::now() + quiet);
}

Bytes SimProcess::exchange(const Bytes& request, std::size_t count) {
  if (!send(request)) {
    return {};
  }
  return receive(count);
}

void SimProcess::drainStderr() {
  // Reads only what poll reports, so the pipe (blocking) never blocks the test.
  while (!m_stderrEnded) {
    pollfd fd{m_stderrFd, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) {
      return;
    }
    char buffer[1024];
    const ssize_t n = read(m_stderrFd, buffer, sizeof buffer);
    if (n <= 0) {
      // From here stderrToPoll() gives -1; the hung-up pipe would otherwise wake each poll at
      // once.
      m_stderrEnded = true;  // the program has exited
      return;
    }
    m_stderr.append(buffer, static_cast<std::size_t>(n));
  }
}

bool SimProcess::waitForStderr(std::string_view text, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Searches everything collected since the start, so a message logged before the call, or by an
  // earlier identical command, also matches.
  while (m_stderr.find(text) == std::string::npos) {
    pollfd fd{stderrToPoll(), POLLIN, 0};
    if (m_stderrEnded || poll(&fd, 1, msUntil(deadline)) <= 0) {
      return false;
    }
    drainStderr();
  }
  return true;
}

bool sendControl(const std::string& fifo, std::string_view line) {
  // Non-blocking: with no meter reading the FIFO, opening it fails instead of waiting.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const std::string text = std::string(line) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

Bytes withCrc(Bytes body) {
  // For 01 03 00 00 00 2A the CRC is 0x15C4, so C4 is appended first, then 15.
  const auto crc = static_cast<std::uint32_t>(protocol::crc16Modbus(body));
  body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  body.push_back(static_cast<std::uint8_t>(crc >> 8));
  return body;
}

bool crcValid(const Bytes& frame) {
  // The size check comes first, so that stepping back two bytes stays inside the frame.
  return frame.size() >= 4 && withCrc(Bytes(frame.begin(), frame.end() - 2)) == frame;
}

}  // namespace orven::sim::test
