#pragma once
// The Linux program's code page 936, through glibc's iconv, for ../CodePage936EncoderTest.cpp.

#include <gtest/gtest.h>

#include "platform/qt/IconvCodePage936.h"

namespace orven::test {

using CodePage936Encoders = ::testing::Types<platform::qt::IconvCodePage936Encoder>;

}  // namespace orven::test
