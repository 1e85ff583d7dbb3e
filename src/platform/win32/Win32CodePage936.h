#pragma once
// Code page 936 on Windows: the system's own conversion, MultiByteToWideChar from UTF-8 and
// WideCharToMultiByte to code page 936 without best fit.

#include "platform/TextEncoding.h"

namespace orven::platform::win32 {

class Win32CodePage936Encoder final : public CodePage936Encoder {
 public:
  std::vector<std::uint8_t> encode(std::string_view utf8) const override;
};

}  // namespace orven::platform::win32
