#include "platform/win32/Win32CodePage936.h"

#include <array>

#include "platform/win32/WinApi.h"
#include "text/Conversions.h"

namespace orven::platform::win32 {

namespace {

constexpr UINT kCodePage936 = 936;
// The default character, as WideCharToMultiByte takes it: a zero-terminated text.
constexpr char kUnknown[] = "?";

}  // namespace

// One character at a time, so that each character the code page lacks and each malformed
// sequence give exactly one "?": converted whole, the count would depend on how the UTF-8
// decoder resumes after a bad byte, and a character beyond U+FFFF, two UTF-16 units, could
// give two.
std::vector<std::uint8_t> Win32CodePage936Encoder::encode(std::string_view utf8) const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t length = text::utf8CharacterLength(utf8, pos);
    const std::string_view character = utf8.substr(pos, length);
    pos += length;
    std::array<wchar_t, 2> wide{};
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character.data(),
                                          static_cast<int>(character.size()), wide.data(),
                                          static_cast<int>(wide.size()));
    std::array<char, 4> encoded{};
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS: a character the code page lacks becomes the default "?", never a
    // look-alike.
    const int count =
        units <= 0 ? 0
                   : WideCharToMultiByte(kCodePage936, WC_NO_BEST_FIT_CHARS, wide.data(), units,
                                         encoded.data(), static_cast<int>(encoded.size()), kUnknown,
                                         &usedDefault);
    if (count <= 0 || usedDefault) {
      bytes.push_back(kUnknown[0]);
    } else {
      bytes.insert(bytes.end(), encoded.begin(), encoded.begin() + count);
    }
  }
  return bytes;
}

}  // namespace orven::platform::win32
