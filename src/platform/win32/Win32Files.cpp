/*
 * Replaces, creates, reads and appends to files through the Win32 API, with failures reported as
 * text; an empty text means success. Both whole-file writers go through putFile(), which touches
 * the target in a single late step, a move, so a failure before it leaves the old file as it was.
 * Opening for append also reads the start and the last byte, then hands over an object that owns
 * the handle. Reasons come from GetLastError(), so they have to be fetched before another system
 * call replaces them.
 */
#include "platform/win32/Win32Files.h"

#include <atomic>
#include <string>

#include "platform/win32/Text.h"
#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

namespace {

std::string lastError() {
  return systemMessage(GetLastError());
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return m_handle; }
  bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  // Closes now; false when the close failed.
  bool reset() {
    // Emptied before the close, so the destructor does not close the same handle a second time,
    // even after a failed close. Nothing open counts as success.
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }

 private:
  HANDLE m_handle;
};

// WriteFile takes a 32-bit count, so the data goes in pieces of at most 256 MiB: 600 MiB go as
// 256, 256 and 88. A short write goes on with the rest; a write of 0 bytes counts as failure, or
// the loop might not end.
bool writeAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(data.size() > 0x10000000 ? 0x10000000 : data.size());
    if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) {
      return false;
    }
    data.remove_prefix(written);
  }
  return true;
}

// Reads up to `count` bytes at `offset`; fewer at the end of the file.
bool readAt(HANDLE file, std::string& into, std::size_t count, std::uint64_t offset) {
  into.resize(count);
  std::size_t got = 0;
  while (got < count) {
    // The position travels with each read, split in two halves: 0x100000005 becomes Offset 5 and
    // OffsetHigh 1. The end of the file can show as ERROR_HANDLE_EOF or as 0 bytes, and both end
    // the loop without an error.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((offset + got) & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
    DWORD n = 0;
    if (!ReadFile(file, into.data() + got, static_cast<DWORD>(count - got), &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) {
        break;
      }
      return false;
    }
    if (n == 0) {
      break;
    }
    got += n;
  }
  into.resize(got);
  return true;
}

// The path a reparse point (a symlink) finally leads to; the path itself otherwise.
std::wstring finalPath(const std::wstring& path) {
  const Handle file(CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    return path;
  }
  std::wstring result(MAX_PATH, L'\0');
  DWORD size =
      GetFinalPathNameByHandleW(file.get(), result.data(), static_cast<DWORD>(result.size()),
                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // On success the size leaves out the terminating null, so it is below the buffer's; a size at or
  // above it is the room needed, and the second call gets that.
  if (size >= result.size()) {
    result.resize(size + 1);
    size = GetFinalPathNameByHandleW(file.get(), result.data(), static_cast<DWORD>(result.size()),
                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (size == 0 || size >= result.size()) {
    return path;
  }
  result.resize(size);
  return result;
}

class Win32AppendFile final : public AppendFile {
 public:
  Win32AppendFile(HANDLE file, bool stream) : m_file(file), m_stream(stream) {}

  // Aims at all or nothing on a disk file: if 25 bytes of a 40-byte line reach a file of 100, it
  // is cut back to 100. A stream has no size to go back to, so what it took stays.
  std::string append(std::string_view bytes) override {
    LARGE_INTEGER before{};
    if (!m_stream && !GetFileSizeEx(m_file.get(), &before)) {
      return lastError();
    }
    DWORD written = 0;
    bool ok = false;
    if (m_stream) {
      ok = WriteFile(m_file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) != 0;
    } else {
      // An offset of all ones writes at the end of the file, wherever another writer left it.
      OVERLAPPED atEnd{};
      atEnd.Offset = 0xFFFFFFFFU;
      atEnd.OffsetHigh = 0xFFFFFFFFU;
      ok = WriteFile(m_file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     &atEnd) != 0;
    }
    if (ok && written == bytes.size()) {
      return {};
    }
    // Taken before the cut, whose own calls can overwrite the last error.
    std::string reason = ok ? "the disk took only part of the line" : lastError();
    if (!m_stream && !(SetFilePointerEx(m_file.get(), before, nullptr, FILE_BEGIN) &&
                       SetEndOfFile(m_file.get()))) {
      reason += " (and the part written could not be taken back: " + lastError() + ")";
    }
    return reason;
  }

  std::string sync() override {
    if (m_stream || FlushFileBuffers(m_file.get())) {
      return {};
    }
    return lastError();
  }

 private:
  Handle m_file;
  bool m_stream;
};

}  // namespace

namespace {

// Writes `content` to a new file beside `path` and moves it into place: over the old file, or
// (`mustBeNew`) only where nothing is, MoveFileEx without MOVEFILE_REPLACE_EXISTING failing
// when something is there by then.
std::string putFile(const std::string& path, std::string_view content, bool mustBeNew,
                    bool& exists) {
  exists = false;
  std::wstring target = widen(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  // Saves writing a file in vain; the move decides, since something may still appear under the
  // name before it.
  if (attributes != INVALID_FILE_ATTRIBUTES && mustBeNew) {
    exists = true;
    return systemMessage(ERROR_FILE_EXISTS);
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Following the link makes the move replace the file it leads to; otherwise the link itself
    // would be replaced.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      target = finalPath(target);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return systemMessage(ERROR_DIRECTORY);
    }
    // A file the user made read-only is not replaced behind their back.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return systemMessage(ERROR_ACCESS_DENIED);
    }
  }
  // The new file goes into the target's own folder, since this move does not copy between volumes.
  // Without a slash the folder is empty and the current directory is used.
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  std::wstring temporary;
  HANDLE created = INVALID_HANDLE_VALUE;
  // CREATE_NEW: a name another program made first (a file, a link) is passed, never opened.
  for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
    // Tick count, process and counter make it unlikely that two writers choose the same name; the
    // counter changes it for the next attempt even within one tick.
    const unsigned long long mix =
        GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
        (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ULL);
    temporary = folder + L"." + name + L"." + std::to_wstring(mix % 100000000ULL) + L".tmp";
    created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return lastError();
    }
  }
  Handle file(created);
  if (!file.valid()) {
    return lastError();
  }
  // Flushed before the move, so the target's name is not given to contents that are still just in
  // the cache.
  bool ok = writeAll(file.get(), content) && FlushFileBuffers(file.get());
  std::string reason = ok ? std::string() : lastError();
  // The file was opened without sharing, so it must be closed before it can be moved. The close
  // comes first in the condition to run after a failed write too, whose reason is kept.
  if (!file.reset() && ok) {
    ok = false;
    reason = lastError();
  }
  const DWORD move =
      mustBeNew ? MOVEFILE_WRITE_THROUGH : MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), move)) {
    ok = false;
    exists = mustBeNew &&
             (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS);
    reason = lastError();
  }
  if (!ok) {
    DeleteFileW(temporary.c_str());
  }
  return reason;
}

}  // namespace

std::string Win32Files::replaceWhole(const std::string& path, std::string_view content) {
  bool exists = false;
  return putFile(path, content, false, exists);
}

FileCreated Win32Files::createWhole(const std::string& path, std::string_view content) {
  FileCreated result;
  result.error = putFile(path, content, true, result.exists);
  return result;
}

FileRead Win32Files::readWhole(const std::string& path) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 20;
  const Handle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return {false, {}, lastError()};
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return {false, {}, "it is no regular file"};
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    return {false, {}, lastError()};
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > kLimit) {
    return {false, {}, "it is larger than 1 MiB"};
  }
  FileRead result{true, {}, {}};
  // If the file shrinks after its size was taken, the result is just shorter; what is added
  // meanwhile is not read.
  if (!readAt(file.get(), result.bytes, static_cast<std::size_t>(size.QuadPart), 0)) {
    return {false, {}, lastError()};
  }
  return result;
}

AppendOpened Win32Files::openForAppend(const std::string& path, std::size_t headBytes) {
  AppendOpened result;
  const std::wstring name = widen(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.error = systemMessage(ERROR_DIRECTORY);
    return result;
  }
  HANDLE opened =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    // A device such as NUL may be open for writing only.
    opened = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (opened == INVALID_HANDLE_VALUE) {
    result.error = lastError();
    return result;
  }
  const DWORD type = GetFileType(opened);
  // A device or pipe has no size, head or last byte to report, so it is handed over as a stream at
  // once.
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    result.file = std::make_unique<Win32AppendFile>(opened, true);
    result.stream = true;
    return result;
  }
  // Owned from here on, so the error returns below close the handle; result.file is set at the end
  // and stays empty on failure.
  auto file = std::make_unique<Win32AppendFile>(opened, false);
  LARGE_INTEGER size{};
  if (type != FILE_TYPE_DISK || !GetFileSizeEx(opened, &size)) {
    result.error = type != FILE_TYPE_DISK ? systemMessage(ERROR_INVALID_FUNCTION) : lastError();
    return result;
  }
  result.size = static_cast<std::uint64_t>(size.QuadPart);
  // An empty file has no last byte: size - 1 would wrap around.
  if (result.size > 0) {
    std::string last;
    if (!readAt(opened, result.head, headBytes, 0) || !readAt(opened, last, 1, result.size - 1)) {
      result.error = lastError();
      result.head.clear();
      return result;
    }
    result.endsWithLineBreak = last == "\n";
  }
  result.file = std::move(file);
  return result;
}

}  // namespace orven::platform::win32
