#include "platform/qt/IconvCodePage936.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <type_traits>

#include "text/Conversions.h"

namespace orven::platform::qt {

namespace {

constexpr std::uint8_t kUnknown = '?';

struct IconvCloser {
  void operator()(iconv_t converter) const { iconv_close(converter); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

Converter openCodePage936() {
  // No "//TRANSLIT": a character the code page lacks must become "?", never a look-alike.
  const iconv_t converter = iconv_open("CP936", "UTF-8");
  return Converter(converter == reinterpret_cast<iconv_t>(-1) ? nullptr : converter);
}

std::vector<std::uint8_t> asciiOnly(std::string_view utf8) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t pos = 0; pos < utf8.size(); pos += text::utf8CharacterLength(utf8, pos)) {
    const auto byte = static_cast<std::uint8_t>(utf8[pos]);
    bytes.push_back(byte < 0x80 ? byte : kUnknown);
  }
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> IconvCodePage936Encoder::encode(std::string_view utf8) const {
  const Converter converter = openCodePage936();
  if (!converter) {
    return asciiOnly(utf8);
  }
  std::vector<std::uint8_t> bytes;
  std::array<char, 256> chunk{};
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // iconv takes its input as char** but does not write through it.
    char* in = const_cast<char*>(utf8.data() + pos);
    std::size_t inLeft = utf8.size() - pos;
    char* out = chunk.data();
    std::size_t outLeft = chunk.size();
    const bool stopped =
        iconv(converter.get(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1);
    const int error = errno;
    bytes.insert(bytes.end(), chunk.data(), out);
    pos = utf8.size() - inLeft;
    // E2BIG only asks for another round with an empty chunk. Any other stop is at a character
    // the code page lacks or a malformed sequence (EILSEQ), or a sequence cut short by the end
    // of the text (EINVAL): one "?" for it, and on after it.
    if (stopped && error != E2BIG) {
      bytes.push_back(kUnknown);
      pos += text::utf8CharacterLength(utf8, pos);
    }
  }
  return bytes;
}

}  // namespace orven::platform::qt
