#include "text/Conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace orven::text {

namespace {

// The C isspace set in the "C" locale. Not std::isspace: that depends on the process locale,
// which a GUI toolkit may change.
bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// Full-width forms U+FF01..U+FF5E become U+0021..U+007E and the ideographic space U+3000 a
// blank; everything else is copied. In UTF-8 these are EF BC 81..EF BC BF, EF BD 80..EF BD 9E
// and E3 80 80.
std::string foldFullWidth(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8CharacterLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    pos += length;
    if (length == 3) {
      const auto b1 = static_cast<unsigned char>(character[1]);
      const auto b2 = static_cast<unsigned char>(character[2]);
      if (character[0] == '\xEF' && b1 == 0xBC && b2 >= 0x81) {  // U+FF01..U+FF3F
        folded += static_cast<char>(0x21 + (b2 - 0x81));
        continue;
      }
      if (character[0] == '\xEF' && b1 == 0xBD && b2 <= 0x9E) {  // U+FF40..U+FF5E
        folded += static_cast<char>(0x60 + (b2 - 0x80));
        continue;
      }
      if (character == "\xE3\x80\x80") {  // U+3000
        folded += ' ';
        continue;
      }
    }
    folded.append(character);
  }
  return folded;
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isWhiteSpace(text[pos])) {
    ++pos;
  }
  return pos;
}

std::size_t skipDigits(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isDigit(text[pos])) {
    ++pos;
  }
  return pos;
}

// The value std::from_chars leaves alone when the number is out of range: an infinity when the
// number is too large for a double, 0 when it is too small (as strtod gives HUGE_VAL or 0).
// `mantissa` holds digits with an optional point, `exponentText` the exponent's optional sign
// and digits.
double outOfRangeValue(std::string_view mantissa, std::string_view exponentText) {
  // Decimal exponent of the first significant digit of the mantissa.
  long long position = 0;
  bool seenPoint = false;
  bool significant = false;
  for (char c : mantissa) {
    if (c == '.') {
      seenPoint = true;
    } else if (!significant && c == '0') {
      if (seenPoint) {
        --position;
      }
    } else if (!significant) {
      significant = true;
      if (seenPoint) {
        --position;
      }
    } else if (!seenPoint) {
      ++position;
    }
  }
  if (!significant) {
    return 0.0;
  }
  // Saturating exponent: a few hundred is all that matters.
  long long exponent = 0;
  std::size_t pos = 0;
  const bool negative = !exponentText.empty() && exponentText[0] == '-';
  if (!exponentText.empty() && (exponentText[0] == '-' || exponentText[0] == '+')) {
    ++pos;
  }
  for (; pos < exponentText.size(); ++pos) {
    exponent = std::min(exponent * 10 + (exponentText[pos] - '0'), 1'000'000LL);
  }
  return position + (negative ? -exponent : exponent) > 0 ? std::numeric_limits<double>::infinity()
                                                          : 0.0;
}

std::int64_t saturatingInteger(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (value < -kLimit) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::size_t utf8CharacterLength(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t announced = 1;
  if (lead >= 0xC0 && lead < 0xE0) {
    announced = 2;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    announced = 3;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    announced = 4;
  }
  std::size_t length = 1;
  while (length < announced && pos + length < text.size() &&
         isContinuationByte(text[pos + length])) {
    ++length;
  }
  return length;
}

std::int32_t textToInteger(std::string_view text) {
  const std::string folded = foldFullWidth(text);
  std::size_t pos = skipWhiteSpace(folded, 0);
  bool negative = false;
  if (pos < folded.size() && (folded[pos] == '+' || folded[pos] == '-')) {
    negative = folded[pos] == '-';
    ++pos;
  }
  // Unsigned arithmetic wraps modulo 2^32 by definition, as the rule requires.
  std::uint32_t magnitude = 0;
  for (; pos < folded.size() && isDigit(folded[pos]); ++pos) {
    magnitude = magnitude * 10U + static_cast<std::uint32_t>(folded[pos] - '0');
  }
  if (negative) {
    magnitude = 0U - magnitude;
  }
  return static_cast<std::int32_t>(magnitude);  // modulo 2^32 since C++20
}

double textToNumber(std::string_view text) {
  const std::string folded = foldFullWidth(text);
  const std::string_view s = folded;
  std::size_t pos = skipWhiteSpace(s, 0);
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos] == '-';
    ++pos;
  }
  const std::size_t mantissaStart = pos;
  const std::size_t integerEnd = skipDigits(s, pos);
  std::size_t end = integerEnd;
  if (end < s.size() && s[end] == '.') {
    const std::size_t fractionEnd = skipDigits(s, end + 1);
    if (fractionEnd > end + 1 || integerEnd > mantissaStart) {
      end = fractionEnd;  // "5." and ".5" are numbers; "." alone is not
    }
  }
  if (end == mantissaStart) {
    return 0.0;
  }
  const std::size_t mantissaEnd = end;
  // An exponent counts only when digits follow "e" and its optional sign: "1e" and "1e+" read 1.
  if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    std::size_t exponentDigits = end + 1;
    if (exponentDigits < s.size() && (s[exponentDigits] == '+' || s[exponentDigits] == '-')) {
      ++exponentDigits;
    }
    const std::size_t exponentEnd = skipDigits(s, exponentDigits);
    if (exponentEnd > exponentDigits) {
      end = exponentEnd;
    }
  }
  // std::from_chars reads the decimal point of the "C" locale whatever the process locale is.
  double magnitude = 0.0;
  const std::from_chars_result result = std::from_chars(s.data() + mantissaStart, s.data() + end,
                                                        magnitude, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view exponentText =
        end > mantissaEnd ? s.substr(mantissaEnd + 1, end - mantissaEnd - 1) : std::string_view{};
    magnitude = outOfRangeValue(s.substr(mantissaStart, mantissaEnd - mantissaStart), exponentText);
  }
  return negative ? -magnitude : magnitude;
}

std::string integerToText(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string realToText(double value) {
  // std::to_chars with a precision is specified as printf's "%.13g" in the "C" locale.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
  return std::string(buffer, result.ptr);
}

std::string fixedDecimals(double value, int places) {
  places = std::max(places, 0);
  double rounded = 0.0;
  if (value != 0.0) {
    const double scale = std::pow(10.0, places);
    // The 1e-12 lifts products such as 1.005 * 100 = 100.49999999999999 over the half.
    const double scaled = std::fabs(value) * scale + 1e-12;
    double whole = std::floor(scaled);  // non-negative, so the integer part
    if (scaled - whole >= 0.5) {
      whole += 1.0;
    }
    rounded = whole / scale;
    // A value that rounds to zero keeps no sign: "0.00", not "-0.00".
    if (value < 0.0 && rounded != 0.0) {
      rounded = -rounded;
    }
  }
  std::string text = realToText(rounded);
  if (places > 0) {
    std::size_t point = text.find('.');
    if (point == std::string::npos) {
      point = text.size();
      text += '.';
    }
    const std::size_t decimals = text.size() - point - 1;
    const auto wanted = static_cast<std::size_t>(places);
    if (decimals < wanted) {
      text.append(wanted - decimals, '0');
    }
  }
  return text;
}

std::string hexText(std::uint32_t value) {
  char buffer[8];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

std::vector<std::string> split(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> pieces;
  if (text.empty()) {
    return pieces;
  }
  if (delimiter.empty()) {
    pieces.emplace_back(text);  // an empty delimiter occurs nowhere
    return pieces;
  }
  std::size_t pieceStart = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.substr(pos, delimiter.size()) == delimiter) {
      pieces.emplace_back(text.substr(pieceStart, pos - pieceStart));
      pos += delimiter.size();
      pieceStart = pos;
    } else {
      pos += utf8CharacterLength(text, pos);  // whole characters: matches start at boundaries only
    }
  }
  if (pieceStart < text.size()) {
    pieces.emplace_back(text.substr(pieceStart));
  }
  return pieces;
}

std::int64_t truncateToInteger(double value) {
  return saturatingInteger(std::trunc(value));
}

std::int64_t floorOf(double value) {
  double floor = std::floor(value);
  if (floor + 1.0 - value <= 1e-12) {
    floor += 1.0;
  }
  return saturatingInteger(floor);
}

std::string oneLine(std::string_view text) {
  std::string line;
  bool inBreak = false;
  for (char c : text) {
    const bool lineBreak = c == '\r' || c == '\n';
    if (!lineBreak) {
      line += c;
    } else if (!inBreak) {
      line += ' ';
    }
    inBreak = lineBreak;
  }
  return line;
}

}  // namespace orven::text
