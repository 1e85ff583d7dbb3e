#pragma once
// The one place where texts cross between the core (UTF-8) and the W functions (UTF-16).

#include <string>
#include <string_view>

namespace orven::platform::win32 {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// Each CR and each LF replaced by a blank, so that a list cell shows its text on one line.
std::wstring oneLine(std::wstring text);

}  // namespace orven::platform::win32
