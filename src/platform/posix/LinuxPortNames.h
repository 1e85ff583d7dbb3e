#pragma once
// COM port numbers on Linux: mapped in the [Ports] group of the tool's settings file
// (COM3=/dev/ttyUSB7), otherwise by the usual device names (see ComPortRule.h). The file is
// read as the settings store reads it (IniFile), each time a path is asked for. A mapped path
// is given as its bytes, as written, whether UTF-8 or not: the system opens any. A file that is
// there but cannot be read names no device at all: the usual names might be another device.

#include <optional>
#include <string>

#include "platform/IniFile.h"
#include "platform/SerialDevice.h"

namespace orven::platform::posix {

class LinuxPortNames final : public PortNames {
 public:
  explicit LinuxPortNames(std::string settingsFile) : m_settingsFile(std::move(settingsFile)) {}
  std::string devicePath(int comNumber) const override;
  // The keys COM1..COM<kHighestMappedPort> of [Ports] set to a path.
  std::vector<MappedPort> mappedPorts() const override;

  static constexpr int kHighestMappedPort = 256;
  std::optional<StoreFailure> lastFailure() const override { return m_failure; }

 private:
  // The settings file as IniFile reads it (empty when there is none); none, with lastFailure()
  // set, when it is there but cannot be read.
  std::optional<IniFile> readSettings() const;

  std::string m_settingsFile;
  mutable std::optional<StoreFailure> m_failure;
};

}  // namespace orven::platform::posix
