// Columns of UTF-8 texts on a terminal, and cutting a text to a number of columns.
// Widths of the characters as glibc 2.36's wcwidth gives them in C.UTF-8 (Debian 12), control
// characters 0 where it says -1.

#include "text/DisplayWidth.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orven::text {
namespace {

struct WidthCase {
  std::string_view text;
  std::size_t columns;
};

TEST(DisplayWidth, Table) {
  const WidthCase cases[] = {
      {"", 0},
      {"0025H IP Port", 13},
      // The register descriptions' full-width punctuation: two columns each.
      {"0023H H：IP[1]，L：IP[2]", 24},  // U+FF1A, U+FF0C
      {"0026H SN：Year、Month", 21},     // U+3001
      {"001BH TTL Mode：0:HEX，1:TXT，2:Modbus", 38},
      {"\u3000", 2},                           // ideographic space
      {"\uFF01\uFF5E\uFF60\uFFE0\uFFE6", 10},  // the ends of the full-width ranges
      {"\uFF61\uFFE8", 2},                     // half-width forms, just beyond: narrow
      {"电压", 4},                             // CJK ideographs
      {"한", 2},                               // Hangul syllable
      {"\U0001F50B", 2},                       // emoji (battery)
      {"\U00020000", 2},                       // CJK extension B
      // Ambiguous characters count as narrow, as outside a CJK locale.
      {"-12.5℃", 6},
      {"±0.00~0.99A", 11},
      {"…", 1},
      {"µ°", 2},
      // No column: combining marks, zero-width and control characters.
      {"e\u0301", 1},
      {"a\u200Bb", 2},
      {"a\uFE0F", 1},
      {"a\tb\x7F", 2},
      {"\u0085", 0},
      // A malformed byte is one column, as the replacement character shown for it.
      {"\x80", 1},
      {"\xFF"
       "a",
       2},
      {"\xE7\x94", 1},  // a cut three-byte character: one malformed character
      {"\xE7\x94"
       "A",
       2},
  };
  for (const WidthCase& c : cases) {
    EXPECT_EQ(displayWidth(c.text), c.columns) << '"' << c.text << '"';
  }
}

struct CutCase {
  std::string_view text;
  std::size_t columns;
  std::string_view cut;
};

TEST(CutToWidth, Table) {
  const CutCase cases[] = {
      // A text that fits is left as it is, also at exactly the width.
      {"0025H IP Port", 13, "0025H IP Port"},
      {"0025H IP Port", 80, "0025H IP Port"},
      {"", 0, ""},
      // Cut: as many whole characters as fit before the mark's column.
      {"0025H IP Port", 12, "0025H IP Po…"},
      {"0025H IP Port", 2, "0…"},
      {"0025H IP Port", 1, "…"},
      {"0025H IP Port", 0, ""},
      // A wide character that would reach into the mark's column is left out whole.
      {"0023H H：IP[1]", 9, "0023H H…"},
      {"0023H H：IP[1]", 10, "0023H H：…"},
      {"电压电压", 4, "电…"},
      {"电压电压", 3, "电…"},
      {"电压电压", 2, "…"},
      // A combining mark stays with its character; one of a character left out goes with it.
      {"ae\u0301io", 3, "ae\u0301…"},
      {"abe\u0301", 2, "a…"},
      // A malformed character counts one column and is never split.
      {"\x80\x80\x80", 2, "\x80…"},
      {"a\xE7\x94"
       "bc",
       3, "a\xE7\x94…"},
  };
  for (const CutCase& c : cases) {
    const std::string cut = cutToWidth(c.text, c.columns);
    EXPECT_EQ(cut, c.cut) << '"' << c.text << "\" in " << c.columns;
    EXPECT_LE(displayWidth(cut), c.columns) << '"' << c.text << "\" in " << c.columns;
  }
}

}  // namespace
}  // namespace orven::text
