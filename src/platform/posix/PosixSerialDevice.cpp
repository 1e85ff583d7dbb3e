#include "platform/posix/PosixSerialDevice.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/posix/CustomSpeed.h"
#include "platform/posix/DeviceHolder.h"

namespace orven::platform::posix {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The rates termios names; 14400 and others between them go through CustomSpeed.
struct StandardRate {
  int baud;
  speed_t speed;
};
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// B0 when termios has no constant for `baud`.
speed_t standardSpeed(int baud) {
  for (const StandardRate& rate : kStandardRates) {
    if (rate.baud == baud) {
      return rate.speed;
    }
  }
  return B0;
}

tcflag_t dataBitsFlag(int bits) {
  switch (bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

int pollTimeout(steady_clock::duration left) {
  const auto ms = std::chrono::ceil<milliseconds>(left).count();
  return static_cast<int>(std::clamp<milliseconds::rep>(ms, 0, INT_MAX));
}

template <typename... Args>
void callHandler(const std::function<void(Args...)>& handler, std::type_identity_t<Args>... args) {
  // A copy, so that a handler may replace itself while it runs.
  if (std::function<void(Args...)> copy = handler) {
    copy(args...);
  }
}

}  // namespace

OpenFailure openFailureFor(int error) {
  using Cause = OpenFailure::Cause;
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return {Cause::Missing, "no such device"};
    case EACCES:
    case EPERM:
      return {Cause::PermissionDenied, "permission denied"};
    case EBUSY:
    case EWOULDBLOCK:  // flock()
      return {Cause::Busy, "in use by another program"};
    default: {
      std::string reason = std::strerror(error);
      if (!reason.empty()) {
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      }
      return {Cause::Unknown, reason};
    }
  }
}

std::string deniedReason(std::string_view owner, std::string_view group, bool groupMayOpen) {
  const std::string name(group);
  if (!groupMayOpen) {
    return "permission denied; only its owner " + std::string(owner) + " may open it (its group " +
           name + " may not)";
  }
  if (group == "dialout") {
    return "permission denied; add your user to the dialout group (sudo usermod -aG dialout "
           "$USER) and log in again";
  }
  return "permission denied; the device belongs to the group " + name +
         ": add your user to it (sudo usermod -aG " + name + " $USER) and log in again";
}

OpenFailure deniedFailure(std::string_view path) {
  OpenFailure failure = openFailureFor(EACCES);
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) {
    return failure;
  }
  std::vector<char> buffer(16384);
  struct passwd user {};
  struct passwd* foundUser = nullptr;
  struct group owners {};
  struct group* foundGroup = nullptr;
  const std::string owner =
      ::getpwuid_r(info.st_uid, &user, buffer.data(), buffer.size(), &foundUser) == 0 && foundUser
          ? std::string(foundUser->pw_name)
          : std::to_string(info.st_uid);
  const std::string groupName =
      ::getgrgid_r(info.st_gid, &owners, buffer.data(), buffer.size(), &foundGroup) == 0 &&
              foundGroup
          ? std::string(foundGroup->gr_name)
          : std::to_string(info.st_gid);
  const bool groupMayOpen = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  failure.reason = deniedReason(owner, groupName, groupMayOpen);
  return failure;
}

std::string lineSettingsText(const LineSettings& settings) {
  return std::to_string(settings.baudRate) + " baud, " + std::to_string(settings.dataBits) + "N" +
         std::to_string(settings.stopBits);
}

OpenFailure busyFailure(std::string_view devicePath) {
  OpenFailure failure = openFailureFor(EBUSY);
  const DeviceNames names[] = {deviceNames(devicePath)};
  if (const std::string holder = findHolders(names).front().holder; !holder.empty()) {
    failure.reason = "in use by " + holder;
  }
  return failure;
}

OpenFailure permissionFailure(std::string_view path) {
  const std::string name(path);
  // Non-blocking: no wait for a modem's carrier.
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      return deniedFailure(name);
    }
    return error == EBUSY ? busyFailure(name) : openFailureFor(error);
  }
  ::close(fd);
  return busyFailure(name);
}

PosixSerialDevice::PosixSerialDevice(PollLoop& loop) : m_loop(loop) {}

PosixSerialDevice::~PosixSerialDevice() {
  close();
}

bool PosixSerialDevice::open(std::string_view path, const LineSettings& settings) {
  close();
  m_lastFailure = {};
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  auto fail = [&](OpenFailure failure) {
    if (fd >= 0) {
      ::close(fd);
    }
    // Looked for once our own descriptor is closed: any left belongs to the holder.
    m_lastFailure =
        failure.cause == OpenFailure::Cause::Busy ? busyFailure(name) : std::move(failure);
    return false;
  };
  if (fd < 0) {
    const int error = errno;
    return fail(error == EACCES || error == EPERM ? deniedFailure(name) : openFailureFor(error));
  }
  // The lock before TIOCEXCL: a device locked by another program is left as that program set
  // it up.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return fail(openFailureFor(errno));
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    if (errno == ENOTTY) {
      return fail({OpenFailure::Cause::Refused, "not a serial device"});
    }
    return fail(openFailureFor(errno));
  }
  if (std::string refused = applySettings(fd, settings); !refused.empty()) {
    ::ioctl(fd, TIOCNXCL);
    return fail({OpenFailure::Cause::Refused, std::move(refused)});
  }
  // A pseudo-terminal has no modem lines ("Inappropriate ioctl"): RTS is a wish, not a setting
  // the data depends on.
  int rts = TIOCM_RTS;
  ::ioctl(fd, settings.rts ? TIOCMBIS : TIOCMBIC, &rts);
  ::tcflush(fd, TCIOFLUSH);
  m_fd = fd;
  m_baudRate = settings.baudRate;
  ++m_session;
  m_loop.watch(fd, [this](short revents) { readAvailable(revents); });
  return true;
}

std::string PosixSerialDevice::applySettings(int fd, const LineSettings& settings) {
  if (settings.dataBits < 5 || settings.dataBits > 8 ||
      (settings.stopBits != 1 && settings.stopBits != 2) || settings.baudRate <= 0) {
    return "cannot do " + lineSettingsText(settings);
  }
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) {
    return "not a serial device";
  }
  // Raw: every byte as it is, no echo, no line editing, no software flow control.
  ::cfmakeraw(&mode);
  mode.c_iflag &= ~tcflag_t(IXOFF | IXANY | INPCK);
  mode.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
  mode.c_cflag |= dataBitsFlag(settings.dataBits) | CREAD | CLOCAL;
  if (settings.stopBits == 2) {
    mode.c_cflag |= CSTOPB;
  }
  // Reads return at once with what there is.
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  // The input speed follows the output speed: no separate one left from an earlier user.
  mode.c_cflag &= ~tcflag_t(CIBAUD);
  const speed_t speed = standardSpeed(settings.baudRate);
  if (speed != B0) {
    ::cfsetispeed(&mode, speed);
    ::cfsetospeed(&mode, speed);
  }
  // tcsetattr() succeeds when any of the changes was made: read back what the driver took.
  termios taken{};
  constexpr tcflag_t kLine = CSIZE | PARENB | CSTOPB | CRTSCTS;
  if (::tcsetattr(fd, TCSANOW, &mode) != 0 || ::tcgetattr(fd, &taken) != 0 ||
      (taken.c_cflag & kLine) != (mode.c_cflag & kLine) ||
      (speed != B0 && ::cfgetospeed(&taken) != speed)) {
    return "the device refused " + lineSettingsText(settings);
  }
  if (speed == B0) {
    // A UART takes a rate within about 2 % of the one asked for.
    const auto asked = static_cast<unsigned>(settings.baudRate);
    const unsigned got = setCustomSpeed(fd, asked);
    if (got == 0 || std::max(got, asked) - std::min(got, asked) > asked / 50) {
      return "the device cannot do " + std::to_string(settings.baudRate) + " baud";
    }
  }
  return {};
}

void PosixSerialDevice::close() {
  m_loop.dropPosted(this);
  if (m_fd >= 0) {
    m_loop.unwatch(m_fd);
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);  // also releases the lock
    m_fd = -1;
  }
  ++m_session;
}

void PosixSerialDevice::purge() {
  if (m_fd >= 0) {
    ::tcflush(m_fd, TCIOFLUSH);
  }
}

void PosixSerialDevice::purgeInput() {
  if (m_fd >= 0) {
    ::tcflush(m_fd, TCIFLUSH);
  }
}

bool PosixSerialDevice::write(std::span<const std::uint8_t> bytes, milliseconds timeout) {
  if (m_fd < 0) {
    return false;
  }
  if (bytes.empty()) {
    return true;
  }
  const auto deadline =
      steady_clock::now() + std::clamp(timeout, milliseconds(0), milliseconds(INT_MAX));
  switch (writeAndDrain(m_fd, bytes, m_baudRate, deadline)) {
    case WriteResult::Sent:
      return true;
    case WriteResult::TimedOut:
      return false;
    case WriteResult::Failed:
      failed();
      return false;
  }
  return false;
}

WriteResult writeAndDrain(int fd, std::span<const std::uint8_t> bytes, int baudRate,
                          steady_clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      // The driver's buffer is full: wait for room, up to the deadline.
      const auto left = deadline - steady_clock::now();
      if (left <= steady_clock::duration::zero()) {
        return WriteResult::TimedOut;
      }
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, pollTimeout(left)) > 0 &&
          (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return WriteResult::Failed;
      }
      continue;
    }
    return WriteResult::Failed;  // EIO: the device is gone or its peer hung up
  }
  // write() is done once the bytes are in the driver, which may still hold them. tcdrain()
  // waits for them without a time-out, so the driver's count of them is watched first, until
  // the deadline; once it is zero, tcdrain() has only the UART's own few bytes left to wait
  // for, sent within a few character times, as no flow control holds them.
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
      return WriteResult::Failed;
    }
    if (queued <= 0) {
      break;
    }
    const auto left = std::chrono::duration_cast<microseconds>(deadline - steady_clock::now());
    if (left <= microseconds(0)) {
      return WriteResult::TimedOut;
    }
    // About the time the bytes take on the line (ten bits each), a short step at most.
    const std::int64_t baud = std::max(baudRate, 1);
    const microseconds onTheLine(std::int64_t{queued} * 10 * 1'000'000 / baud);
    std::this_thread::sleep_for(
        std::min({std::clamp(onTheLine, microseconds(500), microseconds(20'000)), left}));
  }
  while (::tcdrain(fd) != 0) {
    if (errno != EINTR) {
      return WriteResult::Failed;
    }
  }
  return WriteResult::Sent;
}

void PosixSerialDevice::readAvailable(short revents) {
  // A hang-up shows in poll()'s events: with VMIN and VTIME 0 a read of an empty input returns
  // 0 also on a line that is fine (and on a pseudo-terminal whose peer is gone).
  bool broken = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  constexpr std::size_t kStep = 4096;
  std::size_t size = 0;
  for (;;) {
    if (m_readBuffer.size() < size + kStep) {
      m_readBuffer.resize(size + kStep);
    }
    const ssize_t n = ::read(m_fd, m_readBuffer.data() + size, kStep);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) == kStep) {
        continue;  // there may be more
      }
      break;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno != EAGAIN) {
      broken = true;
    }
    break;
  }
  const unsigned session = m_session;
  if (size > 0) {
    callHandler(m_onBytesReceived, std::span<const std::uint8_t>(m_readBuffer.data(), size));
  }
  // Unless the handler has closed or reopened the device meanwhile.
  if (broken && session == m_session) {
    failed();
  }
}

void PosixSerialDevice::failed() {
  close();
  m_loop.post(this, [this] { callHandler(m_onFailed); });
}

}  // namespace orven::platform::posix
