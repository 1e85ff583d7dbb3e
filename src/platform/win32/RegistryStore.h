#pragma once
// The settings store on the Windows registry, through the W functions: texts are UTF-8 here
// and UTF-16 in the registry. Reads give REG_SZ as stored and REG_EXPAND_SZ with its
// environment variables expanded; values of any other type read as empty. Writes store REG_SZ
// with its terminating zero, creating missing keys.

#include "platform/SettingsStore.h"
#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

class RegistryStore final : public SettingsStore {
 public:
  std::string readText(int root, std::string_view keyPath,
                       std::string_view valueName) const override;
  bool writeText(int root, std::string_view keyPath, std::string_view valueName,
                 std::string_view text) override;
  // A key or value that is not there is no failure; a key that is there but cannot be opened
  // is, as is any failed write.
  std::optional<StoreFailure> lastFailure() const override { return m_failure; }

  // 1 HKEY_CLASSES_ROOT, 2 HKEY_CURRENT_CONFIG, 3 HKEY_CURRENT_USER, 4 HKEY_LOCAL_MACHINE,
  // 5 HKEY_USERS; anything else HKEY_CURRENT_USER.
  static HKEY rootKey(int root);

 private:
  mutable std::optional<StoreFailure> m_failure;
};

}  // namespace orven::platform::win32
