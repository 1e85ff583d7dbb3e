#pragma once
// The files a user names, on POSIX: replaced whole as the settings file is (replaceFile), and
// appended to through one descriptor opened O_APPEND.

#include "platform/Files.h"

namespace orven::platform::posix {

class PosixFiles final : public Files {
 public:
  std::string replaceWhole(const std::string& path, std::string_view content) override;
  // A regular file's type is looked at before it is read; a FIFO is opened for writing without
  // waiting for a reader (and refused when there is none, ENXIO).
  AppendOpened openForAppend(const std::string& path, std::size_t headBytes) override;
  // createFile(): the new file linked into place.
  FileCreated createWhole(const std::string& path, std::string_view content) override;
  // readSettingsFile(), whose limit is 1 MiB.
  FileRead readWhole(const std::string& path) override;
};

}  // namespace orven::platform::posix
