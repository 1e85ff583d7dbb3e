#include "platform/qt/QtPortNames.h"

#include <QFileInfo>
#include <cstdlib>

#include "platform/ComPortRule.h"
#include "platform/IniFile.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SettingsFile.h"

namespace orven::platform::qt {

namespace {

bool isUtf8(const std::string& bytes) {
  return toUtf8(toQString(bytes)) == bytes;
}

// The serial device takes its path as text, which cannot hold bytes that are not UTF-8. The
// device behind such a path is reached by its real path instead (a symlink's target); when
// that is no UTF-8 either, the port names no device.
std::string openablePath(const std::string& path) {
  if (isUtf8(path)) {
    return path;
  }
  std::string real;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  return isUtf8(real) ? real : std::string();
}

}  // namespace

std::string QtPortNames::devicePath(int comNumber) const {
  FileBytes stored = readSettingsFile(m_settingsFile);
  const IniFile settings(stored.status == FileBytes::Status::Read ? std::move(stored.bytes)
                                                                  : std::string());
  const auto mapped = [&settings](const std::string& key) -> std::optional<std::string> {
    std::optional<std::string> path = settings.value("Ports/" + key);
    if (path) {
      path = openablePath(*path);
    }
    return path;
  };
  const auto exists = [](const std::string& path) { return QFileInfo::exists(toQString(path)); };
  return comPortDevicePath(comNumber, mapped, exists);
}

}  // namespace orven::platform::qt
