#pragma once
// In-memory settings store and port naming for tests.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/SerialDevice.h"
#include "platform/SettingsStore.h"

namespace orven::fake {

// Values by (root, key path, value name), compared exactly. Roots 1 to 5 are kept apart; any
// other root is the current user (3), as the contract says. Missing values read as the empty
// text.
class FakeSettingsStore final : public platform::SettingsStore {
 public:
  static constexpr int kCurrentUser = 3;

  std::string readText(int root, std::string_view keyPath,
                       std::string_view valueName) const override;
  // Fails, leaving the store as it was, while failWrites(true) is in force.
  bool writeText(int root, std::string_view keyPath, std::string_view valueName,
                 std::string_view text) override;
  std::optional<platform::StoreFailure> lastFailure() const override { return m_failure; }

  // Direct access for tests; counts as no write.
  void set(std::string_view keyPath, std::string_view valueName, std::string_view text,
           int root = kCurrentUser);
  // None when the value was never stored.
  std::optional<std::string> get(std::string_view keyPath, std::string_view valueName,
                                 int root = kCurrentUser) const;
  void failWrites(bool fail) { m_failWrites = fail; }
  // While set, every read fails with this reason (the place is kPlace) and reads empty.
  void failReads(std::optional<std::string> reason) { m_readFailure = std::move(reason); }
  static constexpr std::string_view kPlace = "fake.conf";
  // writeText calls so far, failed ones included.
  int writeCount() const { return m_writeCount; }

 private:
  using Key = std::tuple<int, std::string, std::string>;
  static Key key(int root, std::string_view keyPath, std::string_view valueName);

  std::map<Key, std::string> m_values;
  bool m_failWrites = false;
  std::optional<std::string> m_readFailure;
  mutable std::optional<platform::StoreFailure> m_failure;
  int m_writeCount = 0;
};

// "COM<n>" for port n, unless a path was set for it.
class FakePortNames final : public platform::PortNames {
 public:
  std::string devicePath(int comNumber) const override;
  std::optional<platform::StoreFailure> lastFailure() const override { return m_failure; }
  void setDevicePath(int comNumber, std::string_view path) { m_paths[comNumber] = path; }
  // As a [Ports] key: the path, listed by mappedPorts() too.
  void mapPort(int comNumber, std::string_view path) {
    setDevicePath(comNumber, path);
    m_mapped[comNumber] = path;
  }
  std::vector<platform::MappedPort> mappedPorts() const override {
    std::vector<platform::MappedPort> mapped;
    for (const auto& [number, path] : m_mapped) {
      mapped.push_back({number, path});
    }
    return mapped;
  }
  // While set, devicePath() names no device and fails with this reason (the place is
  // FakeSettingsStore::kPlace).
  void failReads(std::optional<std::string> reason) { m_readFailure = std::move(reason); }

 private:
  std::map<int, std::string> m_paths;
  std::map<int, std::string> m_mapped;
  std::optional<std::string> m_readFailure;
  mutable std::optional<platform::StoreFailure> m_failure;
};

}  // namespace orven::fake
