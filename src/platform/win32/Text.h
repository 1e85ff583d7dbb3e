#pragma once
// The one place where texts cross between the core (UTF-8) and the W functions (UTF-16).

#include <string>
#include <string_view>

namespace orven::platform::win32 {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// The system's text for a Win32 error code, in UTF-8, as one line without the final full stop,
// followed by the code: "The device is not ready (error 21)".
std::string systemMessage(unsigned long error);
// Each CR and each LF replaced by a blank, so that a list cell shows its text on one line.
std::wstring oneLine(std::wstring text);
// Each LF not preceded by a CR gets one: the line ends of plain text on Windows.
std::wstring crLfLineEnds(std::wstring_view text);

}  // namespace orven::platform::win32
