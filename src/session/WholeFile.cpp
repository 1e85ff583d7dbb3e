/*
 * Each stage of the write is checked, and a failure at any of them removes the temporary file
 * before the reason is returned.
 */
#include "session/WholeFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "session/FilePath.h"

namespace orven::session {

std::optional<std::string> writeWholeFile(const std::string& path, std::string_view content) {
  const std::filesystem::path target = pathFromUtf8(path);
  std::filesystem::path temporary = target;
  // Appends to the name itself: "a.txt" becomes "a.txt.part" in the same directory, so the rename
  // stays within one.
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
      // Taken before close and remove, since either may change errno.
      std::string reason = lastSystemError();
      file.close();
      std::filesystem::remove(temporary, ignored);
      return reason;
    }
    file.close();
    if (!file) {
      std::string reason = lastSystemError();
      std::filesystem::remove(temporary, ignored);
      return reason;
    }
  }
  std::error_code failure;
  std::filesystem::rename(temporary, target, failure);
  if (failure) {
    // Uses the other error code, so `failure` still holds the rename's error.
    std::filesystem::remove(temporary, ignored);
    return failure.message();
  }
  return std::nullopt;
}

}  // namespace orven::session
