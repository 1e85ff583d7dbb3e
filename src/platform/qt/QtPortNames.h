#pragma once
// COM port numbers on Linux: mapped in the [Ports] group of the tool's settings file
// (COM3=/dev/ttyUSB7), otherwise by the usual device names (see ComPortRule.h). The file is
// read as the settings store reads it (IniFile), each time a path is asked for.

#include <QString>

#include "platform/SerialDevice.h"

namespace orven::platform::qt {

class QtPortNames final : public PortNames {
 public:
  explicit QtPortNames(QString settingsFile) : m_settingsFile(std::move(settingsFile)) {}
  std::string devicePath(int comNumber) const override;

 private:
  QString m_settingsFile;
};

}  // namespace orven::platform::qt
