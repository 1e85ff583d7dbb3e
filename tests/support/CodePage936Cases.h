#pragma once
// What every system's code page 936 must give, for the platforms' encoder tests. Bytes from the
// GBK code chart; glibc's iconv "CP936" and Windows' code page 936 (under wine 8) agree on each
// (Python's 'gbk' codec differs only in lacking the euro sign).

#include <string>
#include <string_view>

#include "meter/RegisterMap.h"

namespace orven::test {

struct CodePage936Case {
  std::string_view utf8;
  std::string_view bytes;
};

inline constexpr CodePage936Case kCodePage936Cases[] = {
    {"", ""},
    {"abc 123\r\r\n", "abc 123\r\r\n"},  // ASCII as it is
    {"℃", "\xA1\xE6"},                   // the unit "℃"
    {"密码", "\xC3\xDC\xC2\xEB"},
    {"：，、±", "\xA3\xBA\xA3\xAC\xA1\xA2\xA1\xC0"},  // the descriptions' punctuation
    {"１\u3000", "\xA3\xB1\xA1\xA1"},
    {"a€z", "a\x80z"},  // the euro sign's single byte
    // Characters the code page lacks: one "?" each, no look-alike ("n", "(TM)").
    {"ñ™", "??"},
    {"a😀b", "a?b"},  // beyond U+FFFF: two UTF-16 units, still one "?"
    // Malformed UTF-8: one "?" per sequence as text::utf8CharacterLength cuts it.
    {"\xFF", "?"},
    {"\xE4\xB8", "?"},        // truncated at the end
    {"\xE4\xB8x", "?x"},      // cut short
    {"\xC0\xAF", "?"},        // overlong "/"
    {"\xED\xA0\x80", "?"},    // a surrogate
    {"\xB8x", "?x"},          // stray continuation byte
    {"\xF8\x80\x80", "???"},  // an invalid lead, then two stray continuation bytes
};

// The 42 descriptions of the register map joined by "//", as the meter's register map prints
// them: documented as 1789 bytes in code page 936.
inline std::string joinedDescriptions() {
  std::string text;
  for (const meter::Register& reg : meter::kRegisters) {
    text += text.empty() ? "" : "//";
    text += reg.description;
  }
  return text;
}

}  // namespace orven::test
