#include "session/Selections.h"

#include "text/Conversions.h"

namespace orven::session {

int clampSelection(int index, int choices) {
  if (index < 0) {
    return -1;
  }
  // With 20 choices, 25 becomes 19; with 0 choices, index 0 becomes -1, the same as none.
  return index >= choices ? choices - 1 : index;
}

ValuePath splitValuePath(std::string_view path) {
  // In UTF-8 no byte of a multi-byte character equals the backslash, so the last backslash
  // byte is always a character of its own.
  const std::size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) {
    return {{}, path};
  }
  // A\B\C gives A\B and C. Both parts are views into the caller's text, which must outlive them.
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
  return code.empty() ? std::string(kDefaultAccessCode) : code;
}

std::optional<int> storedSelection(const platform::SettingsStore& store, std::string_view path,
                                   int choices) {
  const std::string stored = readTextValue(store, kCurrentUser, path);
  // Returning none here keeps "nothing stored" apart from a stored "0", so each caller can pick
  // its own default.
  if (stored.empty()) {
    return std::nullopt;
  }
  return clampSelection(text::textToInteger(stored), choices);
}

// Nothing stored reads as 0, the first entry, as the text-to-integer rule reads an empty text.
StoredSelections restoreSelections(const platform::SettingsStore& store) {
  return {storedSelection(store, kDeviceIdPath, kDeviceChoices).value_or(0),
          storedSelection(store, kComPortPath, kComPortChoices).value_or(0)};
}

namespace {

std::optional<platform::StoreFailure> storeText(platform::SettingsStore& store,
                                                std::string_view path, std::string_view text) {
  if (writeTextValue(store, kCurrentUser, path, text)) {
    return std::nullopt;
  }
  // A store that fails without saying why is still a failure.
  return store.lastFailure().value_or(
      platform::StoreFailure{std::string(path), "the store refused the value"});
}

}  // namespace

std::optional<platform::StoreFailure> saveSelections(platform::SettingsStore& store,
                                                     const StoredSelections& selections) {
  if (auto failed = saveDeviceSelection(store, selections.deviceIndex)) {
    return failed;
  }
  return storeText(store, kComPortPath, text::integerToText(selections.comPortIndex));
}

std::optional<platform::StoreFailure> saveDeviceSelection(platform::SettingsStore& store,
                                                          int deviceIndex) {
  return storeText(store, kDeviceIdPath, text::integerToText(deviceIndex));
}

FollowedAddress followNewAddress(platform::SettingsStore& store, int address) {
  FollowedAddress followed;
  followed.deviceIndex = clampSelection(address - 1, kDeviceChoices);
  followed.unsaved = saveDeviceSelection(store, followed.deviceIndex);
  return followed;
}

std::string settingsReadFailureText(const platform::StoreFailure& failure) {
  return "the settings in " + failure.place + " cannot be read: " + failure.reason;
}

std::string settingsWriteFailureText(const platform::StoreFailure& failure) {
  return "the settings in " + failure.place + " could not be stored: " + failure.reason;
}

}  // namespace orven::session
