#pragma once
// The text and number conversions used wherever the tool reads a text as a number or writes a
// number as text. Texts are UTF-8; the full-width forms U+FF01..U+FF5E fold to U+0021..U+007E
// and the ideographic space U+3000 to a blank before any number is read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orven::text {

// Full-width forms folded to ASCII, then: leading white space skipped, an optional sign and
// the decimal digits up to the first other character; 0 without digits; wraps modulo 2^32.
// "00250" -> 250, "1Min30" -> 1, "12.9" -> 12.
std::int32_t textToInteger(std::string_view text);

// Full-width forms folded, leading white space skipped, then the longest leading decimal
// number (sign, digits, optional point and digits, optional exponent); 0 without one.
// As strtod reads decimal numbers, but in the "C" locale whatever the process locale: "5." and
// ".5" are numbers, "." is not; an exponent counts only with digits ("1e" reads 1); no hex,
// "inf" or "nan"; a number too large for a double gives an infinity, one too small 0.
double textToNumber(std::string_view text);

// Decimal, a leading "-" for negatives, no leading zeros or separators.
std::string integerToText(std::int64_t value);

// The "%.13g" form in the "C" locale: 2.0 -> "2", 0.5 -> "0.5", 1e-05 -> "1e-05".
std::string realToText(double value);

// `value` with exactly `places` decimals, rounded half away from zero on its magnitude:
// 123.45,2 -> "123.45"; 1,2 -> "1.00"; 0,2 -> "0.00"; 5,0 -> "5"; -0.125,2 -> "-0.13".
// The magnitude m is rounded as floor(m * 10^places + 1e-12), raised by one when the fraction is
// 0.5 or more, then divided back and written by realToText. A negative `places` counts as 0; a
// value that rounds to zero is written without a sign ("0.00").
std::string fixedDecimals(double value, int places);

// Upper-case hexadecimal, no leading zeros, no prefix: 10 -> "A", 255 -> "FF".
std::string hexText(std::uint32_t value);

// Cuts `text` at every `delimiter`: the empty text gives no pieces; every delimiter ends a
// piece, also an empty one; what follows the last delimiter is a piece only if not empty.
// A delimiter is found only at a character boundary: the scan steps over whole UTF-8
// characters (a malformed byte is a character of its own). An empty delimiter occurs nowhere.
std::vector<std::string> split(std::string_view text, std::string_view delimiter);

// Byte length of the UTF-8 character that starts at `pos` (< text.size()): as many bytes as its
// lead byte announces, but never beyond the continuation bytes actually present. A stray
// continuation byte or an invalid lead byte is a character of its own. This is the UTF-8
// counterpart of stepping over a double-byte character of code page 936 as one unit.
std::size_t utf8CharacterLength(std::string_view text, std::size_t pos);

// Real to integer, toward zero. Values outside the int64 range saturate; NaN gives 0.
std::int64_t truncateToInteger(double value);

// The floor of a real, a value within 1e-12 below the next integer counting as that integer.
// Saturates as truncateToInteger.
std::int64_t floorOf(double value);

// A text on one line (a description): each run of line breaks becomes one blank.
std::string oneLine(std::string_view text);

}  // namespace orven::text
