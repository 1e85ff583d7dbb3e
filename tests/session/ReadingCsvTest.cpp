// Time stamps and CSV fields as the readings are written.

#include <gtest/gtest.h>

#include "session/ReadingCsv.h"

namespace orven::session {
namespace {

using namespace std::chrono;

// The offset is added to the UTC time before the date is formed, so it can carry over a day or a
// year: 23:00:00.999 on 31 December plus 90 minutes reads 00:30:00.999 on 1 January 2027, and
// midnight minus 330 minutes falls on the previous evening at 18:30.
TEST(ReadingCsvTest, TimeStampsAreLocalWithMillisecondsAndTheOffset) {
  const sys_time<milliseconds> noon = sys_days{year{2026} / 12 / 31} + hours(12);
  struct Case {
    sys_time<milliseconds> utc;
    minutes offset;
    const char* text;
  };
  const Case cases[] = {
      {noon, minutes(0), "2026-12-31T12:00:00.000+00:00"},
      {noon + milliseconds(7), minutes(60), "2026-12-31T13:00:00.007+01:00"},
      {noon + hours(11) + milliseconds(999), minutes(90), "2027-01-01T00:30:00.999+01:30"},
      {noon - hours(12), minutes(-330), "2026-12-30T18:30:00.000-05:30"},
      {sys_days{year{2024} / 2 / 29} + hours(23) + minutes(59) + seconds(59), minutes(0),
       "2024-02-29T23:59:59.000+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isoTime({c.utc, c.offset}), c.text);
  }
}

TEST(ReadingCsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  // A comma, a double quote, a line break or a leading space forces quotes, and an inner quote is
  // doubled. The full-width comma is no separator, so that text stays bare.
  const std::pair<const char*, const char*> cases[] = {
      {"12.5", "12.5"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\r\nlines", "\"two\r\r\nlines\""},
      {" padded", "\" padded\""},
      {"H：IP[1]，L", "H：IP[1]，L"},
  };
  for (const auto& [text, field] : cases) {
    EXPECT_EQ(csvField(text), field) << text;
  }
}

TEST(ReadingCsvTest, TheLogHeaderNamesEachRegisterWithItsUnit) {
  const int registers[] = {0, 3, 5, 0x29};
  EXPECT_EQ(logHeader(registers), "time,0x0000,0x0003 [V],0x0005 [℃],0x0029\n");
}

}  // namespace
}  // namespace orven::session
