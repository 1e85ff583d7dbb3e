// Code page 936 through Windows' own conversion, which the program encodes the password
// command with.

#include "platform/win32/Win32CodePage936.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Requests.h"
#include "support/CodePage936Cases.h"

namespace orven::test::win32 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::win32::Win32CodePage936Encoder;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(Win32CodePage936, ThePasswordCommandCarriesCodePage936Bytes) {
  const Win32CodePage936Encoder encoder;
  EXPECT_EQ(protocol::passwordCommand(encoder.encode("密码")),
            (Bytes{0x70, 0x77, 0x64, 0x3D, 0xC3, 0xDC, 0xC2, 0xEB}));
  // "™" is not in code page 936; transliteration would give "(TM)".
  EXPECT_EQ(protocol::passwordCommand(encoder.encode("1™")),
            (Bytes{0x70, 0x77, 0x64, 0x3D, 0x31, 0x3F}));
}

TEST(Win32CodePage936, Table) {
  const Win32CodePage936Encoder encoder;
  for (const auto& c : kCodePage936Cases) {
    SCOPED_TRACE(std::string(c.utf8));
    EXPECT_EQ(encoder.encode(c.utf8), bytesOf(c.bytes));
  }
}

TEST(Win32CodePage936, TheRegisterDescriptionsAre1789Bytes) {
  EXPECT_EQ(Win32CodePage936Encoder().encode(orven::test::joinedDescriptions()).size(), 1789U);
}

}  // namespace
}  // namespace orven::test::win32
