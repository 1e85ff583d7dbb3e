#pragma once
// Windows' own code page 936 conversion, for ../CodePage936EncoderTest.cpp.

#include <gtest/gtest.h>

#include "platform/win32/Win32CodePage936.h"

namespace orven::test {

using CodePage936Encoders = ::testing::Types<platform::win32::Win32CodePage936Encoder>;

}  // namespace orven::test
