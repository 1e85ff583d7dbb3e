#pragma once
// The two things every file the session writes needs: a UTF-8 path as the file system takes
// it (also on Windows, where a narrow path would be read in the ANSI code page), and the
// system's reason for the file call that just failed.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace orven::session {

inline std::filesystem::path pathFromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline std::string lastSystemError() {
  return errno != 0 ? std::strerror(errno) : "input/output error";
}

}  // namespace orven::session
