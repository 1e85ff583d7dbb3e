#pragma once
// Reading the system's tables (sysfs, /dev, the lock folders, /proc) without opening a device:
// shared by the serial port list and the lookup of a device's holder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orven::platform::posix {

struct Folder {
  bool read = false;
  int error = 0;                   // when not read
  std::vector<std::string> names;  // sorted, without "." and ".."
};

Folder listFolder(const std::string& path);

bool isRegularFile(const std::string& path);

// The bytes of a regular file (through symlinks), at most 4096 of them; nullopt when it cannot
// be read, with errno telling why. Anything but a regular file is left unopened, so that a
// device node or a FIFO in the tree is never opened.
std::optional<std::string> readSmallFile(const std::string& path);

std::string trimmed(std::string_view text);

// A sysfs attribute's text, without its line break; empty when there is none.
std::string attribute(const std::string& path);

std::optional<std::string> realPath(const std::string& path);

}  // namespace orven::platform::posix
