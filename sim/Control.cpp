/*
 * Turns text written to a named pipe into commands that silence a simulated meter or let it answer
 * again. ControlFifo owns the descriptor the bytes arrive on, LineSplitter joins them into lines
 * across reads, and parseControl checks one such line. The three do not call one another, so
 * passing the data along is the caller's job.
 */
#include "Control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace orven::sim {

std::optional<ControlCommand> parseControl(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view verb = line.substr(0, space);
  std::string_view number = line.substr(space + 1);
  ControlCommand command{};
  // For "silent 2 after 3" the count is "3", 7 characters past the match, and the number is then
  // cut to "2".
  if (const std::size_t after = number.find(" after "); after != std::string_view::npos) {
    const std::string_view count = number.substr(after + 7);
    const char* countEnd = count.data() + count.size();
    const auto [at, error] = std::from_chars(count.data(), countEnd, command.after);
    // from_chars stops at the first non-digit and accepts a minus sign, so "3x" and "-1" need
    // their own checks.
    if (verb != "silent" || count.empty() || error != std::errc{} || at != countEnd ||
        command.after < 0) {
      return std::nullopt;
    }
    number = number.substr(0, after);
  }
  if (verb == "silent") {
    command.kind = ControlCommand::Kind::Silent;
  } else if (verb == "answer") {
    command.kind = ControlCommand::Kind::Answer;
  } else {
    return std::nullopt;
  }
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, command.address);
  // 0 is the Modbus broadcast address, and 247 the highest a slave can have.
  if (number.empty() || ec != std::errc{} || ptr != end || command.address < 1 ||
      command.address > 247) {
    return std::nullopt;
  }
  return command;
}

std::vector<std::string> LineSplitter::feed(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  for (const std::uint8_t byte : bytes) {
    if (byte == '\n') {
      // Bytes after the last line feed stay in m_partial for the next call.
      lines.push_back(std::exchange(m_partial, {}));
    } else {
      m_partial += static_cast<char>(byte);
    }
  }
  return lines;
}

std::optional<ControlFifo> ControlFifo::open(const std::string& path, std::string& error) {
  std::string madePath;
  if (mkfifo(path.c_str(), 0600) == 0) {
    madePath = path;
  } else if (errno != EEXIST) {
    error = "mkfifo " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  // EEXIST says only that the name is taken, perhaps by a regular file.
  if (stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
    error = path + " exists and is not a FIFO";
    return std::nullopt;
  }
  // Read and write: Linux allows it on a FIFO, and it keeps the FIFO open for reading without
  // waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "open " + path + ": " + std::strerror(errno);
    // No object exists yet whose destructor would remove the new FIFO.
    if (!madePath.empty()) {
      unlink(madePath.c_str());
    }
    return std::nullopt;
  }
  return ControlFifo(fd, std::move(madePath));
}

ControlFifo::ControlFifo(int fd, std::string madePath)
    : m_fd(fd), m_madePath(std::move(madePath)) {}

ControlFifo::ControlFifo(ControlFifo&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_madePath(std::move(other.m_madePath)) {
  // A moved-from string has no guaranteed value; left non-empty, it would make the old object's
  // destructor unlink the FIFO still in use.
  other.m_madePath.clear();
}

ControlFifo::~ControlFifo() {
  if (m_fd >= 0) {
    close(m_fd);
  }
  if (!m_madePath.empty()) {
    unlink(m_madePath.c_str());
  }
}

}  // namespace orven::sim
