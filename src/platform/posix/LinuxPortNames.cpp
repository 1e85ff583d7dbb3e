/*
 * Finds device paths for COM port numbers, with the settings file read anew on each call. Both
 * lookups go through readSettings(), which also sets or clears the failure that lastFailure()
 * returns.
 */
#include "platform/posix/LinuxPortNames.h"

#include <sys/stat.h>

#include "platform/ComPortRule.h"
#include "platform/IniFile.h"
#include "platform/posix/SettingsFile.h"

namespace orven::platform::posix {

std::optional<IniFile> LinuxPortNames::readSettings() const {
  m_failure.reset();
  FileBytes stored = readSettingsFile(m_settingsFile);
  if (stored.status == FileBytes::Status::Failed) {
    m_failure = StoreFailure{m_settingsFile, stored.reason};
    return std::nullopt;
  }
  // A missing file counts as an empty one, so no port is mapped but the lookup goes on.
  return IniFile(stored.status == FileBytes::Status::Read ? std::move(stored.bytes)
                                                          : std::string());
}

std::vector<MappedPort> LinuxPortNames::mappedPorts() const {
  const std::optional<IniFile> settings = readSettings();
  std::vector<MappedPort> mapped;
  // Settings that could not be read end the loop at once, leaving the list empty; otherwise the
  // ports come in ascending order.
  for (int n = 1; settings && n <= kHighestMappedPort; ++n) {
    std::optional<std::string> path = settings->value("Ports/COM" + std::to_string(n));
    if (path && !path->empty()) {
      mapped.push_back({n, std::move(*path)});
    }
  }
  return mapped;
}

std::string LinuxPortNames::devicePath(int comNumber) const {
  const std::optional<IniFile> stored = readSettings();
  if (!stored) {
    return {};
  }
  const IniFile& settings = *stored;
  const auto mapped = [&settings](const std::string& key) {
    return settings.value("Ports/" + key);
  };
  const auto exists = [](const std::string& path) {
    struct stat info {};
    // stat follows links, so a link whose target is gone does not exist here.
    return ::stat(path.c_str(), &info) == 0;
  };
  return comPortDevicePath(comNumber, mapped, exists);
}

}  // namespace orven::platform::posix
