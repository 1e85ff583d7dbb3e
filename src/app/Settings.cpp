/*
 * Keeps the list selections and the access code in the settings store, each under one path string
 * that is cut into key and value name just before the store is called. Selections passes list
 * indices through the same two text helpers, so what is remembered is a position in a list, not
 * the entry's text.
 */
#include "app/Settings.h"

#include "text/Conversions.h"

namespace orven::app {

// Both parts are views into `path`, so the result must not outlive the caller's text.
ValuePath splitValuePath(std::string_view path) {
  // In UTF-8 no byte of a multi-byte character equals the backslash, so the last backslash
  // byte is always a character of its own.
  const std::size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) {
    return {{}, path};
  }
  return {path.substr(0, cut), path.substr(cut + 1)};
}

std::string readTextValue(const platform::SettingsStore& store, int root, std::string_view path) {
  const ValuePath p = splitValuePath(path);
  return store.readText(root, p.keyPath, p.valueName);
}

bool writeTextValue(platform::SettingsStore& store, int root, std::string_view path,
                    std::string_view text) {
  const ValuePath p = splitValuePath(path);
  return store.writeText(root, p.keyPath, p.valueName, text);
}

std::string accessCode(const platform::SettingsStore& store) {
  std::string code = readTextValue(store, kCurrentUser, kAccessCodePath);
  // A stored but empty code cannot be told from an unreadable one here, so both give the default.
  return code.empty() ? std::string(kDefaultAccessCode) : code;
}

Selections::Selections(platform::SettingsStore& store, platform::DropDownList& deviceId,
                       platform::DropDownList& comPort)
    : m_store(store), m_deviceId(deviceId), m_comPort(comPort) {}

void Selections::restore() {
  m_deviceId.setSelectedIndex(
      text::textToInteger(readTextValue(m_store, kCurrentUser, kDeviceIdPath)));
  m_comPort.setSelectedIndex(
      text::textToInteger(readTextValue(m_store, kCurrentUser, kComPortPath)));
}

void Selections::save() {
  saveDevice();
  writeTextValue(m_store, kCurrentUser, kComPortPath,
                 text::integerToText(m_comPort.selectedIndex()));
}

void Selections::saveDevice() {
  writeTextValue(m_store, kCurrentUser, kDeviceIdPath,
                 text::integerToText(m_deviceId.selectedIndex()));
}

}  // namespace orven::app
