// Code page 936 through glibc's iconv, the converter the Linux program encodes the password
// command with.

#include "platform/qt/IconvCodePage936.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Requests.h"
#include "support/CodePage936Cases.h"

namespace orven::platform::qt::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(IconvCodePage936, ThePasswordCommandCarriesCodePage936Bytes) {
  const IconvCodePage936Encoder encoder;
  EXPECT_EQ(protocol::passwordCommand(encoder.encode("密码")),
            (Bytes{0x70, 0x77, 0x64, 0x3D, 0xC3, 0xDC, 0xC2, 0xEB}));
  // "™" is not in code page 936; transliteration would give "(TM)".
  EXPECT_EQ(protocol::passwordCommand(encoder.encode("1™")),
            (Bytes{0x70, 0x77, 0x64, 0x3D, 0x31, 0x3F}));
}

TEST(IconvCodePage936, Table) {
  const IconvCodePage936Encoder encoder;
  for (const auto& c : orven::test::kCodePage936Cases) {
    SCOPED_TRACE(std::string(c.utf8));
    EXPECT_EQ(encoder.encode(c.utf8), bytesOf(c.bytes));
  }
}

// Runs longer than iconv's 256-byte output buffer, the first with a character left over that
// does not fit, and a "?" between them.
TEST(IconvCodePage936, ALongTextIsEncodedWhole) {
  std::string text = "a";
  Bytes expected{'a'};
  for (int i = 0; i < 400; ++i) {
    if (i == 200) {
      text += "ñ";
      expected.push_back('?');
    }
    text += "密";
    expected.insert(expected.end(), {0xC3, 0xDC});
  }
  EXPECT_EQ(IconvCodePage936Encoder().encode(text), expected);
}

TEST(IconvCodePage936, TheRegisterDescriptionsAre1789Bytes) {
  EXPECT_EQ(IconvCodePage936Encoder().encode(orven::test::joinedDescriptions()).size(), 1789U);
}

}  // namespace
}  // namespace orven::platform::qt::test
