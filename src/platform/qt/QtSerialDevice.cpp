#include "platform/qt/QtSerialDevice.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <QMetaObject>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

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
  m_failedWhileWriting = false;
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

bool QtSerialDevice::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  if (!m_port.isOpen()) {
    return false;
  }
  if (bytes.empty()) {
    return true;
  }
  const QDeadlineTimer deadline(timeout);
  m_writing = true;
  const auto size = static_cast<qint64>(bytes.size());
  bool ok = m_port.write(reinterpret_cast<const char*>(bytes.data()), size) == size;
  while (ok && !m_failedWhileWriting && m_port.bytesToWrite() > 0) {
    const qint64 left = deadline.remainingTime();
    ok = left > 0 && m_port.waitForBytesWritten(static_cast<int>(left));
  }
  ok = ok && !m_failedWhileWriting && drain(deadline);
  m_writing = false;
  if (m_failedWhileWriting) {
    closeOnFailure();
    return false;
  }
  if (!m_pending.isEmpty()) {
    // Not from inside write(): once the event loop is back.
    QMetaObject::invokeMethod(
        &m_port, [this] { scheduleDelivery(); }, Qt::QueuedConnection);
  }
  return ok;
}

// QSerialPort is done once the bytes are in the driver, which may still hold them. tcdrain()
// waits for them without a time-out, so the driver's count of them is watched first, until the
// deadline; once it is zero, tcdrain() has only the UART's own few bytes left to wait for, sent
// within a few character times, as no flow control holds them.
bool QtSerialDevice::drain(const QDeadlineTimer& deadline) {
  using std::chrono::microseconds;
  const int descriptor = static_cast<int>(m_port.handle());
  for (;;) {
    int queued = 0;
    if (::ioctl(descriptor, TIOCOUTQ, &queued) != 0) {
      m_failedWhileWriting = true;  // hung up or gone
      return false;
    }
    if (queued <= 0) {
      break;
    }
    const auto left = microseconds(deadline.remainingTimeNSecs() / 1000);
    if (left <= microseconds(0)) {
      return false;
    }
    // About the time the bytes take on the line (ten bits each), a short step at most.
    const qint32 baud = std::max<qint32>(m_port.baudRate(), 1);
    const microseconds onTheLine(std::int64_t{queued} * 10 * 1'000'000 / baud);
    std::this_thread::sleep_for(
        std::min({std::clamp(onTheLine, microseconds(500), microseconds(20'000)), left}));
  }
  while (::tcdrain(descriptor) != 0) {
    if (errno != EINTR) {
      m_failedWhileWriting = true;
      return false;
    }
  }
  return true;
}

// Everything this wake-up finds goes over in one chunk. The device does not wait for more: a
// wait of at most one character time still leaves a wake-up a byte for a reply that arrives
// at the line's rate, and the wait's own wake-up made such a reply cost more CPU, not less.
void QtSerialDevice::readAvailable() {
  m_pending += m_port.readAll();
  if (!m_writing) {
    scheduleDelivery();
  }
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
  if (m_writing) {
    m_failedWhileWriting = true;
    return;
  }
  closeOnFailure();
}

void QtSerialDevice::closeOnFailure() {
  close();
  // From inside write() the gate holds the event until the running handler has returned.
  m_gate.raise(&m_port, [this, closes = m_closes] {
    if (closes == m_closes) {
      callHandler(m_onFailed);
    }
  });
}

}  // namespace orven::platform::qt
