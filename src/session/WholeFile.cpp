#include "session/WholeFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace orven::session {

namespace {

std::filesystem::path fromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string systemError() {
  return errno != 0 ? std::strerror(errno) : "input/output error";
}

}  // namespace

std::optional<std::string> writeWholeFile(const std::string& path, std::string_view content) {
  const std::filesystem::path target = fromUtf8(path);
  std::filesystem::path temporary = target;
  temporary += ".part";
  std::error_code ignored;
  errno = 0;
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (file) {
      file.write(content.data(), static_cast<std::streamsize>(content.size()));
      file.flush();
    }
    if (!file) {
      std::string reason = systemError();
      file.close();
      std::filesystem::remove(temporary, ignored);
      return reason;
    }
    file.close();
    if (!file) {
      std::string reason = systemError();
      std::filesystem::remove(temporary, ignored);
      return reason;
    }
  }
  std::error_code failure;
  std::filesystem::rename(temporary, target, failure);
  if (failure) {
    std::filesystem::remove(temporary, ignored);
    return failure.message();
  }
  return std::nullopt;
}

}  // namespace orven::session
