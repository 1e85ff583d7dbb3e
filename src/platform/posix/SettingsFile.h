#pragma once
// Reading a settings file whole, replacing any file whole without ever leaving it half-written,
// and the lock that keeps two programs' edits of one file apart. Paths are the system's bytes,
// as they are.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace orven::platform::posix {

// A settings file larger than this is refused: it is no file the tool wrote.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{1} << 20;

struct FileBytes {
  enum class Status { Read, Missing, Failed };
  Status status = Status::Failed;
  std::string bytes;   // when Read
  std::string reason;  // when Failed: why, as a user reads it ("Permission denied")
};

// The bytes of the regular file at `path` (through symlinks). Missing when nothing is there;
// Failed when it cannot be read, is no regular file (its type is looked at before it is
// opened, so a FIFO is never waited on) or is larger than kSettingsFileLimit.
FileBytes readSettingsFile(const std::string& path);

// Puts `content` in place of the file at `path`: it is written to a new file created
// exclusively (O_EXCL) under a name of its own in the same folder, flushed to disk, and
// renamed over the old one, the folder flushed after, so that the file is always either the
// old one or the new one. When `path` is a symlink, its final target is replaced and the link
// stays. The new file keeps the old one's permissions (and owner, where allowed); a file made
// new gets `newFileMode` less the umask. Fails, touching nothing, when the old file is not a
// regular file, is not writable by this process, or is a symlink to nothing. Empty when
// written, else the reason.
std::string replaceFile(const std::string& path, std::string_view content, mode_t newFileMode);

// As replaceFile(), for a file that must be new: the written file is linked into place, which
// fails (EEXIST, `exists` set) when anything is at `path` by then; nothing is changed then.
std::string createFile(const std::string& path, std::string_view content, mode_t newFileMode,
                       bool& exists);

// Makes the folder that holds `file`, and any missing folder above it, as mkdir -p does (the
// umask applies). True when the folder is there afterwards.
bool makeFolderOf(const std::string& file);

// An advisory lock (flock) on the file "<path>.lock" beside `path`, made when missing, held
// from construction until destruction. Waits at most `timeout` for a lock another program
// holds.
class FileLock {
 public:
  FileLock(const std::string& path, std::chrono::milliseconds timeout);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return m_fd >= 0; }
  // Why it is not held.
  const std::string& failure() const { return m_failure; }

 private:
  int m_fd = -1;
  std::string m_failure;
};

}  // namespace orven::platform::posix
