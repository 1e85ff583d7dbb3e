#include "platform/posix/SettingsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orven::platform::posix {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  // Closes now, reporting whether the close succeeded (a delayed write error shows here).
  bool close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

std::string systemReason() {
  return std::strerror(errno);
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Why a file of this type is not read as a settings file.
std::string notRegularReason(mode_t mode) {
  return S_ISDIR(mode) ? "it is a folder" : "it is no regular file";
}

// A name no other file in the folder is likely to have; O_EXCL makes sure of it.
std::string temporaryName(const std::string& folder, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long mix =
      static_cast<unsigned long long>(now.tv_nsec) ^
      (static_cast<unsigned long long>(now.tv_sec) << 20) ^
      (static_cast<unsigned long long>(::getpid()) << 40) ^
      (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ULL);
  constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += kLetters[mix % kLetters.size()];
    mix /= kLetters.size();
    mix ^= mix << 13;
  }
  return folder + "." + name + "." + suffix;
}

}  // namespace

FileBytes readSettingsFile(const std::string& path) {
  // The type first: opening a FIFO to read would wait for a writer.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      return {FileBytes::Status::Missing, {}, {}};
    }
    return {FileBytes::Status::Failed, {}, systemReason()};
  }
  const std::string tooLarge = "it is larger than 1 MiB";
  if (!S_ISREG(info.st_mode)) {
    return {FileBytes::Status::Failed, {}, notRegularReason(info.st_mode)};
  }
  if (static_cast<std::uint64_t>(info.st_size) > kSettingsFileLimit) {
    return {FileBytes::Status::Failed, {}, tooLarge};
  }
  // Non-blocking, in case another file took its place meanwhile; checked again once open.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    return {errno == ENOENT ? FileBytes::Status::Missing : FileBytes::Status::Failed,
            {},
            systemReason()};
  }
  if (::fstat(fd.get(), &info) != 0) {
    return {FileBytes::Status::Failed, {}, systemReason()};
  }
  if (!S_ISREG(info.st_mode)) {
    return {FileBytes::Status::Failed, {}, notRegularReason(info.st_mode)};
  }
  FileBytes result{FileBytes::Status::Read, {}, {}};
  result.bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {FileBytes::Status::Failed, {}, systemReason()};
    }
    if (got == 0) {
      return result;
    }
    result.bytes.append(buffer, static_cast<std::size_t>(got));
    // A file that grew while it was read is held to the same limit.
    if (result.bytes.size() > kSettingsFileLimit) {
      return {FileBytes::Status::Failed, {}, tooLarge};
    }
  }
}

namespace {

// Writes `content` to a new file beside `path` and moves it into place: renamed over the old
// file, or (`mustBeNew`) linked where nothing is, so that an existing file is never touched.
std::string putFile(const std::string& path, std::string_view content, mode_t newFileMode,
                    bool mustBeNew, bool& exists) {
  exists = false;
  std::string target = path;
  struct stat old {};
  bool existed = false;
  if (::lstat(target.c_str(), &old) == 0) {
    if (mustBeNew) {
      exists = true;
      return std::strerror(EEXIST);
    }
    // A symlink is followed to the file it finally names; renaming over the link itself
    // would turn it into a file of its own.
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) {
      return systemReason();
    }
    target = real;
    std::free(real);
    if (::stat(target.c_str(), &old) != 0) {
      return systemReason();
    }
    if (!S_ISREG(old.st_mode)) {
      return notRegularReason(old.st_mode);
    }
    // A file the user made read-only is not replaced behind their back.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return systemReason();
    }
    existed = true;
  } else if (errno != ENOENT) {
    return systemReason();
  }

  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary;
  int created = -1;
  // O_EXCL: a name another program planted (a symlink, a file) is never opened, only passed.
  for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
    temporary = temporaryName(folder, name);
    created = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     existed ? S_IRUSR | S_IWUSR : newFileMode);
    if (created < 0 && errno != EEXIST) {
      return systemReason();
    }
  }
  Descriptor fd(created);
  if (fd.get() < 0) {
    return systemReason();
  }
  if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Only root may give a file away; for anyone else the new file is their own.
    }
  }
  bool ok = (!existed || ::fchmod(fd.get(), old.st_mode & 07777) == 0) &&
            writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
  std::string reason = ok ? std::string() : systemReason();
  if (!fd.close() && ok) {
    ok = false;
    reason = systemReason();
  }
  if (ok && !mustBeNew && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    reason = systemReason();
  }
  // link() takes a free name only: a file made there since the check above stays as it is.
  if (ok && mustBeNew && ::link(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    exists = errno == EEXIST;
    reason = systemReason();
  }
  if (!ok || mustBeNew) {
    ::unlink(temporary.c_str());
  }
  if (!ok) {
    return reason;
  }
  // The rename itself reaches the disk with its folder.
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    ::fsync(dir.get());
  }
  return {};
}

}  // namespace

std::string replaceFile(const std::string& path, std::string_view content, mode_t newFileMode) {
  bool exists = false;
  return putFile(path, content, newFileMode, false, exists);
}

std::string createFile(const std::string& path, std::string_view content, mode_t newFileMode,
                       bool& exists) {
  return putFile(path, content, newFileMode, true, exists);
}

bool makeFolderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    return true;  // the current folder, or the root
  }
  const std::string folder = file.substr(0, slash);
  // Each folder from the top down; one that is there already (or made meanwhile) is fine.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return false;
    }
    if (end == std::string::npos) {
      break;
    }
  }
  return isFolder(folder);
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds timeout) {
  const std::string lockPath = path + ".lock";
  const int fd =
      ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    m_failure = "cannot open its lock file " + lockPath + ": " + systemReason();
    return;
  }
  // Tried again every few milliseconds: flock has no time-out of its own, and a signal to
  // break a blocking wait would be the whole program's.
  constexpr auto kStep = std::chrono::milliseconds(5);
  for (auto waited = std::chrono::milliseconds(0);; waited += kStep) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      m_fd = fd;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      m_failure = "cannot lock " + lockPath + ": " + systemReason();
      break;
    }
    if (waited >= timeout) {
      m_failure = "another program held its lock (" + lockPath + ") for longer than " +
                  std::to_string(timeout.count()) + " ms";
      break;
    }
    const struct timespec pause { 0, std::chrono::nanoseconds(kStep).count() };
    ::nanosleep(&pause, nullptr);
  }
  ::close(fd);
}

FileLock::~FileLock() {
  if (m_fd >= 0) {
    ::close(m_fd);  // releases the lock
  }
}

}  // namespace orven::platform::posix
