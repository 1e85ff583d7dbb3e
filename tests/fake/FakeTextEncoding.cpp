/*
 * Walks the text one UTF-8 character at a time and looks only at its first byte, so "aé" becomes
 * "a?".
 */
#include "fake/FakeTextEncoding.h"

#include "text/Conversions.h"

namespace orven::fake {

std::vector<std::uint8_t> AsciiCodePage936Encoder::encode(std::string_view utf8) const {
  std::vector<std::uint8_t> bytes;
  for (std::size_t pos = 0; pos < utf8.size(); pos += text::utf8CharacterLength(utf8, pos)) {
    const auto byte = static_cast<std::uint8_t>(utf8[pos]);
    bytes.push_back(byte < 0x80 ? byte : static_cast<std::uint8_t>('?'));
  }
  return bytes;
}

}  // namespace orven::fake
