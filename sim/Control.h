#pragma once
// Commands a test gives the running virtual meter through a FIFO, one a line: "silent N" and
// "answer N" make the meter at address N ignore every request, or answer again; "silent N
// after K" lets it answer K more requests to it first, so that it falls silent midway through
// what a tool is doing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orven::sim {

struct ControlCommand {
  enum class Kind { Silent, Answer };
  Kind kind;
  int address;
  int after = 0;  // Silent: requests still answered first
};

// One line without its line break; nullopt when it is not a command.
std::optional<ControlCommand> parseControl(std::string_view line);

// Collects bytes and hands out the complete lines they hold.
class LineSplitter {
 public:
  std::vector<std::string> feed(std::span<const std::uint8_t> bytes);

 private:
  std::string m_partial;
};

// The FIFO at `path`, made if missing (and then removed on destruction), opened for reading
// and writing, non-blocking: with the meter as a writer of its own the FIFO never reports a
// hang-up, so writers can come and go (`echo silent 2 > PATH`) while it waits in poll().
class ControlFifo {
 public:
  static std::optional<ControlFifo> open(const std::string& path, std::string& error);
  ControlFifo(ControlFifo&& other) noexcept;
  ControlFifo& operator=(ControlFifo&&) = delete;
  ~ControlFifo();

  int fd() const { return m_fd; }

 private:
  ControlFifo(int fd, std::string madePath);

  int m_fd;
  std::string m_madePath;  // empty when the FIFO was there before
};

}  // namespace orven::sim
