/*
 * Opens the pseudo-terminal pair and keeps the symlink that points to it. Both classes are built
 * by a static function that returns nullopt and sets `error` on failure, so an object exists only
 * once its system calls have succeeded. Ownership then moves with the object: a moved-from one
 * holds -1 descriptors or an empty path, which tells its destructor to do nothing.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace orven::sim {

namespace {

std::string lastError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

std::optional<PseudoTerminal> PseudoTerminal::open(std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    error = lastError("posix_openpt");
    return std::nullopt;
  }
  // Reads errno into the message before closing the master, because close() may change it.
  auto fail = [&](const std::string& what) {
    error = lastError(what);
    ::close(master);
    return std::nullopt;
  };
  if (grantpt(master) != 0) {
    return fail("grantpt");
  }
  // The slave side cannot be opened until the master is unlocked.
  if (unlockpt(master) != 0) {
    return fail("unlockpt");
  }
  const char* name = ptsname(master);
  if (name == nullptr) {
    return fail("ptsname");
  }
  // Copied at once: ptsname() returns a static buffer that a later call overwrites.
  std::string slavePath = name;
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    return fail("open " + slavePath);
  }
  // Raw on the line itself (master and slave share the settings): no echo, no line editing,
  // no CR/LF translation, every byte passed as it is. A client that sets its own mode still can.
  termios mode{};
  if (tcgetattr(master, &mode) != 0) {
    ::close(slave);
    return fail("tcgetattr");
  }
  cfmakeraw(&mode);
  if (tcsetattr(master, TCSANOW, &mode) != 0) {
    ::close(slave);
    return fail("tcsetattr");
  }
  // The present flags are read first so that adding O_NONBLOCK keeps the others.
  const int flags = fcntl(master, F_GETFL);
  if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
    ::close(slave);
    return fail("fcntl");
  }
  return PseudoTerminal(master, slave, std::move(slavePath));
}

PseudoTerminal::PseudoTerminal(int master, int slave, std::string slavePath)
    : m_master(master), m_slave(slave), m_slavePath(std::move(slavePath)) {}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : m_master(std::exchange(other.m_master, -1)),
      m_slave(std::exchange(other.m_slave, -1)),
      m_slavePath(std::move(other.m_slavePath)) {}

PseudoTerminal::~PseudoTerminal() {
  if (m_slave >= 0) {
    ::close(m_slave);
  }
  if (m_master >= 0) {
    ::close(m_master);
  }
}

std::optional<Symlink> Symlink::make(const std::string& path, const std::string& target,
                                     std::string& error) {
  struct stat existing {};
  // lstat() looks at the link itself, so a dangling symlink is found and replaced too. symlink()
  // fails on an existing path, hence the unlink() first.
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode)) {
      error = path + " exists and is not a symlink; not replacing it";
      return std::nullopt;
    }
    if (unlink(path.c_str()) != 0) {
      error = lastError("unlink " + path);
      return std::nullopt;
    }
  }
  if (symlink(target.c_str(), path.c_str()) != 0) {
    error = lastError("symlink " + path);
    return std::nullopt;
  }
  return Symlink(path, target);
}

Symlink::Symlink(std::string path, std::string target)
    : m_path(std::move(path)), m_target(std::move(target)) {}

Symlink::Symlink(Symlink&& other) noexcept
    : m_path(std::move(other.m_path)), m_target(std::move(other.m_target)) {
  // A moved-from string has no guaranteed content, so it is emptied explicitly.
  other.m_path.clear();
}

Symlink::~Symlink() {
  if (m_path.empty()) {
    return;
  }
  // Leave the link alone if another program has replaced it meanwhile.
  std::vector<char> buffer(m_target.size() + 2);
  // The buffer is longer than the target, so a longer link text cannot be cut to a false match:
  // for "/dev/pts/3" it holds 12 bytes, and "/dev/pts/31" comes back as 11.
  const ssize_t n = readlink(m_path.c_str(), buffer.data(), buffer.size());
  if (n >= 0 && std::string(buffer.data(), static_cast<std::size_t>(n)) == m_target) {
    unlink(m_path.c_str());
  }
}

}  // namespace orven::sim
