// Output to a console: UTF-8 text goes out as UTF-16 write by write, a character split across
// writes whole; only a console counts as a terminal.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/ConsoleStream.h"
#include "platform/win32/Text.h"

namespace orven::test::win32 {
namespace {

using platform::win32::ConsoleStreamBuf;
using platform::win32::widen;

TEST(ConsoleStream, CharactersSplitAcrossWritesGoOutWhole) {
  const std::string text = "U 12.5 V, ±0.1 ℃, 数据 \xF0\x9F\x93\x9F\n";
  for (std::size_t chunk = 1; chunk <= 5; ++chunk) {
    SCOPED_TRACE(chunk);
    std::vector<std::wstring> writes;
    {
      ConsoleStreamBuf buffer([&](std::wstring_view written) { writes.emplace_back(written); },
                              true);
      std::ostream out(&buffer);
      for (std::size_t at = 0; at < text.size(); at += chunk) {
        out << text.substr(at, chunk);
      }
      // Whatever is whole is out after each write: nothing waits for a flush.
      std::wstring shown;
      for (const std::wstring& write : writes) {
        EXPECT_EQ(write.find(L'\uFFFD'), std::wstring::npos);
        shown += write;
      }
      EXPECT_EQ(shown, widen(text));
    }
  }
}

TEST(ConsoleStream, BytesThatNeverMakeACharacterGoOutAsReplacements) {
  std::wstring shown;
  {
    ConsoleStreamBuf buffer([&](std::wstring_view written) { shown += written; }, true);
    std::ostream out(&buffer);
    out << "a\xFF"
        << "b\x80"
        << "c\xE2\x82";
    EXPECT_EQ(shown, L"a\uFFFDb\uFFFDc");  // the last character may yet be completed
  }
  EXPECT_EQ(shown, L"a\uFFFDb\uFFFDc\uFFFD");
}

TEST(ConsoleStream, TerminalSequencesReachOnlyAConsoleThatTakesThem) {
  // The line the tool clears while it scans, written in pieces that split the sequence.
  const std::string pieces[] = {"\rscanning: 7\r\x1B", "[", "K", "found\x1B[1;3", "1mx\x1B"};
  for (const bool takes : {true, false}) {
    std::wstring shown;
    {
      ConsoleStreamBuf buffer([&](std::wstring_view written) { shown += written; }, takes);
      std::ostream out(&buffer);
      for (const std::string& piece : pieces) {
        out << piece;
      }
    }
    EXPECT_EQ(shown,
              takes ? L"\rscanning: 7\r\x1B[Kfound\x1B[1;31mx\x1B" : L"\rscanning: 7\rfoundx")
        << takes;
  }
}

TEST(ConsoleStream, WholeCharacters) {
  using platform::win32::wholeCharacters;
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xC2", 1},
      {"a\xC2\xB1", 3},
      {"\xE2\x84", 0},
      {"\xE2\x84\x83", 3},
      {"x\xF0\x9F\x93", 1},
      {"x\xF0\x9F\x93\x9F", 5},
      {"a\x80\x80\x80", 4},  // following bytes without a lead: never a character
      {"a\xFF", 2},
      {"a\xC0", 2},  // never the lead of a valid character
  };
  for (const auto& [text, whole] : cases) {
    EXPECT_EQ(wholeCharacters(text), whole) << testing::PrintToString(text);
  }
}

TEST(ConsoleStream, OnlyAConsoleIsATerminal) {
  using platform::win32::isConsole;
  // The NUL device is a character device, which the C library's isatty takes for a terminal.
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(isConsole(nul));
  CloseHandle(nul);
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  EXPECT_FALSE(isConsole(write));
  CloseHandle(read);
  CloseHandle(write);
  EXPECT_FALSE(isConsole(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(isConsole(nullptr));
}

}  // namespace
}  // namespace orven::test::win32
