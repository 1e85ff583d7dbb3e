#pragma once
// A settings file in the INI form that QSettings writes, read and edited as lines, so that
// everything the tool does not own stays as the user left it: comments, blank lines, spacing,
// line breaks (LF, CRLF or CR), order, duplicate groups and bytes that are not UTF-8. Earlier
// versions of the tool wrote the file through QSettings; their files read as they did then.
//
// Reading follows QSettings within one line and never beyond it:
// - A line is cut at LF, CRLF or a lone CR. A backslash or an open double quote at the end of
//   a line ends there; it does not continue onto the next line.
// - Lines starting with ';' or '#' are comments; so is a ';' outside double quotes after a
//   value. Lines that are neither a group, a key nor a comment are skipped.
// - "[Name]" starts a group; its keys are named "Name/key". [General] (any case) holds the
//   keys without a group, as do key lines above the first group. Names are case-sensitive and
//   unescaped as QSettings escapes them ("%20", "%U20AC", "\" for "/").
// - A value is unescaped as QSettings writes it (\n, \t, \", \\, \x41, \101, "..." quoting,
//   "@@" for a leading "@"), but its other bytes are kept as they are, a ',' included (one
//   text, never a list), and bytes that are not UTF-8.
// - When a key is set more than once, the last line counts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orven::platform {

class IniFile {
 public:
  explicit IniFile(std::string content);

  // The file's bytes, with the edits made so far.
  const std::string& content() const { return m_content; }

  // The text of `key` ("Modbus_id" for a key of [General], "Ports/COM3" for one of [Ports]):
  // nullopt when no line sets it. A value that QSettings reads as another type than text
  // (@ByteArray(...), @Variant(...), @Invalid(), ...) gives the empty text.
  std::optional<std::string> value(std::string_view key) const;

  // Sets the key `name` of [General] to `text`: on the line that value() reads, only the value
  // is replaced, the spacing around it and anything after it kept. A missing key gets a line
  // after the last key of the first [General] group; without one, a [General] group is made at
  // the top of the file. Lines added take the file's first line break (LF when it has none).
  // False, and nothing changed, when `name` is empty, holds '/' or '\', or is not UTF-8.
  bool setValue(std::string_view name, std::string_view text);

 private:
  enum class Kind { Blank, Comment, Junk, Group, Key };
  struct Line {
    std::size_t begin = 0;  // first byte
    std::size_t end = 0;    // one past the last byte before the line break
    std::size_t next = 0;   // first byte of the next line
    Kind kind = Kind::Blank;
    bool general = false;        // Group: holds the keys without a group
    std::string key;             // Key: group and name, unescaped ("Ports/COM3")
    std::size_t valueBegin = 0;  // Key: the value, without the blanks around it
    std::size_t valueEnd = 0;    //
    std::size_t valueLimit = 0;  // Key: where the value's text ends (';' or line break)
  };

  void parse();
  // The last key line of `key`, or nullptr.
  const Line* find(std::string_view key) const;
  std::string lineBreak() const;

  std::string m_content;
  // The groups, keys and other lines that are neither blank nor comments, in order.
  std::vector<Line> m_lines;
  std::size_t m_start = 0;  // the first line's first byte (after a byte-order mark)
  std::string m_lineBreak;  // the file's first line break; empty when it has none
};

// A value's text as written after '=', as QSettings would write it: escapes for control
// characters, '"' and '\'; double quotes around a text with ';', ',' or '=' or a blank at
// either end; "@@" for a leading "@"; @String(...) around a text with a NUL. Other bytes as
// they are. IniFile reads the result back as `text`.
std::string iniEscapedValue(std::string_view text);
// The text of a value written after '=' (up to its ';' comment or the end of the line), or
// nullopt for a value of another type than text.
std::optional<std::string> iniUnescapedValue(std::string_view written);

}  // namespace orven::platform
