/*
 * Keeps text values in .conf files, one file for each key path, directly inside one configuration
 * folder. Reading and writing both turn the key path into a file name through filePath() and give
 * up if it is refused. No values are held between calls: a read parses the file again, and a write
 * loads it, changes one value and replaces the whole file.
 */
#include "platform/qt/QtSettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/IniFile.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SettingsFile.h"

namespace orven::platform::qt {

namespace {

constexpr std::string_view kSoftwarePrefix = "Software\\";

// A value is a key of [General]; "/" and "\" would name a key of another group.
bool isValueName(std::string_view valueName) {
  return !valueName.empty() && valueName.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

QString defaultConfigFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString toolSettingsFile(const QString& configFolder) {
  return configFolder + QStringLiteral("/ORVEN_G7.conf");
}

QtSettingsStore::QtSettingsStore(QString configFolder) : m_folder(std::move(configFolder)) {}

// The prefix is matched with case: "Software\Abc" gives "Abc.conf" in the folder, while
// "software\Abc" and "Software\A\B" give nothing.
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

// The integer is ignored. A refused name, a missing or unreadable file and an absent value all
// give an empty string, so a caller cannot tell them from a stored empty text.
std::string QtSettingsStore::readText(int, std::string_view keyPath,
                                      std::string_view valueName) const {
  const std::optional<QString> file = filePath(keyPath);
  if (!file || !isValueName(valueName)) {
    return {};
  }
  const FileBytes stored = readSettingsFile(*file);
  if (stored.status != FileBytes::Status::Read) {
    return {};
  }
  return IniFile(stored.bytes).value(valueName).value_or(std::string());
}

bool QtSettingsStore::writeText(int, std::string_view keyPath, std::string_view valueName,
                                std::string_view text) {
  const std::optional<QString> file = filePath(keyPath);
  if (!file || !isValueName(valueName)) {
    return false;
  }
  // A file that is there but cannot be read would be replaced by what little is known of it.
  const FileBytes stored = readSettingsFile(*file);
  if (stored.status == FileBytes::Status::Failed) {
    return false;
  }
  if (stored.status == FileBytes::Status::Missing &&
      !QDir().mkpath(QFileInfo(*file).absolutePath())) {
    return false;
  }
  IniFile ini(stored.bytes);
  if (!ini.setValue(valueName, text)) {
    return false;
  }
  // An unchanged file is not rewritten. The status test matters because a missing file must still
  // be created, even if its new content equals the bytes held for it.
  if (stored.status == FileBytes::Status::Read && ini.content() == stored.bytes) {
    return true;
  }
  return replaceSettingsFile(*file, ini.content());
}

}  // namespace orven::platform::qt
