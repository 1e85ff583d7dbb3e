#include "platform/qt/QtPortNames.h"

#include <QFileInfo>
#include <QSettings>

#include "platform/ComPortRule.h"
#include "platform/qt/QtText.h"

namespace orven::platform::qt {

std::string QtPortNames::devicePath(int comNumber) const {
  const QSettings settings(m_settingsFile, QSettings::IniFormat);
  const auto mapped = [&settings](const std::string& key) -> std::optional<std::string> {
    const QVariant value = settings.value(QStringLiteral("Ports/") + toQString(key));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) {
      return std::nullopt;
    }
    return toUtf8(value.toString());
  };
  const auto exists = [](const std::string& path) { return QFileInfo::exists(toQString(path)); };
  return comPortDevicePath(comNumber, mapped, exists);
}

}  // namespace orven::platform::qt
