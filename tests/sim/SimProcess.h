#pragma once
// The virtual meter program as a child process of a test, and the test's end of its line.
// Every wait is bounded; the destructor always ends the process.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orven::sim::test {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// Long enough for a loaded machine; a healthy meter answers within a few milliseconds.
inline constexpr milliseconds kReplyTimeout{3000};
// How long a silent meter is listened to before "no reply" is taken as the answer.
inline constexpr milliseconds kSilence{300};

class SimProcess {
 public:
  // Starts the program with `args` and waits for the device path it prints.
  explicit SimProcess(const std::vector<std::string>& args);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Empty when the program did not print a path (it failed to start, or exited).
  const std::string& path() const { return m_path; }

  // Opens the device raw at 9600 baud, as the tool does; closes a line opened before.
  bool openLine();
  void closeLine();
  // Sets the open line to `baud`, both ways; any rate the kernel takes.
  bool setSpeed(long baud);

  bool send(const Bytes& bytes);
  bool send(std::string_view text);
  // Up to `count` bytes, as many as arrive before `timeout`.
  Bytes receive(std::size_t count, milliseconds timeout = kReplyTimeout);
  // True when nothing arrives for `quiet`.
  bool silentFor(milliseconds quiet = kSilence);
  // send() then receive(count).
  Bytes exchange(const Bytes& request, std::size_t count);

  // Waits until the program's standard error holds `text`.
  bool waitForStderr(std::string_view text, milliseconds timeout = kReplyTimeout);
  const std::string& stderrText() const { return m_stderr; }
  // Takes in whatever the program has written to its standard error so far, without waiting.
  // Call it now and then while the program logs, so its pipe never fills.
  void drainStderr();

  // SIGTERM, then waits for the exit; returns the exit status, or -1 when the program had to
  // be killed or did not exit normally.
  int stop();

 private:
  // Waits on the line and the program's output until `deadline`; collects standard error.
  // Returns true when the line has bytes to read.
  bool waitForLine(std::chrono::steady_clock::time_point deadline);
  // poll() skips a negative descriptor: once the program's standard error has ended.
  int stderrToPoll() const { return m_stderrEnded ? -1 : m_stderrFd; }

  pid_t m_pid = -1;
  int m_stdout = -1;
  int m_stderrFd = -1;
  bool m_stderrEnded = false;
  int m_line = -1;
  std::string m_path;
  std::string m_stderr;
};

// Writes one command line ("silent 2", "answer 2") to the control FIFO of a meter started with
// --control `fifo`, as `echo LINE > FIFO` does; false when the FIFO cannot be written. The
// meter acknowledges each command on its standard error ("control: addr 2 silent").
bool sendControl(const std::string& fifo, std::string_view line);

// The bytes of a Modbus RTU frame with its CRC appended, low byte first.
Bytes withCrc(Bytes body);
bool crcValid(const Bytes& frame);

}  // namespace orven::sim::test
