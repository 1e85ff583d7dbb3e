#pragma once
// Text for a console window: the tool's output is UTF-8, and a console shows it right only in
// UTF-16 through WriteConsoleW, whatever its code page (changing the code page would outlast the
// program, in the console it shares with the shell). Output that goes to a file or a pipe stays
// UTF-8 bytes and does not come here.

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

// A stream buffer that hands each write on at once, as UTF-16 text. A character whose bytes
// arrive in two writes is held until it is whole; bytes that can never become a character go
// out as U+FFFD. The tool clears a line with the terminal sequence ESC [ K; a console that
// cannot take such sequences (before Windows 10) is spared them: they are dropped.
class ConsoleStreamBuf final : public std::streambuf {
 public:
  using Sink = std::function<void(std::wstring_view)>;

  // Writes to the console screen buffer `console` (GetConsoleMode accepts it), with its
  // processing of terminal sequences switched on where it has one, and back off at the end.
  explicit ConsoleStreamBuf(HANDLE console);
  ConsoleStreamBuf(Sink sink, bool takesSequences)
      : m_sink(std::move(sink)), m_takesSequences(takesSequences) {}
  ~ConsoleStreamBuf() override;
  ConsoleStreamBuf(const ConsoleStreamBuf&) = delete;
  ConsoleStreamBuf& operator=(const ConsoleStreamBuf&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  void write(std::string_view text);

  Sink m_sink;
  bool m_takesSequences = true;
  HANDLE m_console = nullptr;
  DWORD m_consoleMode = 0;  // as it was
  std::string m_pending;    // the start of a character or of a terminal sequence
};

// `text` without its terminal control sequences (ESC [ ... final byte); `held` receives the
// start of one that `text` ends in.
std::string withoutSequences(std::string_view text, std::string& held);

// The length of the longest start of `text` that does not end inside a character.
std::size_t wholeCharacters(std::string_view text);

// True when `handle` is a console screen buffer (not a file, a pipe or the NUL device).
bool isConsole(HANDLE handle);

}  // namespace orven::platform::win32
