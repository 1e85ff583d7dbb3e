/*
 * Parses INI text into lines held as byte offsets into the one string that is the file, so an edit
 * touches only the bytes of a value or inserts a new line. The constructor and each successful
 * edit run parse(), which rebuilds those offsets; lookups then search the recorded lines from the
 * end. Names are unescaped once, during parsing, while values stay as written until value() asks
 * for them. Both kinds of unescaping collect their output in UnescapedText, which joins UTF-16
 * units into UTF-8. Writing takes the reverse path through escapedName() and iniEscapedValue(),
 * whose output must read back as the same text.
 */
#include "platform/IniFile.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace orven::platform {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Narrower than isSpace(): used at the start of a line and around values, where a form feed or
// vertical tab counts as content.
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The white space QSettings trims around group and key names.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns a view into the same bytes, so it lives no longer than they do; a text of white space
// alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The digit's value, or -1 for any other character; callers test for >= 0 before they use it.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool isOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

// Folds ASCII letters only, whatever the locale. The sizes are compared first because std::equal
// is given no end for `b` and would read past a shorter one.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Expects a code point that is no surrogate; unit() sorts those out before calling. For example
// U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The code points of a UTF-8 text; nullopt when it is not UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    // The smallest code point that needs this many bytes. It rejects overlong forms: C0 AF decodes
    // to 0x2F, below 0x80, and so is not UTF-8.
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07;
      minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused here, before its trail bytes are read.
    if (i + length > text.size()) {
      return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto trail = static_cast<unsigned char>(text[i + k]);
      if ((trail & 0xC0) != 0x80) {
        return std::nullopt;
      }
      cp = (cp << 6) | (trail & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    out += cp;
    i += length;
  }
  return out;
}

// Collects the bytes of an unescaped name or value. QSettings works in UTF-16: a "\x" or "%U"
// escape gives one UTF-16 unit, two of them may form a surrogate pair, and a lone surrogate
// becomes "?" in UTF-8. Bytes that are not escaped are kept as they are.
class UnescapedText {
 public:
  // A plain byte ends any chance of a pair, so a waiting high surrogate becomes "?" ahead of it.
  void byte(char c) {
    flush();
    m_text += c;
  }
  // A high surrogate is held back until the next call shows whether its other half follows. D83D
  // then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, written as one four-byte character.
  void unit(std::uint16_t u) {
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    if (m_high != 0 && low) {
      appendUtf8(m_text, 0x10000 + ((char32_t(m_high) - 0xD800) << 10) + (char32_t(u) - 0xDC00));
      m_high = 0;
      return;
    }
    // Reached when the unit completes no pair: a surrogate still waiting is written as "?" first,
    // so the order of the output is kept. This includes a high one followed by another high one.
    flush();
    if (high) {
      m_high = u;
    } else if (low) {
      m_text += '?';
    } else {
      appendUtf8(m_text, u);
    }
  }
  // The bytes so far, a pending lone surrogate included.
  std::string& text() {
    flush();
    return m_text;
  }
  // Does not count a high surrogate that is still waiting.
  std::size_t size() const { return m_text.size(); }

 private:
  void flush() {
    if (m_high != 0) {
      m_text += '?';
      m_high = 0;
    }
  }

  std::string m_text;
  // The waiting high surrogate; 0 means none, which is unambiguous as 0 is no surrogate.
  std::uint16_t m_high = 0;
};

// A group or key name as QSettings reads it: "\" is "/", "%XX" and "%UXXXX" are UTF-16 units.
std::string unescapedName(std::string_view name) {
  UnescapedText out;
  std::size_t i = 0;
  while (i < name.size()) {
    const char c = name[i];
    if (c == '\\') {
      out.byte('/');
      ++i;
      continue;
    }
    // A '%' as the last character stands for itself; the check also keeps name[first] below within
    // the name.
    if (c != '%' || i + 1 == name.size()) {
      out.byte(c);
      ++i;
      continue;
    }
    std::size_t first = i + 1;
    std::size_t digits = 2;
    // Only a capital 'U' starts the four-digit form. "%u0041" fails the digit test and is kept as
    // it stands.
    if (name[first] == 'U') {
      ++first;
      digits = 4;
    }
    std::uint16_t unit = 0;
    bool ok = first + digits <= name.size();
    for (std::size_t k = 0; ok && k < digits; ++k) {
      const int d = hexDigit(name[first + k]);
      ok = d >= 0;
      unit = std::uint16_t(unit * 16 + d);
    }
    // With too few or wrong digits only the '%' is taken literally, and reading resumes right
    // after it, so "%4G" stays "%4G" and an escape further on is still found.
    if (!ok) {
      out.byte('%');
      ++i;
      continue;
    }
    out.unit(unit);
    i = first + digits;
  }
  // text() returns a reference to the member, so without the move the string would be copied.
  return std::move(out.text());
}

// A key name as QSettings writes it: letters, digits, '_', '-' and '.' as they are, other
// characters as "%XX" up to U+00FF and "%UXXXX" (UTF-16 units) above.
std::string escapedName(const std::u32string& name) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  const auto escapeUnit = [&out, kHex](char32_t unit) {
    if (unit <= 0xFF) {
      out += '%';
    } else {
      out += "%U";
      out += kHex[(unit >> 12) & 0xF];
      out += kHex[(unit >> 8) & 0xF];
    }
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
  };
  for (char32_t cp : name) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
        cp == '_' || cp == '-' || cp == '.') {
      out += char(cp);
    } else if (cp > 0xFFFF) {
      // Above U+FFFF the character is split into its surrogate pair: U+1F600 becomes
      // "%UD83D%UDE00", which unescapedName() joins again.
      escapeUnit(0xD800 + ((cp - 0x10000) >> 10));
      escapeUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      escapeUnit(cp);
    }
  }
  return out;
}

// The items of "@Rect(1 2 3 4)" after the '(' at `open`, counted as QSettings splits them.
std::size_t argumentCount(std::string_view text, std::size_t open) {
  const std::string_view args = text.substr(open + 1);
  // Three spaces and the closing parenthesis make 4 for "@Rect(1 2 3 4)". A count that does not
  // fit the type leaves the value an ordinary text.
  return std::size_t(std::count(args.begin(), args.end(), ' ') +
                     std::count(args.begin(), args.end(), ')'));
}

// What a leading '@' makes of an unescaped value: another type, or a text.
std::optional<std::string> textOfValue(std::string_view s) {
  if (!s.starts_with('@')) {
    return std::string(s);
  }
  if (s.back() == ')') {
    if (s.starts_with("@String(")) {
      // Drops the 8 characters of "@String(" and the final ')'. Parentheses inside the text need
      // no escape, as only the last character is looked at.
      return std::string(s.substr(8, s.size() - 9));
    }
    if (s.starts_with("@ByteArray(") || s.starts_with("@Variant(") || s.starts_with("@DateTime(") ||
        s == "@Invalid()" || (s.starts_with("@Rect(") && argumentCount(s, 5) == 4) ||
        (s.starts_with("@Size(") && argumentCount(s, 5) == 2) ||
        (s.starts_with("@Point(") && argumentCount(s, 6) == 2)) {
      return std::nullopt;
    }
  }
  return std::string(s.starts_with("@@") ? s.substr(1) : s);
}

// Returns 0 when `c` names no simple escape. "\0" is not lost by this: '0' is an octal digit and
// iniUnescapedValue() handles it there.
char simpleEscape(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
      return c;
    default:
      return 0;
  }
}

}  // namespace

// Goes through the value once, unescaping and tracking quotes, and only then looks at a leading
// '@', so an '@' produced by an escape counts as well. Quotes may open and close several times:
// `"a" b` gives "ab", as blanks after a closing quote are skipped.
std::optional<std::string> iniUnescapedValue(std::string_view written) {
  UnescapedText out;
  std::size_t i = 0;
  const std::size_t n = written.size();
  const auto skipBlanks = [&] {
    while (i < n && isBlank(written[i])) {
      ++i;
    }
  };
  // Stays true after the quotes close: once a quote has been seen, no blanks are removed at the
  // end.
  bool quoted = false;
  bool inQuotes = false;
  // Blanks at the end are dropped outside quotes, but not those that an escape or a closing
  // quote precedes; nor any when the value ends in a cut escape.
  bool chop = true;
  // The length of output that trimming must not go below. In `a\t  ` the tab from the escape is
  // kept and the two blanks after it go.
  std::size_t keep = 0;
  skipBlanks();
  while (i < n) {
    const char c = written[i];
    if (c == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) {
        skipBlanks();
        keep = out.size();
      }
      continue;
    }
    if (c != '\\') {
      out.byte(c);
      ++i;
      continue;
    }
    if (++i >= n) {
      chop = false;
      break;
    }
    const char e = written[i++];
    if (const char plain = simpleEscape(e); plain != 0) {
      out.byte(plain);
    } else if (e == 'x') {
      if (i >= n) {
        chop = false;
        break;
      }
      if (hexDigit(written[i]) >= 0) {
        std::uint16_t unit = 0;
        while (i < n && hexDigit(written[i]) >= 0) {
          // Takes as many hex digits as follow and keeps the low 16 bits: "\x12345" gives the unit
          // 0x2345. This is why the writer must escape a digit that comes after a hex escape.
          unit = std::uint16_t(unit * 16 + hexDigit(written[i++]));
        }
        out.unit(unit);
      }
    } else if (isOctalDigit(e)) {
      auto unit = std::uint16_t(e - '0');
      while (i < n && isOctalDigit(written[i])) {
        unit = std::uint16_t(unit * 8 + (written[i++] - '0'));
      }
      out.unit(unit);
    }
    // Any other escaped character is dropped with its backslash.
    keep = out.size();
  }
  std::string& text = out.text();
  if (chop && !quoted) {
    while (text.size() > keep && isBlank(text.back())) {
      text.pop_back();
    }
  }
  return textOfValue(text);
}

// Builds the '@' form first and escapes the whole of it afterwards, so the wrapper passes through
// the same loop as the text.
std::string iniEscapedValue(std::string_view text) {
  std::string value;
  if (text.find('\0') != std::string_view::npos) {
    value.append("@String(").append(text).append(")");
  } else {
    value.append(text.starts_with('@') ? "@" : "").append(text);
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  const auto hexEscape = [kHex](std::string& out, unsigned char c) {
    out += "\\x";
    if (c >= 0x10) {
      out += kHex[c >> 4];
    }
    out += kHex[c & 0xF];
  };
  std::string out;
  bool needsQuotes = false;
  // After "\0" or "\x1" a hex digit would continue the escape, so it is escaped itself.
  bool escapeNextIfDigit = false;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ';' || c == ',' || c == '=') {
      needsQuotes = true;
    }
    // The flag stays set here, since the "\x" just written would also swallow a following hex
    // digit. Byte 1 followed by "ag" becomes `\x1\x61g`: the 'a' is escaped, and the 'g' clears
    // the flag.
    if (escapeNextIfDigit && hexDigit(ch) >= 0) {
      hexEscape(out, c);
      continue;
    }
    escapeNextIfDigit = false;
    switch (c) {
      case '\0':
        out += "\\0";
        escapeNextIfDigit = true;
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
      case '\\':
        out += '\\';
        out += ch;
        break;
      default:
        if (c <= 0x1F) {
          hexEscape(out, c);
          escapeNextIfDigit = true;
        } else {
          out += ch;
        }
    }
  }
  // Testing for a space is enough, because a tab at either end has already become "\t". Unquoted,
  // the reader would drop such blanks, and would end the value at a ';'.
  if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
    return std::string("\"").append(out).append("\"");
  }
  return out;
}

IniFile::IniFile(std::string content) : m_content(std::move(content)) {
  parse();
}

// Must run after every change to m_content, as all offsets in m_lines refer to it. It replaces
// m_lines, so pointers from find() and iterators do not outlive it.
void IniFile::parse() {
  m_lines.clear();
  m_lineBreak.clear();
  std::string group;
  std::size_t pos =
      std::string_view(m_content).starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  m_start = pos;
  while (pos < m_content.size()) {
    Line line;
    line.begin = pos;
    line.end = m_content.find_first_of("\r\n", pos);
    if (line.end == std::string::npos) {
      // The last line has no break: `end` and `next` are then equal, which setValue() uses to tell
      // that it must add one.
      line.end = line.next = m_content.size();
    } else {
      const bool crlf = m_content[line.end] == '\r' && line.end + 1 < m_content.size() &&
                        m_content[line.end + 1] == '\n';
      line.next = line.end + (crlf ? 2 : 1);
    }
    pos = line.next;
    if (m_lineBreak.empty() && line.next > line.end) {
      m_lineBreak = m_content.substr(line.end, line.next - line.end);
    }

    std::size_t start = line.begin;
    while (start < line.end && isBlank(m_content[start])) {
      ++start;
    }
    if (start == line.end) {
      line.kind = Kind::Blank;
    } else if (m_content[start] == ';' || m_content[start] == '#') {
      line.kind = Kind::Comment;
    } else {
      // As QSettings finds them: the first '=' and the ';' that starts a comment, both outside
      // double quotes; a backslash hides the character after it.
      std::size_t equals = std::string::npos;
      // Ends the part that is looked at, at a comment's ';' if there is one. The line does not
      // start with ';', so at least one character is left for text.front() below.
      std::size_t limit = line.end;
      bool inQuotes = false;
      for (std::size_t i = start; i < line.end;) {
        const char c = m_content[i++];
        if (c == '=') {
          if (!inQuotes && equals == std::string::npos) {
            equals = i - 1;
          }
        } else if (c == '\\') {
          if (i < line.end) {
            ++i;
          }
        } else if (c == '"') {
          inQuotes = !inQuotes;
        } else if (c == ';' && !inQuotes) {
          limit = i - 1;
          break;
        }
      }
      const std::string_view text(m_content.data() + start, limit - start);
      if (text.front() == '[') {
        line.kind = Kind::Group;
        const std::size_t close = text.find(']');
        // Without a ']' the name runs to the end of the text. The group test comes before the '='
        // test, so "[a=b]" is a group and not a key.
        const std::string_view name =
            trimmed(text.substr(1, close == std::string_view::npos ? text.npos : close - 1));
        line.general = equalsIgnoringCase(name, "general");
        if (line.general) {
          // "%General" is how a group really named General is written, as opposed to the keys
          // without a group. unescapedName() would leave the '%' in place, because "Ge" is no hex
          // number; here it is cut off, and "[%General]" gives the prefix "General/".
          group.clear();
        } else if (equalsIgnoringCase(name, "%general")) {
          group = std::string(name.substr(1)) + '/';
        } else {
          group = unescapedName(name) + '/';
        }
      } else if (equals != std::string::npos) {
        line.kind = Kind::Key;
        line.key = group + unescapedName(
                               trimmed(std::string_view(m_content.data() + start, equals - start)));
        line.valueBegin = equals + 1;
        while (line.valueBegin < limit && isBlank(m_content[line.valueBegin])) {
          ++line.valueBegin;
        }
        // Two ends are kept: valueEnd for replacing, valueLimit for reading. In "Port = 5 ; note"
        // the value begins at 7, ends at 8 and has its limit at 9, so an edit swaps the "5" and
        // keeps " ; note".
        line.valueLimit = line.valueEnd = limit;
        while (line.valueEnd > line.valueBegin && isBlank(m_content[line.valueEnd - 1])) {
          --line.valueEnd;
        }
      } else {
        line.kind = Kind::Junk;
      }
    }
    // Blank lines and comments are never edited or looked at again: not kept, so that a file of
    // them costs no more than its bytes.
    if (line.kind != Kind::Blank && line.kind != Kind::Comment) {
      m_lines.push_back(std::move(line));
    }
  }
}

// Searches backwards so that the last of several lines for a key wins. The pointer is valid until
// the next parse().
const IniFile::Line* IniFile::find(std::string_view key) const {
  const auto found = std::find_if(m_lines.rbegin(), m_lines.rend(), [key](const Line& line) {
    return line.kind == Kind::Key && line.key == key;
  });
  return found == m_lines.rend() ? nullptr : &*found;
}

std::string IniFile::lineBreak() const {
  return m_lineBreak.empty() ? std::string("\n") : m_lineBreak;
}

// Reads up to valueLimit, not valueEnd, because only unescaping can tell which blanks at the end
// belong to the text: after an unclosed double quote they do.
std::optional<std::string> IniFile::value(std::string_view key) const {
  const Line* line = find(key);
  if (line == nullptr) {
    return std::nullopt;
  }
  return iniUnescapedValue(std::string_view(m_content.data() + line->valueBegin,
                                            line->valueLimit - line->valueBegin))
      .value_or(std::string());
}

// A '/' must be refused because keys hold "group/name": find() would otherwise match a line of
// another group.
bool IniFile::setValue(std::string_view name, std::string_view text) {
  const std::optional<std::u32string> points = decodeUtf8(name);
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || !points) {
    return false;
  }
  const std::string value = iniEscapedValue(text);
  if (const Line* line = find(name)) {
    // The offsets in `line` are used up by this call; parse() then makes `line` invalid.
    m_content.replace(line->valueBegin, line->valueEnd - line->valueBegin, value);
    parse();
    return true;
  }
  const std::string eol = lineBreak();
  const std::string added = escapedName(*points) + '=' + value + eol;
  const auto general = std::find_if(m_lines.begin(), m_lines.end(), [](const Line& line) {
    return line.kind == Kind::Group && line.general;
  });
  if (general == m_lines.end()) {
    // Inserts after a byte-order mark, which has to stay first. Keys that stood above the first
    // group now follow the new header and are still read as keys without a group. A blank line
    // separates the addition from what was there.
    const std::size_t top = m_start;
    const bool more = top < m_content.size();
    m_content.insert(top, "[General]" + eol + added + (more ? eol : std::string()));
  } else {
    // Starts at the header itself, so a group without keys gets the new line directly below it.
    // Blank lines and comments are not in m_lines, so those after the last key stay below the new
    // line.
    auto after = general;
    for (auto it = std::next(general); it != m_lines.end() && it->kind != Kind::Group; ++it) {
      if (it->kind == Kind::Key || it->kind == Kind::Junk) {
        after = it;
      }
    }
    // The last line of a file may have no line break of its own.
    const std::string before = after->next == after->end ? eol : std::string();
    m_content.insert(after->next, before + added);
  }
  parse();
  return true;
}

}  // namespace orven::platform
