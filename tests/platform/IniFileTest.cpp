// Reading settings files as QSettings read them, line by line, and writing values QSettings
// reads back. Lines marked "QSettings 6.4" are what Qt 6.4.2 (Debian 12) wrote for the text,
// or read from the line, in an experiment with QSettings(file, QSettings::IniFormat).
// Octal escapes ("\377") stand where a hex escape would run on into the digit after it.

#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>

namespace orven::platform {
namespace {

using namespace std::string_literals;

// `expected` keeps two cases apart: nullopt when the key is not in the file, and an empty string
// when it is there but holds nothing or a value that is not text. Keys in [General] go without a
// prefix, others as "Ports/COM1".
struct ReadCase {
  const char* name;
  std::string content;
  std::string key;
  std::optional<std::string> expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsTheValue) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniFile(c.content).value(c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        // Values as QSettings 6.4 wrote them.
        ReadCase{"QuotedSemicolon", "[General]\nA=\"x;y\"\n", "A", "x;y"},
        ReadCase{"QuotedBlanks", "[General]\nA=\" lead\"\n", "A", " lead"},
        ReadCase{"LeadingAt", "[General]\nA=@@x\n", "A", "@x"},
        ReadCase{"Escapes", "[General]\nA=a\\\\b\\\"c\\n\\t\\x1\\x31\n", "A", "a\\b\"c\n\t\0011"},
        ReadCase{"HexAfterControl", "[General]\nT=\\x1\\x61\\x1f\\x46\x7f\n", "T",
                 "\001a\037F\x7f"},
        ReadCase{"Nul", "[General]\nA=@String(\\0\\x31)\n", "A", "\0001"s},
        ReadCase{"QuotedComma", "[Ports]\nCOM2=\"/dev/serial/by-id/usb-Meter,_Inc.\"\n",
                 "Ports/COM2", "/dev/serial/by-id/usb-Meter,_Inc."},
        ReadCase{"Utf8", "[General]\nA=\"\xC3\xA9,z\"\n", "A", "\xC3\xA9,z"},
        ReadCase{"EscapedKey", "[General]\nKey%20with%20space=v\n", "Key with space", "v"},
        ReadCase{"LatinKey", "[General]\nK%E4=1\n", "K\xC3\xA4", "1"},
        ReadCase{"WideKey", "[General]\nK%U20AC=1\n", "K\xE2\x82\xAC", "1"},
        ReadCase{"SurrogateKey", "[General]\nK%UD83D%UDE00=1\n", "K\xF0\x9F\x98\x80", "1"},
        // Lines as QSettings 6.4 read them.
        ReadCase{"OctalAndHex", "[General]\nB=\\x41\\101z\n", "B", "AAz"},
        ReadCase{"BlanksTrimmed", "[General]\nC=  sp  \n", "C", "sp"},
        ReadCase{"QuotesKeepTrailingBlanks", "[General]\nA=ab\"c d\"  e  \n", "A", "abc de  "},
        ReadCase{"ShortHex", "[General]\nB=ab\\x3g\n", "B", "ab\x03g"},
        ReadCase{"UnknownEscapeDropped", "[General]\nI=a\\qb\n", "I", "ab"},
        ReadCase{"LoneSurrogate", "[General]\nA=\\xd800z\n", "A", "?z"},
        ReadCase{"AtString", "[General]\nF=@String(abc)\n", "F", "abc"},
        ReadCase{"RectWithTwoArgumentsIsText", "[General]\nH=@Rect(1 2)\n", "H", "@Rect(1 2)"},
        ReadCase{"InvalidIsNoText", "[General]\nG=@Invalid()\n", "G", ""},
        ReadCase{"ByteArrayIsNoText", "[General]\nAccess_code=@ByteArray(1234)\n", "Access_code",
                 ""},
        ReadCase{"VariantIsNoText", "[General]\nModbus_com=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n",
                 "Modbus_com", ""},
        ReadCase{"SemicolonComment", "[General]\nModbus_id=7 ; the bench meter\n", "Modbus_id",
                 "7"},
        ReadCase{"EscapedSemicolonDropped", "[General]\nB=x\\;y\n", "B", "xy"},
        ReadCase{"EqualsInValue", "[General]\nA==b\n", "A", "=b"},
        ReadCase{"KeysAreCaseSensitive", "[General]\nmodbus_id=1\n", "Modbus_id", std::nullopt},
        ReadCase{"GroupsAreCaseSensitive", "[ports]\nCOM1=/a\n", "Ports/COM1", std::nullopt},
        ReadCase{"GeneralInAnyCase", "[GENERAL]\nModbus_com=2\n", "Modbus_com", "2"},
        ReadCase{"PercentGeneralIsAGroup", "[%General]\nAccess_code=9\n", "Access_code",
                 std::nullopt},
        ReadCase{"PercentGeneralKey", "[%General]\nAccess_code=9\n", "General/Access_code", "9"},
        ReadCase{"KeysAboveTheFirstGroup", "Modbus_id=7\n[Ports]\nCOM1=/a\n", "Modbus_id", "7"},
        ReadCase{"EscapedKeyName", "[General]\nM%6Fdbus_id=5\n", "Modbus_id", "5"},
        ReadCase{"BackslashKeyIsAGroup", "[General]\nPorts\\COM3=/p\n", "Ports/COM3", "/p"},
        ReadCase{"GroupNameTrimmed", "[ Ports ]\nCOM1=/x\n", "Ports/COM1", "/x"},
        ReadCase{"GroupWithoutBracket", "[Ports\nCOM3=/z\n", "Ports/COM3", "/z"},
        ReadCase{"SpacedKey", "[General]\n  Modbus_id  =  5  \n", "Modbus_id", "5"},
        ReadCase{"TabbedKey", "[General]\n\tModbus_com\t=\t6\t\n", "Modbus_com", "6"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBFModbus_id=4\n", "Modbus_id", "4"},
        ReadCase{"CarriageReturnsEndLines", "[General]\rModbus_id=4\rModbus_com=5\r\n",
                 "Modbus_com", "5"},
        ReadCase{"LastOfDuplicates",
                 "[General]\nModbus_id=1\nModbus_id=2\n[Ports]\nCOM1=/a\n[General]\n"
                 "Modbus_id=3\n[Ports]\nCOM1=/b\n",
                 "Modbus_id", "3"},
        ReadCase{"LastOfDuplicateGroups", "[Ports]\nCOM1=/a\n[General]\n[Ports]\nCOM1=/b\n",
                 "Ports/COM1", "/b"},
        ReadCase{"Missing", "[General]\nModbus_id=1\n", "Modbus_com", std::nullopt},
        ReadCase{"SetToNothing", "[Ports]\nCOM1=\n", "Ports/COM1", ""},
        // Where QSettings let one line run into the next, each line stands alone.
        ReadCase{"TrailingBackslashEndsItsLine",
                 "[General]\nNote=C:\\dev\\\n[Ports]\nCOM1=/dev/ttyUSB7\n", "Ports/COM1",
                 "/dev/ttyUSB7"},
        ReadCase{"TrailingBackslashValue", "[General]\nNote=C:\\dev\\\nModbus_id=3\n", "Note",
                 "C:ev"},
        ReadCase{"OpenQuoteEndsItsLine", "[General]\nNote=\"abc\nModbus_id=3\n", "Modbus_id", "3"},
        ReadCase{"OpenQuoteValue", "[General]\nNote=\"ab  \n", "Note", "ab  "},
        // A comma is a byte of the value, not a list; bytes that are not UTF-8 stay.
        ReadCase{"CommaInAPath", "[Ports]\nCOM1=/dev/serial/by-id/usb-Meter,_Inc.-if00\n",
                 "Ports/COM1", "/dev/serial/by-id/usb-Meter,_Inc.-if00"},
        ReadCase{"CommaInAText", "[General]\nModbus_id=1, 2\n", "Modbus_id", "1, 2"},
        ReadCase{"NotUtf8", "[General]\nAccess_code=\xE9\37712\n", "Access_code", "\xE9\37712"},
        ReadCase{"NotUtf8AtTheEnd", "[Ports]\nCOM1=/dev/caf\xE9\n", "Ports/COM1", "/dev/caf\xE9"},
        // Lines starting with '#' are comments, as those starting with ';'.
        ReadCase{"HashComment", "[General]\n#Modbus_id=9\n", "Modbus_id", std::nullopt},
        ReadCase{"SemicolonLine", "[General]\n  ; Modbus_id=9\n", "Modbus_id", std::nullopt}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// `written` is the form that stands after the equals sign in the file, `text` the value a caller
// passes in and expects back.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string written;
};

class IniEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Checks each text in three ways: the escaping alone, the line that setValue() adds below an
// existing [General] header, and the value read back from it. The last one catches an escape that
// looks right but that the reader takes differently.
TEST_P(IniEscapeTest, WritesAsQSettingsAndReadsBack) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(iniEscapedValue(c.text), c.written);
  IniFile file("[General]\n");
  ASSERT_TRUE(file.setValue("Value", c.text));
  EXPECT_EQ(file.content(), "[General]\nValue=" + c.written + "\n");
  EXPECT_EQ(file.value("Value"), c.text);
}

// Semicolon, comma, equals sign and a blank at either end call for quotes. A leading @ is doubled,
// so that the text is not taken for a typed value like @ByteArray(1). A zero byte calls for the
// @String(...) form, and inside it a leading @ stays single. After a hex escape, a following hex
// digit is escaped as well: byte 1 and then "a" become \x1\x61, while byte 7F is written raw. The
// `s` suffix on some literals keeps their zero byte, which a plain C string would end at.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniEscapeTest,
    ::testing::Values(
        // QSettings 6.4.
        EscapeCase{"Plain", "12", "12"}, EscapeCase{"Semicolon", "x;y", "\"x;y\""},
        EscapeCase{"Comma", "/dev/serial/by-id/usb-Meter,_Inc.",
                   "\"/dev/serial/by-id/usb-Meter,_Inc.\""},
        EscapeCase{"Equals", "a=b", "\"a=b\""}, EscapeCase{"LeadingBlank", " lead", "\" lead\""},
        EscapeCase{"LeadingAt", "@x", "@@x"},
        EscapeCase{"Escapes", "a\\b\"c\n\t\0011", "a\\\\b\\\"c\\n\\t\\x1\\x31"},
        EscapeCase{"HexAfterControl", "\001a\037F\x7f", "\\x1\\x61\\x1f\\x46\x7f"},
        EscapeCase{"Nul", "\0001"s, "@String(\\0\\x31)"},
        EscapeCase{"Utf8", "\xC3\xA9,z", "\"\xC3\xA9,z\""},
        // Not from QSettings: bytes it could not hold, and texts that look like other types.
        EscapeCase{"NotUtf8", "\xE9\37712", "\xE9\37712"},
        EscapeCase{"TrailingBlank", "1 ", "\"1 \""}, EscapeCase{"Empty", "", ""},
        EscapeCase{"TrailingBackslash", "C:\\dev\\", "C:\\\\dev\\\\"},
        EscapeCase{"ByteArrayText", "@ByteArray(1)", "@@ByteArray(1)"},
        EscapeCase{"StringText", "@String(x)", "@@String(x)"},
        EscapeCase{"NulAfterAt", "@x\0"s, "@String(@x\\0)"},
        EscapeCase{"CarriageReturn", "a\rb", "a\\rb"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

TEST(IniFile, NewKeysAreNamedAsQSettingsNamesThem) {
  // Characters outside ASCII are written by their code: U+00E4 fits in two digits and becomes %E4,
  // U+20AC needs the four-digit form %U20AC, and U+1F600 lies beyond 16 bits and becomes the
  // surrogates %UD83D%UDE00.
  const struct {
    std::string name;
    std::string line;  // QSettings 6.4
  } cases[] = {{"Modbus_id", "Modbus_id=1"},
               {"Key with space", "Key%20with%20space=1"},
               {"K\xC3\xA4", "K%E4=1"},
               {"K\xE2\x82\xAC", "K%U20AC=1"},
               {"K\xF0\x9F\x98\x80", "K%UD83D%UDE00=1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an empty file also checks that setValue() adds the [General] header itself.
    IniFile file("");
    ASSERT_TRUE(file.setValue(c.name, "1"));
    EXPECT_EQ(file.content(), "[General]\n" + c.line + "\n");
    EXPECT_EQ(file.value(c.name), "1");
    // Set again: the same line changes.
    ASSERT_TRUE(file.setValue(c.name, "2"));
    // The expected line is the first one with its last character replaced: "Modbus_id=1" becomes
    // "Modbus_id=2". A second line for the same key would fail the comparison.
    EXPECT_EQ(file.content(), "[General]\n" + c.line.substr(0, c.line.size() - 1) + "2\n");
  }
  // Names that must be refused: an empty one, one that would name a group with either slash, and
  // one that is not UTF-8. A refusal leaves the content as it was.
  for (std::string_view bad : {"", "Ports/COM1", "Ports\\COM1", "K\xE9"}) {
    IniFile file("[General]\n");
    EXPECT_FALSE(file.setValue(bad, "1")) << bad;
    EXPECT_EQ(file.content(), "[General]\n");
  }
}

// Files pieced together from the fragments that make INI files hard, the same each run.
std::string hostileFile(std::mt19937& random) {
  // Line ends and equals signs appear more than once so that they are drawn more often; without
  // them few files would have lines that hold a key and a value.
  static const std::string kFragments[] = {
      "[General]",  "[general]",   "[Ports]", "[%General]",  "[",           "]",  "Modbus_id",
      "Modbus_com", "Access_code", "COM1",    "Ports\\COM1", "M%6Fdbus_id", "=",  "=",
      " ",          "\t",          "\\",      "\"",          ";",           "#",  "@",
      ",",          "\n",          "\n",      "\n",          "\r\n",        "\r", "\xEF\xBB\xBF",
      "\xE9",       "\xFF",        "1",       "/dev/ttyUSB0"};
  std::string file;
  // Up to 39 pieces; a draw of 0 gives an empty file, which is a case of its own.
  for (auto n = random() % 40; n > 0; --n) {
    // About one piece in eight is a single random byte, zero included. The plain remainder is used
    // because the output of mt19937 is fixed by the standard, whereas the library's distributions
    // may differ between platforms.
    file += random() % 8 == 0 ? std::string(1, char(random() % 256))
                              : kFragments[random() % std::size(kFragments)];
  }
  return file;
}

TEST(IniFile, SettingAValueChangesOneLineOnlyAndNoOtherValue) {
  // Keys that must keep their values. "General/Modbus_id" is the key in a [%General] group and
  // differs from the plain "Modbus_id" being set, so mixing up the two groups would show here.
  const std::string others[] = {"Modbus_com", "Access_code", "Ports/COM1", "General/Modbus_id"};
  // The fixed seed makes a failure repeatable, and the trace prints the file with its unprintable
  // bytes escaped.
  std::mt19937 random(42);
  for (int i = 0; i < 3000; ++i) {
    const std::string before = hostileFile(random);
    SCOPED_TRACE(::testing::PrintToString(before));
    IniFile file(before);
    ASSERT_TRUE(file.setValue("Modbus_id", "7"));
    const std::string& after = file.content();
    EXPECT_EQ(file.value("Modbus_id"), "7");
    for (const std::string& key : others) {
      // The untouched text is parsed afresh for comparison, so a key that was absent must still be
      // absent, not merely empty.
      EXPECT_EQ(file.value(key), IniFile(before).value(key)) << key;
    }
    // What the edit took away lies within one line: no line was lost or joined to another.
    std::size_t prefix = 0;
    // The common start and the common end of both texts are cut off, and what is left of the old
    // text is what the edit removed. From "Modbus_id=1\n" to "Modbus_id=7\n" the prefix is 10 and
    // the suffix 1, which leaves "1"; a pure insertion leaves nothing.
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
      ++prefix;
    }
    std::size_t suffix = 0;
    // The limits keep the suffix from overlapping the prefix. From "\n" to "\n\n" the single
    // newline already belongs to the prefix; counting it again would make the length below wrap
    // around.
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
      ++suffix;
    }
    const std::string removed = before.substr(prefix, before.size() - prefix - suffix);
    // A lone carriage return also ends a line for the reader, so neither character may be among
    // the removed bytes.
    EXPECT_EQ(removed.find_first_of("\r\n"), std::string::npos) << removed;
  }
}

}  // namespace
}  // namespace orven::platform
