#pragma once
// How many columns a UTF-8 text takes on a terminal with a fixed-width font, and cutting a text
// to a number of columns. A character takes the columns glibc's wcwidth gives it in a UTF-8
// locale (Unicode's East Asian Width, as terminals apply it): wide and full-width characters
// (CJK ideographs and punctuation such as "，" U+FF0C, "：" U+FF1A, "、" U+3001, Hangul, most
// emoji) two; combining marks and zero-width characters none; control characters none (where
// wcwidth says -1); every other character one, including the ambiguous ones ("℃", "±", "…"), as
// a terminal outside a CJK locale shows them. A malformed byte takes one column, as the
// replacement character a terminal shows for it.

#include <cstddef>
#include <string>
#include <string_view>

namespace orven::text {

// Columns of the character with code point `c`: 0, 1 or 2.
int characterWidth(char32_t c);

// The sum of the widths of the characters of `text` (stepped over as utf8CharacterLength does).
std::size_t displayWidth(std::string_view text);

// What marks a text cut by cutToWidth: "…" (U+2026), one column.
inline constexpr std::string_view kCutMark = "\u2026";

// `text` when it fits in `columns`; otherwise its longest start of whole characters that fits in
// `columns` - 1 columns, with the zero-width characters that follow it, and kCutMark after it.
// A wide character that would reach into the last column is left out whole, so the result may
// be one column narrower than `columns`. 0 columns give the empty text.
std::string cutToWidth(std::string_view text, std::size_t columns);

}  // namespace orven::text
