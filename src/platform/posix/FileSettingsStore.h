#pragma once
// The settings store on INI files in the user's configuration folder ($XDG_CONFIG_HOME, by
// default ~/.config). The key path Software\ORVEN_G7 is the file ORVEN_G7.conf, and its values
// are the keys of that file's [General] group; any other Software\<Name> is <Name>.conf.
// The root number is ignored: there is only the current user here.
//
// The file is the user's as much as the tool's: it is read and edited as lines (IniFile), so
// a write changes the one line of its value, or adds it, and keeps every other byte. Values
// are read and written as their bytes, including bytes that are not UTF-8.

#include <chrono>
#include <optional>
#include <string>

#include "platform/SettingsStore.h"

namespace orven::platform::posix {

class FileSettingsStore final : public SettingsStore {
 public:
  static constexpr std::chrono::milliseconds kLockTimeout{2000};

  explicit FileSettingsStore(std::string configFolder,
                             std::chrono::milliseconds lockTimeout = kLockTimeout);
  // A file that is there but cannot be read (see readSettingsFile) is a failure.
  std::string readText(int root, std::string_view keyPath,
                       std::string_view valueName) const override;
  // The edited file replaces the old one whole (see replaceFile); a new file is readable by
  // its owner only, since it holds the meter's access code. Writing a value the file already
  // holds leaves the file alone. The read, edit and replace are made under the file's lock
  // (FileLock), so that two programs storing at once keep each other's values; a lock held
  // elsewhere for longer than the lock time-out fails the write.
  bool writeText(int root, std::string_view keyPath, std::string_view valueName,
                 std::string_view text) override;
  std::optional<StoreFailure> lastFailure() const override { return m_failure; }

  // The file behind a key path; nullopt for a key path that has none.
  std::optional<std::string> filePath(std::string_view keyPath) const;

 private:
  std::string m_folder;
  std::chrono::milliseconds m_lockTimeout;
  mutable std::optional<StoreFailure> m_failure;
};

// The user's configuration folder: $XDG_CONFIG_HOME when set and not empty, as it is (the
// base-directory convention; Qt's generic configuration location is the same folder), otherwise
// $HOME/.config.
std::string defaultConfigFolder();
// The settings file of the tool in a configuration folder.
std::string toolSettingsFile(const std::string& configFolder);

}  // namespace orven::platform::posix
