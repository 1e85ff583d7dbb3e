/*
 * Formats register rows as CSV text in two shapes, one row per register or one line per reading.
 * Both use isoTime() for the stamp and csvField() for quoting, and return strings without writing
 * them anywhere. logHeader() and logLine() have to be given the same registers in the same order,
 * or the columns no longer match their titles.
 */
#include "session/ReadingCsv.h"

#include <chrono>
#include <cstdio>
#include <initializer_list>

#include "text/Conversions.h"

namespace orven::session {

namespace {

// A line's fields, each quoted as it needs.
std::string csvLine(std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) {
      line += ',';
    }
    first = false;
    line += csvField(field);
  }
  return line + '\n';
}

}  // namespace

std::string isoTime(const platform::LocalTime& time) {
  using namespace std::chrono;
  const auto local = time.utc + time.utcOffset;
  // Rounding down rather than toward zero keeps the time of day from going negative for times
  // before 1970.
  const auto day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{local - day};
  // An offset lies within a day; the time of day within 0..23:59:59.999.
  const int offset = static_cast<int>(time.utcOffset.count() % (24 * 60));
  // The sign is printed apart from the magnitude: -210 minutes gives "-03:30", and -30 gives
  // "-00:30", where an hour of 0 could not carry the sign.
  const int offsetMagnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()), offset < 0 ? '-' : '+',
                offsetMagnitude / 60, offsetMagnitude % 60);
  return text;
}

std::string csvField(std::string_view text) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) {
    return std::string(text);
  }
  std::string field = "\"";
  for (char c : text) {
    // The text 5" pipe becomes "5"" pipe", provided something else or this quote made quoting
    // necessary.
    if (c == '"') {
      field += '"';
    }
    field += c;
  }
  field += '"';
  return field;
}

std::string valueText(const meter::RegisterRow& row) {
  return row.value ? text::realToText(*row.value) : std::string();
}

std::string readingHeader() {
  return "time,address,name,raw,value,unit,text\n";
}

std::string readingRows(const platform::LocalTime& time, const meter::RegisterRows& rows,
                        std::span<const int> registers) {
  // Taken once, so all rows of a reading share the same stamp.
  const std::string stamp = isoTime(time);
  std::string text;
  for (int reg : registers) {
    // The register is used as an index without a check, so the caller must keep it within the
    // rows.
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(reg)];
    text += csvLine({stamp, text::integerToText(row.address), row.description,
                     text::integerToText(row.raw), valueText(row), row.unit, row.info});
  }
  return text;
}

std::string logHeader(std::span<const int> registers) {
  std::string line = "time";
  for (int reg : registers) {
    std::string column = meter::addressText(reg);
    if (const std::string_view unit = meter::kRegisters[static_cast<std::size_t>(reg)].unit;
        !unit.empty()) {
      column += " [";
      column += unit;
      column += ']';
    }
    line += ',';
    // Quoted after the unit is added, so that a comma or quote in the unit cannot split the title.
    line += csvField(column);
  }
  return line + '\n';
}

std::string logLine(const platform::LocalTime& time, const meter::RegisterRows& rows,
                    std::span<const int> registers) {
  std::string line = csvField(isoTime(time));
  for (int reg : registers) {
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(reg)];
    line += ',';
    // A register without a value still takes up its column, even with an empty text, so the ones
    // after it do not shift.
    line += csvField(row.value ? valueText(row) : row.info);
  }
  return line + '\n';
}

}  // namespace orven::session
