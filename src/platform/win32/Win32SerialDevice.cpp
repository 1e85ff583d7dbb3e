#include "platform/win32/Win32SerialDevice.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/win32/Text.h"

namespace orven::platform::win32 {
namespace {

// A read returns once no byte has come for one character time (readInterval()), and at the
// latest after this long, with or without bytes.
constexpr DWORD kReadWait = 200;
constexpr std::size_t kReadSize = 4096;
// Empty reads that return well before kReadWait, in a row, after which the reader pauses for
// kReadWait: a device that keeps answering "nothing" at once must not make it spin.
constexpr int kQuickEmptyReads = 3;
// How much longer than its own time-out a write is waited for before it is cancelled.
constexpr DWORD kWriteGrace = 1000;

// "9600 baud, 8N1", for a refusal.
std::string lineText(const LineSettings& settings) {
  return std::to_string(settings.baudRate) + " baud, " + std::to_string(settings.dataBits) + "N" +
         std::to_string(settings.stopBits);
}

// One character time in whole milliseconds, rounded down: the interval the driver waits for
// another byte before a read returns. Its time-outs count in milliseconds, and 0 would turn the
// interval off, so above 10000 baud (11 bits) the wait is the 1 ms it can do.
DWORD readInterval(const LineSettings& settings) {
  const auto character = characterTime(settings);
  return static_cast<DWORD>(std::max<std::chrono::microseconds::rep>(1, character.count() / 1000));
}

}  // namespace

OpenFailure openFailureOf(DWORD error) {
  using Cause = OpenFailure::Cause;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {Cause::Missing, "no such device"};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return {Cause::Busy, "in use by another program"};
    default:
      return {Cause::Unknown, systemMessage(error)};
  }
}

Win32SerialDevice::Win32SerialDevice(WindowEvents& events)
    : m_events(events), m_messages([this](UINT message, WPARAM, LPARAM) {
        if (message == kBytesWaiting) {
          deliverWaiting();
        } else if (message == kDeviceFailed && m_failed) {
          closeOnFailure();
        }
      }) {
  m_stopReading = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_writeDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

Win32SerialDevice::~Win32SerialDevice() {
  close();
  for (HANDLE event : {m_stopReading, m_writeDone, m_read.hEvent}) {
    if (event != nullptr) {
      CloseHandle(event);
    }
  }
}

bool Win32SerialDevice::open(std::string_view path, const LineSettings& settings) {
  close();
  m_openFailure = {};
  // Share mode 0: no other handle to the port, in this process or another.
  HANDLE port = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    m_openFailure = openFailureOf(GetLastError());
    return false;
  }
  m_port = port;
  if (!configure(settings)) {
    CloseHandle(m_port);
    m_port = INVALID_HANDLE_VALUE;
    return false;
  }
  PurgeComm(m_port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  {
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
    m_wakePosted = false;
  }
  ++m_session;
  m_failed = false;
  ResetEvent(m_stopReading);
  m_reader = std::thread([this] { readLoop(); });
  return true;
}

bool Win32SerialDevice::configure(const LineSettings& settings) {
  using Cause = OpenFailure::Cause;
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!GetCommState(m_port, &dcb)) {
    m_openFailure = {Cause::Refused, "not a serial port: " + systemMessage(GetLastError())};
    return false;
  }
  const DWORD driverRts = dcb.fRtsControl;
  dcb.BaudRate = static_cast<DWORD>(std::max(settings.baudRate, 0));
  m_baudRate = dcb.BaudRate;
  dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
  dcb.Parity = NOPARITY;
  dcb.fParity = FALSE;
  dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  // Otherwise the first line error would fail every read until ClearCommError.
  dcb.fAbortOnError = FALSE;
  dcb.fRtsControl = settings.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  // fDtrControl stays as the driver has it.
  if (!SetCommState(m_port, &dcb)) {
    // A device that cannot drive RTS (a pseudo-terminal) still carries 8N1 data.
    dcb.fRtsControl = driverRts;
    if (!SetCommState(m_port, &dcb)) {
      m_openFailure = {Cause::Refused, "refused the line settings (" + lineText(settings) + ")"};
      return false;
    }
  }
  m_timeouts = {};
  m_timeouts.ReadIntervalTimeout = readInterval(settings);
  m_timeouts.ReadTotalTimeoutConstant = kReadWait;
  if (!SetCommTimeouts(m_port, &m_timeouts)) {
    m_openFailure = {Cause::Refused, "refused the time-outs: " + systemMessage(GetLastError())};
    return false;
  }
  return true;
}

void Win32SerialDevice::close() {
  ++m_closes;
  if (m_port == INVALID_HANDLE_VALUE) {
    return;
  }
  SetEvent(m_stopReading);
  if (m_reader.joinable()) {
    m_reader.join();
  }
  CloseHandle(m_port);
  m_port = INVALID_HANDLE_VALUE;
  {
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
    m_wakePosted = false;
  }
  ++m_session;
  m_failed = false;
}

bool Win32SerialDevice::isOpen() const {
  return m_port != INVALID_HANDLE_VALUE && !m_failed;
}

void Win32SerialDevice::purge() {
  purgeBuffers(PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
}

void Win32SerialDevice::purgeInput() {
  purgeBuffers(PURGE_RXCLEAR | PURGE_RXABORT);
}

void Win32SerialDevice::purgeBuffers(DWORD flags) {
  if (m_port == INVALID_HANDLE_VALUE) {
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    ++m_purges;
    m_waiting.clear();
    PurgeComm(m_port, flags);
    // PURGE_RXABORT does not end a pending read everywhere (wine leaves it running). Reads are
    // issued under the lock, so this cancels exactly the one issued before the purge, and
    // whatever it had received is dropped with it.
    CancelIoEx(m_port, &m_read);
  }
  ++m_session;
}

bool Win32SerialDevice::write(std::span<const std::uint8_t> bytes,
                              std::chrono::milliseconds timeout) {
  if (!isOpen()) {
    return false;
  }
  if (bytes.empty()) {
    return true;
  }
  const auto milliseconds = static_cast<DWORD>(
      std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, MAXDWORD - kWriteGrace));
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  if (m_timeouts.WriteTotalTimeoutConstant != milliseconds) {
    COMMTIMEOUTS timeouts = m_timeouts;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = milliseconds;
    if (SetCommTimeouts(m_port, &timeouts)) {
      m_timeouts = timeouts;
    }
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = m_writeDone;
  ResetEvent(m_writeDone);
  DWORD written = 0;
  BOOL ok = WriteFile(m_port, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (ok || error == ERROR_IO_PENDING) {
    // The driver ends the write at its time-out; the wait is bounded too, in case it does not.
    if (WaitForSingleObject(m_writeDone, milliseconds + kWriteGrace) != WAIT_OBJECT_0) {
      CancelIoEx(m_port, &overlapped);
    }
    ok = GetOverlappedResult(m_port, &overlapped, &written, TRUE);
    error = ok ? ERROR_SUCCESS : GetLastError();
  }
  if (!ok) {
    if (error != ERROR_TIMEOUT && error != ERROR_OPERATION_ABORTED) {
      closeOnFailure();  // the device is gone or broken
    }
    return false;
  }
  return written == bytes.size() && drain(deadline);
}

// The write completes once the driver has taken the bytes; it may still hold some. A flush
// waits for them without a time-out, so the driver's count of them is watched first, until the
// deadline; once it is zero, the flush has only the UART's own few bytes left to wait for, sent
// within a few character times, as no flow control holds them.
bool Win32SerialDevice::drain(ULONGLONG deadline) {
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_port, &errors, &status)) {
      close();  // the device is gone or broken
      return false;
    }
    if (status.cbOutQue == 0) {
      break;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      return false;
    }
    // About the time the bytes take on the line (ten bits each), a short step at most.
    const ULONGLONG onTheLine = ULONGLONG{status.cbOutQue} * 10 * 1000 / std::max(m_baudRate, 1UL);
    Sleep(static_cast<DWORD>(std::min({std::max(onTheLine, 1ULL), 20ULL, deadline - now})));
  }
  if (FlushFileBuffers(m_port)) {
    return true;
  }
  // A driver without a flush keeps no output of its own to wait for.
  const DWORD error = GetLastError();
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

void Win32SerialDevice::onBytesReceived(
    std::function<void(std::span<const std::uint8_t>)> handler) {
  m_received = std::move(handler);
}

void Win32SerialDevice::onFailed(std::function<void()> handler) {
  m_failedHandler = std::move(handler);
}

void Win32SerialDevice::closeOnFailure() {
  close();
  // From inside write() the gate holds the event until the running handler has returned.
  m_events.raise([this, closes = m_closes] {
    if (closes == m_closes && m_failedHandler) {
      m_failedHandler();
    }
  });
}

void Win32SerialDevice::readLoop() {
  std::array<std::uint8_t, kReadSize> buffer{};
  int quickEmptyReads = 0;
  while (readOnce(m_read, buffer, quickEmptyReads)) {
  }
}

bool Win32SerialDevice::readOnce(OVERLAPPED& overlapped, std::span<std::uint8_t> buffer,
                                 int& quickEmptyReads) {
  const ULONGLONG issued = GetTickCount64();
  std::uint64_t purgesAtIssue = 0;
  BOOL ok = FALSE;
  DWORD error = ERROR_SUCCESS;
  {
    std::lock_guard lock(m_mutex);
    purgesAtIssue = m_purges;
    ResetEvent(overlapped.hEvent);
    ok = ReadFile(m_port, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped);
    error = ok ? ERROR_SUCCESS : GetLastError();
  }
  DWORD received = 0;
  if (ok || error == ERROR_IO_PENDING) {
    const HANDLE waits[] = {overlapped.hEvent, m_stopReading};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(m_port, &overlapped);
      GetOverlappedResult(m_port, &overlapped, &received, TRUE);
      return false;
    }
    ok = GetOverlappedResult(m_port, &overlapped, &received, FALSE);
    error = ok ? ERROR_SUCCESS : GetLastError();
  }
  if (WaitForSingleObject(m_stopReading, 0) == WAIT_OBJECT_0) {
    return false;
  }
  if (!ok) {
    if (error == ERROR_OPERATION_ABORTED) {
      std::lock_guard lock(m_mutex);
      if (m_purges != purgesAtIssue) {
        return true;  // cancelled by purge()
      }
    }
    // wine reports a read that timed out as an error (with whatever it had received);
    // Windows as a plain success.
    if (error != ERROR_TIMEOUT) {
      failed();
      return false;
    }
  }
  if (received > 0) {
    quickEmptyReads = 0;
    queue(Chunk(buffer.begin(), buffer.begin() + received), purgesAtIssue);
    return true;
  }
  if (GetTickCount64() - issued >= kReadWait / 2) {
    quickEmptyReads = 0;
    return true;
  }
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(m_port, &errors, &status)) {
    failed();
    return false;
  }
  if (++quickEmptyReads >= kQuickEmptyReads) {
    quickEmptyReads = 0;
    return WaitForSingleObject(m_stopReading, kReadWait) != WAIT_OBJECT_0;
  }
  return true;
}

void Win32SerialDevice::queue(Chunk chunk, std::uint64_t purgesAtIssue) {
  std::lock_guard lock(m_mutex);
  if (m_purges != purgesAtIssue) {
    return;  // received before a purge
  }
  m_waiting.push_back(std::move(chunk));
  if (!m_wakePosted) {
    m_wakePosted = m_messages.post(kBytesWaiting);
  }
}

void Win32SerialDevice::failed() {
  m_failed = true;
  m_messages.post(kDeviceFailed);
}

void Win32SerialDevice::deliverWaiting() {
  std::vector<Chunk> chunks;
  {
    std::lock_guard lock(m_mutex);
    chunks.swap(m_waiting);
    m_wakePosted = false;
  }
  // Everything the reader has queued by this wake-up goes to the handler in one chunk.
  Chunk all;
  for (Chunk& chunk : chunks) {
    if (all.empty()) {
      all = std::move(chunk);
    } else {
      all.insert(all.end(), chunk.begin(), chunk.end());
    }
  }
  if (all.empty()) {
    return;
  }
  const std::uint64_t session = m_session;
  m_events.raise([this, session, all = std::move(all)] {
    // Closed or purged since: the bytes are dropped.
    if (session == m_session && isOpen() && m_received) {
      m_received(all);
    }
  });
}

namespace {

// The value `name` of the mapping key as text; empty when it is not there or not a text.
std::string mappedValue(const std::wstring& name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, Win32PortNames::kMappingKey, name.c_str(), RRF_RT_REG_SZ,
                   nullptr, value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return narrow(value);
}

}  // namespace

std::string Win32PortNames::devicePath(int comNumber) const {
  const std::string mapped = mappedValue(L"COM" + std::to_wstring(comNumber));
  return mapped.empty() ? "\\\\.\\COM" + std::to_string(comNumber) : mapped;
}

std::vector<MappedPort> Win32PortNames::mappedPorts() const {
  std::vector<MappedPort> mapped;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kMappingKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return mapped;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[64] = {};
    DWORD length = 64;
    if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::string text = narrow(name);
    const std::size_t digits = text.find_first_not_of("COMcom");
    if (digits != 3 || text.size() > 9 ||
        text.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    const int number = std::stoi(text.substr(3));
    std::string path = mappedValue(name);
    if (number >= 1 && !path.empty()) {
      mapped.push_back({number, std::move(path)});
    }
  }
  RegCloseKey(key);
  std::sort(mapped.begin(), mapped.end(),
            [](const MappedPort& a, const MappedPort& b) { return a.comNumber < b.comNumber; });
  return mapped;
}

}  // namespace orven::platform::win32
