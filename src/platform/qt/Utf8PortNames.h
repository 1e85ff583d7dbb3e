#pragma once
// The COM port names of another PortNames, for a serial device that takes its path as text
// (QSerialPort takes a QString, which cannot hold bytes that are not UTF-8). A path that is
// UTF-8 is passed on as it is. The device behind any other path is reached by its real path
// instead (a symlink's target); when that is no UTF-8 either, the port names no device, rather
// than a path with other bytes that might name another one.

#include "platform/SerialDevice.h"

namespace orven::platform::qt {

class Utf8PortNames final : public PortNames {
 public:
  explicit Utf8PortNames(const PortNames& names) : m_names(names) {}
  std::string devicePath(int comNumber) const override;
  std::optional<StoreFailure> lastFailure() const override { return m_names.lastFailure(); }

 private:
  const PortNames& m_names;
};

}  // namespace orven::platform::qt
