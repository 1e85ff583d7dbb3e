/*
 * Lists folders, reads short files and resolves paths, telling through the result when a path
 * cannot be opened or found. attribute() chains readSmallFile() and trimmed(); the other functions
 * stand alone and share no state.
 */
#include "platform/posix/SystemTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace orven::platform::posix {

Folder listFolder(const std::string& path) {
  Folder folder;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    folder.error = errno;
    return folder;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      folder.names.push_back(name);
    }
  }
  ::closedir(dir);
  // readdir() gives names in no set order; sorting makes the result repeatable.
  std::sort(folder.names.begin(), folder.names.end());
  folder.read = true;
  return folder;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> readSmallFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    // stat() succeeded and left no reason in errno, so one is set here.
    errno = EINVAL;
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < sizeof buffer) {
    // Asks only for the room left under the 4096 cap: after 100 bytes, at most 3996 more.
    const ssize_t got = ::read(fd, buffer, sizeof buffer - bytes.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// A file that cannot be read and one holding only blanks both give an empty string.
std::string attribute(const std::string& path) {
  return trimmed(readSmallFile(path).value_or(std::string()));
}

std::optional<std::string> realPath(const std::string& path) {
  // Given no buffer, realpath() allocates the result, which is freed below once copied.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return std::nullopt;
  }
  std::string result = real;
  std::free(real);
  return result;
}

}  // namespace orven::platform::posix
