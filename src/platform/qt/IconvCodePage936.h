#pragma once
// Code page 936 on Linux: glibc's iconv converter "CP936". It uses no Qt; it lives with the
// Linux platform because that is where glibc is.

#include "platform/TextEncoding.h"

namespace orven::platform::qt {

// Opens the converter for each text, so that one call's state never reaches the next. Should
// glibc lack "CP936" (its gconv modules not installed), only ASCII gets through and every other
// character becomes "?".
class IconvCodePage936Encoder final : public CodePage936Encoder {
 public:
  std::vector<std::uint8_t> encode(std::string_view utf8) const override;
};

}  // namespace orven::platform::qt
