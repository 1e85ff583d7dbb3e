#pragma once
// Contract of the text encoding the meter reads: code page 936 (GBK), the ANSI code page the
// meter's texts are written in, as the operating system's own converter gives it.

#include <cstdint>
#include <string_view>
#include <vector>

namespace orven::platform {

class CodePage936Encoder {
 public:
  virtual ~CodePage936Encoder() = default;
  // The bytes of the UTF-8 text `utf8` in code page 936: ASCII as it is, every other character
  // that the code page has as its bytes there. Every character that it lacks becomes one "?"
  // (0x3F), never a look-alike ("best fit"); so does each malformed UTF-8 sequence, cut as
  // text::utf8CharacterLength cuts it. No terminating zero.
  virtual std::vector<std::uint8_t> encode(std::string_view utf8) const = 0;
};

}  // namespace orven::platform
