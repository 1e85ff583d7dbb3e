#pragma once
// The files a user names, on Windows: replaced whole through a new file created with
// CREATE_NEW beside the target and moved over it with MoveFileEx(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH); appended to at the end of the file, with the file cut back to its
// length before a write that failed. The settings live in the registry (RegistryStore), which
// needs neither.

#include "platform/Files.h"

namespace orven::platform::win32 {

class Win32Files final : public Files {
 public:
  // The new file takes the permissions its folder gives (Windows has no mode to carry over).
  std::string replaceWhole(const std::string& path, std::string_view content) override;
  AppendOpened openForAppend(const std::string& path, std::size_t headBytes) override;
  FileCreated createWhole(const std::string& path, std::string_view content) override;
  FileRead readWhole(const std::string& path) override;
};

}  // namespace orven::platform::win32
