// The contract of platform::CodePage936Encoder (platform/TextEncoding.h), run against each
// platform's encoder: SerialDeviceContractTest's way, with the list CodePage936Encoders of
// encoder types from the platform's test folder (CodePage936Encoders.h). The cases come from
// support/CodePage936Cases.h.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CodePage936Encoders.h"
#include "protocol/Requests.h"
#include "support/CodePage936Cases.h"

namespace orven::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

template <typename Encoder>
class CodePage936Encoder : public ::testing::Test {
 protected:
  const Encoder encoder;
};

TYPED_TEST_SUITE(CodePage936Encoder, CodePage936Encoders);

TYPED_TEST(CodePage936Encoder, GivesTheCodePagesBytes) {
  for (const auto& c : kCodePage936Cases) {
    SCOPED_TRACE(std::string(c.utf8));
    EXPECT_EQ(this->encoder.encode(c.utf8), bytesOf(c.bytes));
  }
}

TYPED_TEST(CodePage936Encoder, ThePasswordCommandCarriesItsBytes) {
  EXPECT_EQ(protocol::passwordCommand(this->encoder.encode("密码")),
            (Bytes{0x70, 0x77, 0x64, 0x3D, 0xC3, 0xDC, 0xC2, 0xEB}));
  // "™" is not in code page 936; transliteration would give "(TM)".
  EXPECT_EQ(protocol::passwordCommand(this->encoder.encode("1™")),
            (Bytes{0x70, 0x77, 0x64, 0x3D, 0x31, 0x3F}));
}

// Runs longer than a converter's buffer (iconv's here is 256 bytes), the first with a character
// left over that does not fit, and a "?" between them.
TYPED_TEST(CodePage936Encoder, EncodesALongTextWhole) {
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
  EXPECT_EQ(this->encoder.encode(text), expected);
}

TYPED_TEST(CodePage936Encoder, GivesTheRegisterDescriptionsIn1789Bytes) {
  EXPECT_EQ(this->encoder.encode(joinedDescriptions()).size(), 1789U);
}

}  // namespace
}  // namespace orven::test
