#pragma once
// The serial device on termios, for the command-line tool on Linux.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SerialDevice.h"
#include "platform/posix/PollLoop.h"

namespace orven::platform::posix {

// Received bytes are read and handed on when the loop finds the descriptor readable, in
// runUntil() and so never inside another event; nothing is read while a handler runs, so
// bytes that arrive meanwhile wait in the driver, where a purge reaches them. All a wake-up
// finds goes over in one chunk, with no wait for more (as on Qt: a wait of at most one
// character time saves no wake-up on a reply that arrives at the line's rate). The loop must
// outlive the device.
class PosixSerialDevice final : public SerialDevice {
 public:
  explicit PosixSerialDevice(PollLoop& loop);
  ~PosixSerialDevice() override;
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  // Exclusive twice over: TIOCEXCL keeps other users' programs out (root ignores it), and an
  // exclusive flock() on the open device holds for any path to it and any user.
  bool open(std::string_view path, const LineSettings& settings) override;
  OpenFailure lastOpenFailure() const override { return m_lastFailure; }
  void close() override;
  bool isOpen() const override { return m_fd >= 0; }
  void purge() override;
  void purgeInput() override;
  bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override;
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override {
    m_onBytesReceived = std::move(handler);
  }
  void onFailed(std::function<void()> handler) override { m_onFailed = std::move(handler); }

 private:
  // Sets raw 8N1 (or the data and stop bits asked for) at the baud rate; empty on success,
  // else why the device refused.
  std::string applySettings(int fd, const LineSettings& settings);
  void readAvailable(short revents);
  // Closes the device after a read, write or hang-up error; the failed event follows once the
  // running event is done.
  void failed();

  PollLoop& m_loop;
  int m_fd = -1;
  int m_baudRate = 9600;
  // Counts opens and closes: a handler called while reading may close or reopen the device.
  unsigned m_session = 0;
  OpenFailure m_lastFailure;
  std::vector<std::uint8_t> m_readBuffer;
  std::function<void(std::span<const std::uint8_t>)> m_onBytesReceived;
  std::function<void()> m_onFailed;
};

// How writeAndDrain() ended.
enum class WriteResult { Sent, TimedOut, Failed };

// Writes `bytes` to `fd`, a non-blocking serial descriptor at `baudRate`, and waits until the
// driver has sent them, all by the deadline. Failed: a write or hang-up error (the device is
// gone). Nothing is read meanwhile. Both platforms of Linux write through it.
WriteResult writeAndDrain(int fd, std::span<const std::uint8_t> bytes, int baudRate,
                          std::chrono::steady_clock::time_point deadline);

// Why an open() that set `error` (errno) failed, for the user. Busy says only "in use by
// another program"; open() names the holder where it can find it. PermissionDenied says only
// "permission denied"; deniedFailure() says who may open the device.
OpenFailure openFailureFor(int error);

// PermissionDenied for `path`, named by the device's owner and group: the advice to join the
// group where the group may read and write it.
OpenFailure deniedFailure(std::string_view path);

// The reason of deniedFailure(): joining `group` is advised when `groupMayOpen` (its mode gives
// the group reading and writing); the command for the dialout group is as Debian's guides give it.
std::string deniedReason(std::string_view owner, std::string_view group, bool groupMayOpen);

// "9600 baud, 8N1", as the failures of a refused open name the line settings.
std::string lineSettingsText(const LineSettings& settings);

// Busy, naming the program that holds `devicePath` where findHolders() finds it.
OpenFailure busyFailure(std::string_view devicePath);

// Why `path` did not open, for a caller whose serial library says only "permission" for a
// denied open, a device another program opened exclusively and a lock file another program
// holds alike (QSerialPort). An open is tried here and closed at once: its error tells denied
// from busy, and a device that does open was kept out by a lock, so it is busy.
OpenFailure permissionFailure(std::string_view path);

}  // namespace orven::platform::posix
