#pragma once
// Code page 936 for tests that need no table: ASCII only.

#include "platform/TextEncoding.h"

namespace orven::fake {

// ASCII as it is; every other character, and each malformed sequence, becomes one "?".
class AsciiCodePage936Encoder final : public platform::CodePage936Encoder {
 public:
  std::vector<std::uint8_t> encode(std::string_view utf8) const override;
};

}  // namespace orven::fake
