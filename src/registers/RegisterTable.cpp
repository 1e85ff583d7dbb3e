/*
 * Splits four delimited texts into parallel vectors and serves their entries by 1-based number.
 * Lookups and size queries go through table(), which maps the enumerator to its vector, and load()
 * must run first for any entry to be found.
 */
#include "registers/RegisterTable.h"

#include <cstddef>
#include <utility>

#include "text/Conversions.h"

namespace orven::registers {

namespace {

constexpr std::string_view kDelimiter = "//";

}  // namespace

void RegisterTable::load(std::string_view decimals, std::string_view units,
                         std::string_view descriptions, std::string_view writeLimits) {
  m_decimals = text::split(decimals, kDelimiter);
  m_units = text::split(units, kDelimiter);
  m_descriptions = text::split(descriptions, kDelimiter);
  m_writeLimits = text::split(writeLimits, kDelimiter);
}

const std::string& RegisterTable::entry(Table t, int number) const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string kEmpty;
  const std::vector<std::string>& entries = table(t);
  // Number 0 has to be caught here: subtracting 1 from it as an unsigned value would wrap to a
  // huge index.
  if (number < 1 || static_cast<std::size_t>(number) > entries.size()) {
    return kEmpty;
  }
  return entries[static_cast<std::size_t>(number) - 1];
}

int RegisterTable::size(Table t) const {
  return static_cast<int>(table(t).size());
}

// Changes the text in place, so the table keeps its size; register 3 is entry 4.
void RegisterTable::setDecimals(int number, std::string text) {
  if (number < 1 || static_cast<std::size_t>(number) > m_decimals.size()) {
    return;
  }
  m_decimals[static_cast<std::size_t>(number) - 1] = std::move(text);
}

void RegisterTable::clear() {
  m_decimals.clear();
  m_units.clear();
  m_descriptions.clear();
  m_writeLimits.clear();
}

std::vector<std::string>& RegisterTable::table(Table t) {
  // Casting const away is sound, as this overload runs only on a non-const object.
  return const_cast<std::vector<std::string>&>(std::as_const(*this).table(t));
}

const std::vector<std::string>& RegisterTable::table(Table t) const {
  switch (t) {
    case Table::Decimals:
      return m_decimals;
    case Table::Units:
      return m_units;
    case Table::Descriptions:
      return m_descriptions;
    case Table::WriteLimits:
      break;
  }
  return m_writeLimits;
}

}  // namespace orven::registers
