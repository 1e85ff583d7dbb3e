#include "platform/qt/QtSerialDevice.h"

#include <sys/file.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "platform/posix/PosixSerialDevice.h"
#include "platform/qt/QtText.h"

namespace orven::platform::qt {

namespace {

// Why QSerialPort did not open `path`, in the texts of the POSIX device. It reports a denied
// open, a device held exclusively and a lock file held by another program all as a permission
// error, so that cause is looked at on its own.
OpenFailure failureOf(QSerialPort::SerialPortError error, std::string_view path,
                      const QString& text) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return posix::openFailureFor(ENOENT);
    case QSerialPort::PermissionError:
      return posix::permissionFailure(path);
    default: {
      std::string reason = text.toStdString();
      if (!reason.empty()) {
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      }
      return {OpenFailure::Cause::Unknown, reason};
    }
  }
}

}  // namespace

QtSerialDevice::QtSerialDevice(EventGate& gate) : m_gate(gate) {
  QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] { readAvailable(); });
  QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                   [this](QSerialPort::SerialPortError error) { failed(error); });
}

bool QtSerialDevice::open(std::string_view path, const LineSettings& settings) {
  close();
  m_lastFailure = {};
  m_port.setPortName(toQString(path));
  if (!m_port.open(QIODevice::ReadWrite)) {
    m_lastFailure = failureOf(m_port.error(), path, m_port.errorString());
    return false;
  }
  // QSerialPort locks the device by a lock file named after the path (a second path to the
  // same device escapes it) and by TIOCEXCL (which root ignores). An exclusive flock on the
  // descriptor holds for any path and any user.
  if (::flock(static_cast<int>(m_port.handle()), LOCK_EX | LOCK_NB) != 0) {
    close();
    // Looked for once our own descriptor is closed: any left belongs to the holder.
    m_lastFailure = posix::busyFailure(path);
    return false;
  }
  if (!applySettings(settings)) {
    close();
    m_lastFailure = {OpenFailure::Cause::Refused,
                     "the device refused " + posix::lineSettingsText(settings)};
    return false;
  }
  // A pseudo-terminal has no modem lines ("Inappropriate ioctl"): RTS is a wish, not a setting
  // the data depends on.
  m_port.setRequestToSend(settings.rts);
  m_port.clearError();
  purge();
  return true;
}

bool QtSerialDevice::applySettings(const LineSettings& settings) {
  if (settings.dataBits < 5 || settings.dataBits > 8 ||
      (settings.stopBits != 1 && settings.stopBits != 2)) {
    return false;
  }
  return m_port.setBaudRate(settings.baudRate) &&
         m_port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits)) &&
         m_port.setParity(QSerialPort::NoParity) &&
         m_port.setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
         m_port.setFlowControl(QSerialPort::NoFlowControl);
}

void QtSerialDevice::close() {
  ++m_closes;
  if (m_port.isOpen()) {
    m_port.close();
  }
  m_pending.clear();
}

void QtSerialDevice::purge() {
  if (m_port.isOpen()) {
    m_port.clear(QSerialPort::AllDirections);
  }
  m_pending.clear();
}

void QtSerialDevice::purgeInput() {
  if (m_port.isOpen()) {
    // Also empties what QSerialPort has read but not yet handed over.
    m_port.clear(QSerialPort::Input);
  }
  m_pending.clear();
}

// The bytes go to the descriptor directly, not through QSerialPort's write buffer: its write
// notifier, switched on for every write and off again at the next turn of the event loop, woke
// the loop twice more per request (GLib wakes its loop for each change of the descriptors it
// polls). Nothing is read or reported from inside write().
bool QtSerialDevice::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  if (!m_port.isOpen()) {
    return false;
  }
  if (bytes.empty()) {
    return true;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  switch (posix::writeAndDrain(static_cast<int>(m_port.handle()), bytes,
                               static_cast<int>(m_port.baudRate()), deadline)) {
    case posix::WriteResult::Sent:
      return true;
    case posix::WriteResult::TimedOut:
      return false;
    case posix::WriteResult::Failed:
      // The gate holds the failed event until the running handler has returned.
      closeOnFailure();
      return false;
  }
  return false;
}

// Everything this wake-up finds goes over in one chunk. The device does not wait for more: a
// wait of at most one character time still leaves a wake-up a byte for a reply that arrives
// at the line's rate, and the wait's own wake-up made such a reply cost more CPU, not less.
void QtSerialDevice::readAvailable() {
  m_pending += m_port.readAll();
  scheduleDelivery();
}

void QtSerialDevice::scheduleDelivery() {
  // The gate queues the delivery while a handler runs; outside one it runs now.
  m_gate.raise(&m_port, [this] { deliver(); });
}

void QtSerialDevice::deliver() {
  if (m_pending.isEmpty()) {
    return;
  }
  QByteArray chunk;
  chunk.swap(m_pending);
  callHandler(m_onBytesReceived,
              std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                            static_cast<std::size_t>(chunk.size())));
}

void QtSerialDevice::failed(QSerialPort::SerialPortError error) {
  // A device that is gone stays readable with an error forever: QSerialPort would report it
  // again on every turn of the event loop. Closing ends that.
  if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
      error != QSerialPort::ResourceError) {
    return;
  }
  if (!m_port.isOpen()) {
    return;
  }
  closeOnFailure();
}

void QtSerialDevice::closeOnFailure() {
  close();
  m_gate.raise(&m_port, [this, closes = m_closes] {
    if (closes == m_closes) {
      callHandler(m_onFailed);
    }
  });
}

}  // namespace orven::platform::qt
