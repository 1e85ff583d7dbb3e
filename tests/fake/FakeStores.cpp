/*
 * Keeps settings and port paths in maps, with failures that a test can switch on. Each call that
 * can fail clears m_failure before anything else and fills it only when it fails, so lastFailure()
 * tells of the latest such call. set() and get() go straight to the map and leave both the failure
 * and the write count alone.
 */
#include "fake/FakeStores.h"

namespace orven::fake {

FakeSettingsStore::Key FakeSettingsStore::key(int root, std::string_view keyPath,
                                              std::string_view valueName) {
  // A value stored under root 9 gets root 3 in its key, so reading it under 0 or 3 finds it.
  const int kept = root >= 1 && root <= 5 ? root : kCurrentUser;
  return {kept, std::string(keyPath), std::string(valueName)};
}

std::string FakeSettingsStore::readText(int root, std::string_view keyPath,
                                        std::string_view valueName) const {
  m_failure.reset();
  if (m_readFailure) {
    m_failure = platform::StoreFailure{std::string(kPlace), *m_readFailure};
    return {};
  }
  // A missing value and a stored empty text read alike here; get() tells them apart.
  return get(keyPath, valueName, root).value_or(std::string());
}

bool FakeSettingsStore::writeText(int root, std::string_view keyPath, std::string_view valueName,
                                  std::string_view text) {
  ++m_writeCount;
  m_failure.reset();
  if (m_failWrites) {
    m_failure = platform::StoreFailure{std::string(kPlace), "Permission denied"};
    return false;
  }
  set(keyPath, valueName, text, root);
  return true;
}

void FakeSettingsStore::set(std::string_view keyPath, std::string_view valueName,
                            std::string_view text, int root) {
  m_values[key(root, keyPath, valueName)] = text;
}

std::optional<std::string> FakeSettingsStore::get(std::string_view keyPath,
                                                  std::string_view valueName, int root) const {
  const auto found = m_values.find(key(root, keyPath, valueName));
  if (found == m_values.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::string FakePortNames::devicePath(int comNumber) const {
  m_failure.reset();
  if (m_readFailure) {
    m_failure = platform::StoreFailure{std::string(FakeSettingsStore::kPlace), *m_readFailure};
    return {};
  }
  // Port 7 gives "COM7" without an entry; an empty path set for it is returned as it is.
  const auto found = m_paths.find(comNumber);
  return found != m_paths.end() ? found->second : "COM" + std::to_string(comNumber);
}

}  // namespace orven::fake
