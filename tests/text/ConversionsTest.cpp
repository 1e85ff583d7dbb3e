// The shared text and number conversions.
// Vectors: the documented examples of each rule and of the register table, plus cases that pin each
// clause of the rules; "%.13g" texts from the C library's printf.

#include "text/Conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace orven::text {
namespace {

struct IntegerCase {
  std::string_view text;
  std::int32_t expected;
};

TEST(TextToInteger, Table) {
  const IntegerCase cases[] = {
      // The documented examples.
      {"00250", 250},
      {"1Min30", 1},
      {"12.9", 12},
      // No digits.
      {"", 0},
      {"abc", 0},
      {"+", 0},
      {"-", 0},
      {"- 5", 0},  // no blank between sign and digits
      {"x12", 0},
      // Sign and white space (the C isspace set).
      {"-17", -17},
      {"+8", 8},
      {" \t\n\v\f\r42", 42},
      {"  -3 4", -3},
      {"\xC2\xA0"
       "5",
       0},  // U+00A0 is not white space
      {"300", 300},
      // Wrap modulo 2^32, no overflow check.
      {"2147483647", 2147483647},
      {"2147483648", std::numeric_limits<std::int32_t>::min()},
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294967297", 1},
      {"-2147483649", 2147483647},
      {"99999999999", 1215752191},  // 99999999999 - 23 * 2^32
      {"00000000000000000000000000007", 7},
      // Full-width forms and the ideographic space fold before reading.
      {"１２３", 123},
      {"\u3000４５", 45},
      {"\u3000 \u3000７", 7},
      {"－７", -7},
      {"＋９", 9},
      {"１２．５", 12},
      {"1２3", 123},
      {"１Ｍｉｎ３０", 1},
      {"٣", 0},  // other digits are not folded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(textToInteger(c.text), c.expected);
  }
}

struct NumberCase {
  std::string_view text;
  double expected;
};

TEST(TextToNumber, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {"12.9", 12.9},
      {"00250", 250.0},
      {"1Min30", 1.0},
      {"", 0.0},
      {"abc", 0.0},
      {".", 0.0},
      {"-.", 0.0},
      {"+", 0.0},
      {"5.", 5.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"  -3.25kg", -3.25},
      {"\t+7.125", 7.125},
      // Exponents; an "e" without digits is not part of the number.
      {"1e3", 1000.0},
      {"2.5E-1", 0.25},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1e-", 1.0},
      {"1E+2x", 100.0},
      {"3e2.5", 300.0},
      {".5e1", 5.0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"0e999999", 0.0},
      {"0.000000000000000000000000000000000000001e350", inf},  // 1e311
      {"0.000000000000000000000000000000000000001e310", 1e271},
      {"123456789012345678901234567890e-340", 123456789012345678901234567890e-340},  // subnormal
      {"2e-324", 0.0},
      {"1.8e308", inf},
      // Decimal only, "C" locale.
      {"1,5", 1.0},
      {"0x1A", 0.0},
      {"inf", 0.0},
      {"nan", 0.0},
      // Full-width forms fold.
      {"＋１．５ｅ２", 150.0},
      {"\u3000２", 2.0},
      {"－０．２５", -0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(textToNumber(c.text), c.expected);
  }
}

TEST(IntegerToText, Table) {
  EXPECT_EQ(integerToText(0), "0");
  EXPECT_EQ(integerToText(12), "12");
  EXPECT_EQ(integerToText(-1), "-1");
  EXPECT_EQ(integerToText(65535), "65535");
  EXPECT_EQ(integerToText(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(integerToText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

struct RealCase {
  double value;
  std::string_view expected;
};

TEST(RealToText, Table) {
  const RealCase cases[] = {
      {2.0, "2"},
      {0.0, "0"},
      {100.0, "100"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {123.45, "123.45"},
      {0.0001, "0.0001"},  // the smallest magnitude without exponent
      {0.00001, "1e-05"},
      {0.000012345, "1.2345e-05"},
      {1234567890123.0, "1234567890123"},  // 13 digits, no exponent yet
      {1e13, "1e+13"},
      {1.0 / 3.0, "0.3333333333333"},
      {2.0 / 3.0, "0.6666666666667"},
      {12345.678901234567, "12345.67890123"},
      {6553.5, "6553.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(realToText(c.value), c.expected);
  }
}

// realToText must give exactly printf's "%.13g"; the test process runs in the "C" locale.
TEST(RealToText, MatchesPrintf) {
  std::vector<double> values;
  for (int e = -12; e <= 16; ++e) {
    for (double m : {1.0, 1.5, 9.999999999999, 9.9999999999995, 3.14159265358979, 7.25}) {
      values.push_back(m * std::pow(10.0, e));
      values.push_back(-m * std::pow(10.0, e));
    }
  }
  for (int i = 0; i < 2000; ++i) {
    values.push_back(i / 7.0);
    values.push_back(i * 0.01);
  }
  for (double v : values) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.13g", v);
    ASSERT_EQ(realToText(v), expected) << "value " << v;
  }
}

struct FixedCase {
  double value;
  int places;
  std::string_view expected;
};

TEST(FixedDecimals, Table) {
  const FixedCase cases[] = {
      // The documented examples.
      {123.45, 2, "123.45"},
      {1.0, 2, "1.00"},
      {0.0, 2, "0.00"},
      {5.0, 0, "5"},
      // Round half up on the magnitude, sign restored.
      {0.125, 2, "0.13"},
      {-0.125, 2, "-0.13"},
      {0.124, 2, "0.12"},
      {-0.124, 2, "-0.12"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {12.5, 0, "13"},
      {-1.0, 2, "-1.00"},
      // The 1e-12 lifts binary near-halves: 1.005 * 100 is 100.49999999999999 in doubles.
      {1.005, 2, "1.01"},
      {12.35, 1, "12.4"},
      // Zeros appended to exactly k decimals, after a "." when there is none.
      {12.34, 1, "12.3"},
      {1234.0, 3, "1234.000"},
      {0.5, 4, "0.5000"},
      {0.005, 3, "0.005"},
      {65535.0, 4, "65535.0000"},
      {6553.5, 1, "6553.5"},
      {0.0, 0, "0"},
      // Rounding to zero gives no sign.
      {0.004, 2, "0.00"},
      {-0.004, 2, "0.00"},
      {-0.0, 2, "0.00"},
      // A negative count of places counts as 0.
      {7.6, -1, "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expected));
    EXPECT_EQ(fixedDecimals(c.value, c.places), c.expected);
  }
}

TEST(HexText, Table) {
  EXPECT_EQ(hexText(10), "A");
  EXPECT_EQ(hexText(255), "FF");
  EXPECT_EQ(hexText(0), "0");
  EXPECT_EQ(hexText(16), "10");
  EXPECT_EQ(hexText(0x1234), "1234");
  EXPECT_EQ(hexText(0xABCDEF), "ABCDEF");
  EXPECT_EQ(hexText(0xFFFFFFFFU), "FFFFFFFF");
}

struct SplitCase {
  std::string_view text;
  std::string_view delimiter;
  std::vector<std::string> expected;
};

TEST(Split, Table) {
  const SplitCase cases[] = {
      // The register table's documented examples.
      {"a//b//", "//", {"a", "b"}},
      {"//a", "//", {"", "a"}},
      {"a////b", "//", {"a", "", "b"}},
      {"", "//", {}},
      // Further consequences of the rule.
      {"a", "//", {"a"}},
      {"//", "//", {""}},
      {"////", "//", {"", ""}},
      {"a/b", "//", {"a/b"}},
      {"a///b", "//", {"a", "/b"}},
      {"//////V", "//", {"", "", "", "V"}},
      {"1,3,84", ",", {"1", "3", "84"}},
      {"1,3,", ",", {"1", "3"}},
      // A multi-byte delimiter at character boundaries.
      {"a℃b℃", "℃", {"a", "b"}},
      // An empty delimiter occurs nowhere.
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::string(c.delimiter));
    EXPECT_EQ(split(c.text, c.delimiter), c.expected);
  }
}

// "//" cannot straddle two UTF-8 characters (a '/' byte never occurs inside a multi-byte
// character), so character stepping is shown with delimiters whose bytes do straddle: a plain
// byte search would find them, the split must not.
TEST(Split, DelimiterStraddlingCharactersIsNotFound) {
  struct Case {
    std::string_view text;
    std::string_view delimiter;
  };
  const Case cases[] = {
      {"é中", "\xA9\xE4"},     // C3 A9 | E4 B8 AD: end of "é", start of "中"
      {"中/x", "\xAD/"},       // last byte of "中" and the "/" after it
      {"x中y", "\xB8"},        // a continuation byte alone
      {"℃℃", "\x83\xE2\x84"},  // E2 84 83 | E2 84 83
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    ASSERT_NE(c.text.find(c.delimiter), std::string_view::npos);  // the bytes are there
    EXPECT_EQ(split(c.text, c.delimiter), std::vector<std::string>{std::string(c.text)});
  }
  // Found again as soon as it starts at a boundary.
  EXPECT_EQ(split("é\xA9\xE4", "\xA9\xE4"), (std::vector<std::string>{"é"}));
}

TEST(Split, MalformedBytesAreCharactersOfTheirOwn) {
  // A lead byte announcing three bytes followed by "//" does not swallow the delimiter.
  EXPECT_EQ(split("\xE4//a", "//"), (std::vector<std::string>{"\xE4", "a"}));
  EXPECT_EQ(split("\xB8//", "//"), (std::vector<std::string>{"\xB8"}));
}

// The cut every character-wise scan makes, and by which each malformed sequence becomes one
// "?" in code page 936.
TEST(Utf8CharacterLength, AsAnnouncedButOnlyOverContinuationBytes) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", 0, 1},
      {"±", 0, 2},
      {"密码", 3, 3},
      {"a😀", 1, 4},
      {"\xE4\xB8", 0, 2},          // truncated at the end
      {"\xE4\xB8x", 0, 2},         // cut short by a byte that is no continuation
      {"\xE4//", 0, 1},            // announces three, has none
      {"\xB8x", 0, 1},             // stray continuation byte
      {"\xFF\x80", 0, 1},          // invalid lead byte
      {"\xC0\xAF", 0, 2},          // overlong: still one character, announced as two bytes
      {"\xF8\x80\x80", 0, 1},      // no lead byte announces five
      {"\xE4\xB8\xAD\xAD", 0, 3},  // never beyond what the lead announces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.pos));
    EXPECT_EQ(utf8CharacterLength(c.text, c.pos), c.length);
  }
}

TEST(TruncateToInteger, TowardZero) {
  EXPECT_EQ(truncateToInteger(2.9), 2);
  EXPECT_EQ(truncateToInteger(-2.9), -2);
  EXPECT_EQ(truncateToInteger(0.0), 0);
  EXPECT_EQ(truncateToInteger(65535.99), 65535);
  EXPECT_EQ(truncateToInteger(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(truncateToInteger(-1e30), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(truncateToInteger(std::nan("")), 0);
}

TEST(FloorOf, WithinOneTrillionthBelowCountsAsTheInteger) {
  EXPECT_EQ(floorOf(2.9), 2);
  EXPECT_EQ(floorOf(3.0), 3);
  EXPECT_EQ(floorOf(2.9999999999995), 3);  // 5e-13 below 3
  EXPECT_EQ(floorOf(2.999999999), 2);      // 1e-9 below 3
  EXPECT_EQ(floorOf(-0.5), -1);
  EXPECT_EQ(floorOf(-2.0), -2);
  EXPECT_EQ(floorOf(-1e-13), 0);
  EXPECT_EQ(floorOf(1234.0 / 256.0), 4);
}

}  // namespace
}  // namespace orven::text
