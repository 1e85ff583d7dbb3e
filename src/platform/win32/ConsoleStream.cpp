#include "platform/win32/ConsoleStream.h"

#include <algorithm>
#include <limits>

#include "platform/win32/Text.h"

namespace orven::platform::win32 {

ConsoleStreamBuf::ConsoleStreamBuf(HANDLE console)
    : m_sink([console](std::wstring_view text) {
        // WriteConsoleW takes a DWORD count; the tool's writes are far shorter.
        while (!text.empty()) {
          const auto count = static_cast<DWORD>(
              std::min<std::size_t>(text.size(), std::numeric_limits<DWORD>::max() / 2));
          DWORD written = 0;
          if (!WriteConsoleW(console, text.data(), count, &written, nullptr) || written == 0) {
            return;
          }
          text.remove_prefix(written);
        }
      }) {}

ConsoleStreamBuf::~ConsoleStreamBuf() {
  if (!m_pending.empty()) {
    m_sink(widen(m_pending));  // never completed: U+FFFD
  }
}

ConsoleStreamBuf::int_type ConsoleStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  const char byte = traits_type::to_char_type(c);
  write({&byte, 1});
  return c;
}

std::streamsize ConsoleStreamBuf::xsputn(const char* text, std::streamsize count) {
  write({text, static_cast<std::size_t>(count)});
  return count;
}

void ConsoleStreamBuf::write(std::string_view text) {
  m_pending.append(text);
  const std::size_t whole = wholeCharacters(m_pending);
  if (whole > 0) {
    m_sink(widen(std::string_view(m_pending).substr(0, whole)));
    m_pending.erase(0, whole);
  }
}

std::size_t wholeCharacters(std::string_view text) {
  // A character is at most 4 bytes: only its lead byte and up to 2 following bytes can be
  // left at the end.
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) {
      continue;  // a following byte: its lead lies further back
    }
    std::size_t length = 1;
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
    }
    return length > back ? size - back : size;
  }
  return size;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace orven::platform::win32
