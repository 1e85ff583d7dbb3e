// The register table, loaded from the built-in texts.

#include "registers/RegisterTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "text/Conversions.h"
#include "registers/RegisterTexts.h"

namespace orven::registers {
namespace {

using text::split;
using text::textToInteger;

// Each test gets a freshly loaded table, so a test that changes or clears its table cannot affect
// the next one.
class LoadedTable : public ::testing::Test {
 protected:
  void SetUp() override { table.load(); }
  RegisterTable table;
};

// Uses a bare table instead of the fixture, because the fixture loads in SetUp. Entry 1 is the
// first valid number once loaded, and before that it must read as the empty text.
TEST(RegisterTable, EmptyUntilLoaded) {
  const RegisterTable table;
  for (Table t : {Table::Decimals, Table::Units, Table::Descriptions, Table::WriteLimits}) {
    EXPECT_EQ(table.size(t), 0);
    EXPECT_EQ(table.entry(t, 1), "");
  }
}

// The meter has 42 registers, but only the descriptions have exactly that many entries. The other
// texts carry extra entries at the end, so a table's size must not be taken for the number of
// registers.
TEST_F(LoadedTable, EntryCounts) {
  EXPECT_EQ(table.size(Table::Decimals), 43);
  EXPECT_EQ(table.size(Table::Units), 45);
  EXPECT_EQ(table.size(Table::Descriptions), 42);
  EXPECT_EQ(table.size(Table::WriteLimits), 43);
}

TEST_F(LoadedTable, Units) {
  // Entry numbers start at 1 while registers start at 0, hence the "+ 1" throughout: register
  // 0x0003 is entry 4.
  EXPECT_EQ(table.entry(Table::Units, 0x0000 + 1), "");
  EXPECT_EQ(table.entry(Table::Units, 0x0003 + 1), "V");
  EXPECT_EQ(table.entry(Table::Units, 0x0005 + 1), "℃");
  EXPECT_EQ(table.entry(Table::Units, 0x0005 + 1), "\xE2\x84\x83");  // UTF-8 inside the program
  EXPECT_EQ(table.entry(Table::Units, 0x0014 + 1), "sec");
  EXPECT_EQ(table.entry(Table::Units, 0x001A + 1), "mV");
  EXPECT_EQ(table.entry(Table::Units, 0x0017 + 1), "");
}

TEST_F(LoadedTable, WriteLimits) {
  // Limits are kept as text and converted by the caller. Register 0x0000 takes at most 50, and
  // register 0x001B at most 5.
  EXPECT_EQ(textToInteger(table.entry(Table::WriteLimits, 0x0000 + 1)), 50);
  EXPECT_EQ(textToInteger(table.entry(Table::WriteLimits, 0x001B + 1)), 5);
}

TEST_F(LoadedTable, EntriesBeyondTheRegisters) {
  // Number 43 lies one past the last register's entry (0x0029 + 1 = 42), yet it exists in these
  // tables and returns its own text.
  EXPECT_EQ(table.entry(Table::Decimals, 43), "0");
  EXPECT_EQ(table.entry(Table::WriteLimits, 43), "65535");
  // These units exist and are empty, whereas 46 below does not exist. Both read as "", so only
  // size() tells them apart.
  for (int number = 43; number <= 45; ++number) {
    EXPECT_EQ(table.entry(Table::Units, number), "");
  }
  // Out of range reads as the empty text.
  EXPECT_EQ(table.entry(Table::Descriptions, 43), "");
  // Zero and negative numbers must be caught as well as large ones; with numbering from 1, an
  // unchecked "number - 1" would index before the first entry.
  EXPECT_EQ(table.entry(Table::Descriptions, 0), "");
  EXPECT_EQ(table.entry(Table::Units, -1), "");
  EXPECT_EQ(table.entry(Table::Units, 46), "");
}

TEST_F(LoadedTable, Descriptions) {
  EXPECT_EQ(table.entry(Table::Descriptions, 0x0029 + 1), "0029H");  // last, no "//" after it
  EXPECT_EQ(table.entry(Table::Descriptions, 0x0025 + 1), "0025H IP Port");
  EXPECT_EQ(table.entry(Table::Descriptions, 0x0000 + 1), "0000H This Meter ID");
  EXPECT_EQ(table.entry(Table::Descriptions, 0x0012 + 1), "0012H ");  // trailing blank kept
  EXPECT_EQ(table.entry(Table::Descriptions, 0x0002 + 1),
            "0002H H:Voltage States L:Current  States");  // double blank kept
  EXPECT_EQ(table.entry(Table::Descriptions, 0x001B + 1), "001BH TTL Mode：0:HEX，1:TXT，2:Modbus");
  EXPECT_EQ(table.entry(Table::Descriptions, 0x0019 + 1),
            "0019H Offset ±0.00~0.99A(Please \r\r\ndon't set，if not necessary)");
  EXPECT_EQ(table.entry(Table::Descriptions, 0x001C + 1),
            "001CH \r\r\nH:Voltage Highest or Lowest States L:Temperature  \r\r\n"
            "Highest or Lowest States");
}

// The hex escapes pin the bytes whatever the line endings of the source. "\x0A" may stand directly
// before "Nominal" because N is not a hex digit; a letter from A to F there would be absorbed into
// the escape.
TEST_F(LoadedTable, Register0009CarriesCrCrLfByteForByte) {
  const std::string& text = table.entry(Table::Descriptions, 0x0009 + 1);
  const std::string expected = "0009H Set \x0D\x0D\x0ANominal battery capacity 0.0~6553.5Ah";
  EXPECT_EQ(text, expected);
  // The sizes are those of "0009H Set " (10), the break (3) and the remaining text (37). ASSERT is
  // used because substr(10, 3) needs a text of at least 10 characters.
  ASSERT_EQ(text.size(), 10U + 3U + 37U);
  EXPECT_EQ(text.substr(10, 3), std::string("\x0D\x0D\x0A"));
}

// Eleven breaks in ten entries means that one entry has two: register 0x001C, whose full text is
// checked in the test of the descriptions.
TEST_F(LoadedTable, ElevenLineBreaksInTenEntries) {
  int breaks = 0;
  int entriesWithBreaks = 0;
  for (int number = 1; number <= table.size(Table::Descriptions); ++number) {
    const std::string& text = table.entry(Table::Descriptions, number);
    int here = 0;
    // The search resumes three characters on, past the whole break, so each break is counted once.
    for (std::size_t pos = text.find("\r\r\n"); pos != std::string::npos;
         pos = text.find("\r\r\n", pos + 3)) {
      ++here;
    }
    breaks += here;
    entriesWithBreaks += here > 0 ? 1 : 0;
    // No other control character: every CR belongs to a CR CR LF, every LF ends one.
    std::string withoutBreaks = text;
    // Removes every complete break from a copy; a CR or LF that is left over must then have stood
    // outside a CR CR LF.
    for (std::size_t pos; (pos = withoutBreaks.find("\r\r\n")) != std::string::npos;) {
      withoutBreaks.erase(pos, 3);
    }
    EXPECT_EQ(withoutBreaks.find_first_of("\r\n"), std::string::npos) << "entry " << number;
  }
  EXPECT_EQ(breaks, 11);
  EXPECT_EQ(entriesWithBreaks, 10);
}

// Their length in code page 936 is checked with the system's converter, in the Linux and
// Windows platform tests.
TEST(RegisterTexts, DescriptionsEndWithoutDelimiter) {
  EXPECT_FALSE(kDescriptionsText.ends_with("//"));
}

// Splits the texts directly, without a table. If these counts hold and those of EntryCounts do
// not, the fault lies in the loading and not in the texts.
TEST(RegisterTexts, SplitCounts) {
  EXPECT_EQ(split(kDecimalsText, "//").size(), 43U);
  EXPECT_EQ(split(kUnitsText, "//").size(), 45U);
  EXPECT_EQ(split(kDescriptionsText, "//").size(), 42U);
  EXPECT_EQ(split(kWriteLimitsText, "//").size(), 43U);
}

// setDecimals takes the same numbers from 1 as entry(), so 4 is register 0x0003. The neighbours 3
// and 6 are checked to catch an index shifted by one.
TEST_F(LoadedTable, SetDecimalsReplacesOneEntry) {
  table.setDecimals(4, "3");
  table.setDecimals(5, "1");
  table.setDecimals(31, "4");
  EXPECT_EQ(table.entry(Table::Decimals, 4), "3");
  EXPECT_EQ(table.entry(Table::Decimals, 5), "1");
  EXPECT_EQ(table.entry(Table::Decimals, 31), "4");
  EXPECT_EQ(table.entry(Table::Decimals, 3), "0");
  EXPECT_EQ(table.entry(Table::Decimals, 6), "1");
  // Outside the table: nothing changes, nothing is added.
  table.setDecimals(0, "9");
  // 44 is the first number past the 43 decimals entries; it must not make the table grow.
  table.setDecimals(44, "9");
  table.setDecimals(-1, "9");
  EXPECT_EQ(table.size(Table::Decimals), 43);
  EXPECT_EQ(table.entry(Table::Decimals, 1), "0");
  EXPECT_EQ(table.entry(Table::Decimals, 43), "0");
  // Only the decimals table changes.
  EXPECT_EQ(table.entry(Table::Units, 4), "V");
}

// "2" is the built-in number of decimals for entry 4. Any change made through setDecimals is lost
// on load(), so it has to be applied again afterwards.
TEST_F(LoadedTable, LoadingAgainRestoresTheDefaults) {
  table.setDecimals(4, "3");
  table.load();
  EXPECT_EQ(table.entry(Table::Decimals, 4), "2");
}

// The arguments go in the order decimals, units, descriptions, write limits. Empty pieces between
// delimiters count: "//x" gives two entries and "a////b" three, the middle one empty. An entirely
// empty text gives no entries, not a single empty one.
TEST_F(LoadedTable, LoadReplacesEachTable) {
  table.load("1//2", "//x", "", "a////b");
  EXPECT_EQ(table.size(Table::Decimals), 2);
  EXPECT_EQ(table.size(Table::Units), 2);
  EXPECT_EQ(table.entry(Table::Units, 1), "");
  EXPECT_EQ(table.entry(Table::Units, 2), "x");
  EXPECT_EQ(table.size(Table::Descriptions), 0);
  EXPECT_EQ(table.size(Table::WriteLimits), 3);
  EXPECT_EQ(table.entry(Table::WriteLimits, 2), "");
}

// Clearing brings back the state before the first load, with sizes of 0 and empty texts instead of
// the built-in defaults.
TEST_F(LoadedTable, ClearEmptiesAllFour) {
  table.clear();
  for (Table t : {Table::Decimals, Table::Units, Table::Descriptions, Table::WriteLimits}) {
    EXPECT_EQ(table.size(t), 0);
    EXPECT_EQ(table.entry(t, 1), "");
  }
}

}  // namespace
}  // namespace orven::registers
