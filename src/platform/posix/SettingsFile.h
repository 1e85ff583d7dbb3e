#pragma once
// Reading a settings file whole, and replacing it whole without ever leaving it half-written.
// Paths are the system's bytes, as they are.

#include <string>
#include <string_view>

namespace orven::platform::posix {

struct FileBytes {
  enum class Status { Read, Missing, Failed };
  Status status = Status::Failed;
  std::string bytes;  // when Read
};

// The bytes of the regular file at `path` (through symlinks). Missing when nothing is there;
// Failed when it cannot be read or is no regular file (a FIFO is never opened for a wait).
FileBytes readSettingsFile(const std::string& path);

// Puts `content` in place of the file at `path`: it is written to a new file in the same
// folder, flushed to disk, and renamed over the old one, so that the file is always either
// the old one or the new one. When `path` is a symlink, its final target is replaced and the
// link stays. The new file keeps the old one's permissions (and owner, where allowed); a file
// made new gets owner-only permissions. Fails, touching nothing, when the old file is not a
// regular file, is not writable by this process, or is a symlink to nothing.
bool replaceSettingsFile(const std::string& path, std::string_view content);

// Makes the folder that holds `file`, and any missing folder above it, as mkdir -p does (the
// umask applies). True when the folder is there afterwards.
bool makeFolderOf(const std::string& file);

}  // namespace orven::platform::posix
