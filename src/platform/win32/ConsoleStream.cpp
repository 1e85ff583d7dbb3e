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
      }),
      m_console(console) {
  GetConsoleMode(console, &m_consoleMode);
  m_takesSequences =
      (m_consoleMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
      SetConsoleMode(console, m_consoleMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

ConsoleStreamBuf::~ConsoleStreamBuf() {
  std::string held;
  const std::string rest = m_takesSequences ? m_pending : withoutSequences(m_pending, held);
  if (!rest.empty()) {
    m_sink(widen(rest));  // never completed: U+FFFD
  }
  if (m_console != nullptr) {
    SetConsoleMode(m_console, m_consoleMode);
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
  std::string held;
  std::string ready = m_takesSequences ? std::move(m_pending) : withoutSequences(m_pending, held);
  // Before the start of a sequence a character cannot be completed any more.
  const std::size_t whole = held.empty() ? wholeCharacters(ready) : ready.size();
  if (whole > 0) {
    m_sink(widen(std::string_view(ready).substr(0, whole)));
  }
  m_pending = ready.substr(whole) + held;
}

std::string withoutSequences(std::string_view text, std::string& held) {
  constexpr char kEscape = '\x1B';
  std::string kept;
  held.clear();
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != kEscape) {
      kept += text[at++];
      continue;
    }
    if (at + 1 >= text.size()) {
      held = text.substr(at);
      break;
    }
    if (text[at + 1] != '[') {
      at += 2;  // a two-character sequence
      continue;
    }
    // Parameter and intermediate bytes (0x20-0x3F) up to the final byte (0x40-0x7E).
    std::size_t end = at + 2;
    while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F) {
      ++end;
    }
    if (end >= text.size()) {
      held = text.substr(at);
      break;
    }
    at = end + 1;
  }
  return kept;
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
