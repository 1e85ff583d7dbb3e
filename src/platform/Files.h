#pragma once
// Contract of the files a user names (a saved reading, a log): replaced whole, or appended to.
// Paths are UTF-8. Each platform has one way of replacing a file whole, which its settings
// file (where it has one) uses as well.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orven::platform {

// A file opened for appending (see Files::openForAppend).
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Writes `bytes` at the end of the file with one write call. When they are not all written
  // (a full disk), a regular file is cut back to the length it had before the call, so that
  // no part of them stays. Empty when written, else the system's reason.
  virtual std::string append(std::string_view bytes) = 0;
  // Makes what was appended so far durable (fsync); nothing for a device or a pipe. Empty when
  // done, else the system's reason.
  virtual std::string sync() = 0;
};

struct AppendOpened {
  std::unique_ptr<AppendFile> file;  // none when it could not be opened
  std::string error;                 // then: the system's reason
  // A character device or a pipe (/dev/null, a FIFO): written as it is, never read or synced.
  bool stream = false;
  std::uint64_t size = 0;         // a regular file: its length when opened
  std::string head;               // a regular file: its first bytes, as many as asked for at most
  bool endsWithLineBreak = true;  // a regular file: empty, or its last byte is "\n"
};

// A file read whole (see Files::readWhole).
struct FileRead {
  bool read = false;  // else `error` says why
  std::string bytes;
  std::string error;  // the system's reason, or that it is no regular file or too large
};

// A file made new (see Files::createWhole).
struct FileCreated {
  std::string error;    // empty when written, else the reason
  bool exists = false;  // a file (or anything) is at the path already: nothing was written
};

class Files {
 public:
  virtual ~Files() = default;
  // Puts `content` in place of the file at `path`: written to a new file created exclusively
  // in the same folder, flushed to the disk and renamed over the old one (the rename flushed
  // too), so that the file is always either the old one or the new one. The new file has the
  // old one's permissions, or those a new file gets (the umask applied). When `path` is a
  // symlink, its final target is replaced and the link stays. Empty when written; else the
  // system's reason, and nothing was changed.
  virtual std::string replaceWhole(const std::string& path, std::string_view content) = 0;
  // Opens `path` for appending; a regular file is created when nothing is there (mode 0644,
  // the umask applied). Of a regular file, reads at most `headBytes` of its start and its last
  // byte; a character device or a pipe is opened as it is, and anything else refused.
  virtual AppendOpened openForAppend(const std::string& path, std::size_t headBytes) = 0;
  // Puts `content` at `path` where nothing is yet, as replaceWhole() writes it (a new file
  // beside it, flushed), but moved into place only while the path is free: when something is
  // there, or comes meanwhile, nothing is changed and `exists` is set.
  virtual FileCreated createWhole(const std::string& path, std::string_view content) = 0;
  // The bytes of the regular file at `path` (through symlinks), at most 1 MiB; anything else
  // (a folder, a device, a pipe: their type is looked at before they are opened) is refused.
  virtual FileRead readWhole(const std::string& path) = 0;
};

}  // namespace orven::platform
