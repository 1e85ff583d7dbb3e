#include "platform/posix/LinuxPortNames.h"

#include <sys/stat.h>

#include "platform/ComPortRule.h"
#include "platform/IniFile.h"
#include "platform/posix/SettingsFile.h"

namespace orven::platform::posix {

std::string LinuxPortNames::devicePath(int comNumber) const {
  m_failure.reset();
  FileBytes stored = readSettingsFile(m_settingsFile);
  if (stored.status == FileBytes::Status::Failed) {
    m_failure = StoreFailure{m_settingsFile, stored.reason};
    return {};
  }
  const IniFile settings(stored.status == FileBytes::Status::Read ? std::move(stored.bytes)
                                                                  : std::string());
  const auto mapped = [&settings](const std::string& key) {
    return settings.value("Ports/" + key);
  };
  const auto exists = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  };
  return comPortDevicePath(comNumber, mapped, exists);
}

}  // namespace orven::platform::posix
