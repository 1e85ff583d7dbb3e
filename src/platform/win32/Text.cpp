/*
 * Converts text between UTF-8 and UTF-16 and prepares it for display. Both converters call the
 * system function twice, first for the length and then to fill a string of that size.
 * systemMessage passes the system's text through oneLine and narrow, and falls back to the bare
 * error number when there is no text.
 */
#include "platform/win32/Text.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

std::wstring widen(std::string_view utf8) {
  // The system call rejects a length of 0 and takes its length as an int, so empty and oversized
  // input both give an empty result.
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int length = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, result.data(), wide);
  return result;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int length = static_cast<int>(utf16.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, result.data(), bytes, nullptr, nullptr);
  return result;
}

std::string systemMessage(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? oneLine({buffer, length}) : L"";
  LocalFree(buffer);
  // System texts usually end in a full stop and CR LF, which oneLine has turned into blanks; the
  // loop removes all of these from the end.
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  const std::string code = "error " + std::to_string(error);
  return text.empty() ? code : narrow(text) + " (" + code + ")";
}

std::wstring oneLine(std::wstring text) {
  std::replace_if(
      text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
  return text;
}

std::wstring crLfLineEnds(std::wstring_view text) {
  std::wstring result;
  result.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The check looks at the input, not the result: "a\nb\r\nc" gains one CR, before the first LF.
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) {
      result += L'\r';
    }
    result += text[i];
  }
  return result;
}

}  // namespace orven::platform::win32
