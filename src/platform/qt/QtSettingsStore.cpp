#include "platform/qt/QtSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "platform/qt/QtText.h"

namespace orven::platform::qt {

namespace {

constexpr std::string_view kSoftwarePrefix = "Software\\";
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// QSettings reads "/" and "\" in a key as group separators.
std::optional<QString> settingsKey(std::string_view valueName) {
  if (valueName.empty() || valueName.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  return toQString(valueName);
}

}  // namespace

QString defaultConfigFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString toolSettingsFile(const QString& configFolder) {
  return configFolder + QStringLiteral("/ORVEN_G7.conf");
}

QtSettingsStore::QtSettingsStore(QString configFolder) : m_folder(std::move(configFolder)) {}

std::optional<QString> QtSettingsStore::filePath(std::string_view keyPath) const {
  if (!keyPath.starts_with(kSoftwarePrefix)) {
    return std::nullopt;
  }
  const std::string_view name = keyPath.substr(kSoftwarePrefix.size());
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  return m_folder + QLatin1Char('/') + toQString(name) + QStringLiteral(".conf");
}

std::string QtSettingsStore::readText(int, std::string_view keyPath,
                                      std::string_view valueName) const {
  const std::optional<QString> file = filePath(keyPath);
  const std::optional<QString> key = settingsKey(valueName);
  if (!file || !key) {
    return {};
  }
  const QSettings settings(*file, QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) {
    return {};
  }
  // A list, or a value QSettings stored as @Variant/@ByteArray, is not a text.
  const QVariant value = settings.value(*key);
  if (value.typeId() != QMetaType::QString) {
    return {};
  }
  return toUtf8(value.toString());
}

bool QtSettingsStore::writeText(int, std::string_view keyPath, std::string_view valueName,
                                std::string_view text) {
  const std::optional<QString> file = filePath(keyPath);
  const std::optional<QString> key = settingsKey(valueName);
  if (!file || !key) {
    return false;
  }
  // QSaveFile keeps the permissions of the file it replaces, so a file created here empty
  // with owner-only permissions stays that way.
  bool created = false;
  if (!QFileInfo::exists(*file)) {
    QFile empty(*file);
    if (!QDir().mkpath(QFileInfo(*file).absolutePath()) ||
        !empty.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
      return false;
    }
    created = true;
  }
  bool written = false;
  {
    QSettings settings(*file, QSettings::IniFormat);
    // An unreadable or unparsable file would be replaced by what little could be read.
    if (settings.status() == QSettings::NoError) {
      const QVariant old = settings.value(*key);
      settings.setValue(*key, toQString(text));
      settings.sync();
      written = settings.status() == QSettings::NoError;
      if (!written) {
        // QSettings keeps unsaved changes in a cache that later instances share; take the
        // change back so that the value still reads as stored.
        if (old.isValid()) {
          settings.setValue(*key, old);
        } else {
          settings.remove(*key);
        }
      }
    }
  }
  if (!written && created) {
    QFile::remove(*file);
  }
  return written;
}

}  // namespace orven::platform::qt
