/*
 * Whole-file replacing, creating and reading are passed on to the settings-file functions, while
 * appending is done here with plain system calls. openForAppend() examines the path, opens it and
 * wraps the descriptor in a PosixAppendFile, which closes it in the end. It also settles whether
 * the target is a stream (a character device or FIFO), for which append() takes nothing back and
 * sync() does nothing. Failures are returned as text, and an empty string from append() or sync()
 * means success.
 */
#include "platform/posix/PosixFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/SettingsFile.h"

namespace orven::platform::posix {

namespace {

std::string systemReason() {
  return std::strerror(errno);
}

// Reads up to `count` bytes at `offset`; fewer at the end of the file. False on an error.
bool readAt(int fd, std::string& into, std::size_t count, off_t offset) {
  into.resize(count);
  std::size_t got = 0;
  while (got < count) {
    // pread() may give less than asked: with 100 bytes wanted at offset 0 and 60 read, the next
    // turn asks for 40 at offset 60.
    const ssize_t n = ::pread(fd, into.data() + got, count - got, offset + off_t(got));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  into.resize(got);
  return true;
}

class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int fd, bool stream) : m_fd(fd), m_stream(stream) {}
  ~PosixAppendFile() override { ::close(m_fd); }
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;

  std::string append(std::string_view bytes) override {
    // The size before the write is where a failed line is cut off again: at 500 bytes, a line of
    // 80 of which 30 went in leaves 530, and ftruncate() goes back to 500. A stream has no such
    // size.
    struct stat before {};
    if (!m_stream && ::fstat(m_fd, &before) != 0) {
      return systemReason();
    }
    ssize_t written = -1;
    do {
      written = ::write(m_fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written >= 0 && static_cast<std::size_t>(written) == bytes.size()) {
      return {};
    }
    // A short write is a full disk (or a file size limit): the next write says which.
    std::string reason;
    if (written < 0) {
      reason = systemReason();
    } else {
      const ssize_t again =
          ::write(m_fd, bytes.data() + written, bytes.size() - std::size_t(written));
      reason = again < 0 ? systemReason() : "the disk took only part of the line";
    }
    // What part of the line went in is taken back, so the file ends with its last whole line.
    if (!m_stream && ::ftruncate(m_fd, before.st_size) != 0) {
      reason += " (and the part written could not be taken back: " + systemReason() + ")";
    }
    return reason;
  }

  std::string sync() override {
    // fsync() fails with EINVAL on a FIFO and on many character devices, so a stream counts as
    // synced.
    if (m_stream || ::fsync(m_fd) == 0) {
      return {};
    }
    return systemReason();
  }

 private:
  int m_fd;
  bool m_stream;
};

}  // namespace

std::string PosixFiles::replaceWhole(const std::string& path, std::string_view content) {
  return replaceFile(path, content, 0666);
}

FileCreated PosixFiles::createWhole(const std::string& path, std::string_view content) {
  FileCreated result;
  result.error = createFile(path, content, 0666, result.exists);
  return result;
}

// A missing file is a failure too, told with the system's own text for ENOENT.
FileRead PosixFiles::readWhole(const std::string& path) {
  FileBytes file = readSettingsFile(path);
  switch (file.status) {
    case FileBytes::Status::Read:
      return {true, std::move(file.bytes), {}};
    case FileBytes::Status::Missing:
      return {false, {}, std::strerror(ENOENT)};
    case FileBytes::Status::Failed:
      break;
  }
  return {false, {}, std::move(file.reason)};
}

AppendOpened PosixFiles::openForAppend(const std::string& path, std::size_t headBytes) {
  AppendOpened result;
  struct stat info {};
  // Looked at before opening, because the open flags depend on the type. ENOENT is no error here:
  // O_CREAT makes the file.
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) {
    result.error = systemReason();
    return result;
  }
  if (exists && !S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    result.error = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "it is no regular file";
    return result;
  }
  // A FIFO opened to write waits for a reader unless non-blocking; the flag is cleared after.
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY |
                    (exists && S_ISFIFO(info.st_mode) ? O_NONBLOCK : 0);
  // With O_NONBLOCK, a FIFO that has no reader fails at once with ENXIO.
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    result.error = systemReason();
    return result;
  }
  // Asked again of the descriptor, since the path may have come to name something else after the
  // stat() above.
  if (::fstat(fd, &info) != 0) {
    result.error = systemReason();
    ::close(fd);
    return result;
  }
  const bool stream = S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode);
  // From here on `file` owns the descriptor, so the early returns below close it.
  auto file = std::make_unique<PosixAppendFile>(fd, stream);
  if (stream) {
    if (S_ISFIFO(info.st_mode)) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    result.file = std::move(file);
    result.stream = true;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = "it is no regular file";
    return result;
  }
  result.size = static_cast<std::uint64_t>(info.st_size);
  if (result.size > 0) {
    // Read through a descriptor of its own: the appending one is write-only.
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    std::string last;
    const bool read = reader >= 0 && readAt(reader, result.head, headBytes, 0) &&
                      readAt(reader, last, 1, static_cast<off_t>(result.size - 1));
    // Taken before close(), which may change errno.
    const std::string reason = read ? std::string() : systemReason();
    if (reader >= 0) {
      ::close(reader);
    }
    if (!read) {
      result.error = reason;
      return result;
    }
    // In a file of 120 bytes this is the byte at offset 119. An empty file has no last byte and
    // skips the block.
    result.endsWithLineBreak = last == "\n";
  }
  result.file = std::move(file);
  return result;
}

}  // namespace orven::platform::posix
