#include "platform/qt/QtPortNames.h"

#include <QFileInfo>

#include "platform/ComPortRule.h"
#include "platform/IniFile.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SettingsFile.h"

namespace orven::platform::qt {

std::string QtPortNames::devicePath(int comNumber) const {
  FileBytes stored = readSettingsFile(m_settingsFile);
  const IniFile settings(stored.status == FileBytes::Status::Read ? std::move(stored.bytes)
                                                                  : std::string());
  const auto mapped = [&settings](const std::string& key) -> std::optional<std::string> {
    return settings.value("Ports/" + key);
  };
  const auto exists = [](const std::string& path) { return QFileInfo::exists(toQString(path)); };
  return comPortDevicePath(comNumber, mapped, exists);
}

}  // namespace orven::platform::qt
