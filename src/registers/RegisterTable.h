#pragma once
// The meter's register map: per register its decimals, unit, description and write limit,
// held as four tables of texts split from four built-in texts at "//".

#include <string>
#include <string_view>
#include <vector>

#include "registers/RegisterTexts.h"

namespace orven::registers {

inline constexpr int kRegisterCount = 42;  // holding registers 0x0000 .. 0x0029

enum class Table { Decimals, Units, Descriptions, WriteLimits };

class RegisterTable {
 public:
  // Splits the four texts at "//", in the order decimals, units, descriptions, write limits;
  // each result replaces its table.
  void load(std::string_view decimals, std::string_view units, std::string_view descriptions,
            std::string_view writeLimits);
  // Loads the built-in texts.
  void load() { load(kDecimalsText, kUnitsText, kDescriptionsText, kWriteLimitsText); }
  // Entry `number` (1-based; register i uses entry i + 1); empty text when out of range.
  const std::string& entry(Table table, int number) const;
  int size(Table table) const;
  // Replaces a decimals entry; entries outside the table are left alone.
  void setDecimals(int number, std::string text);
  // Empties all four tables.
  void clear();

 private:
  std::vector<std::string>& table(Table t);
  const std::vector<std::string>& table(Table t) const;

  std::vector<std::string> m_decimals;
  std::vector<std::string> m_units;
  std::vector<std::string> m_descriptions;
  std::vector<std::string> m_writeLimits;
};

}  // namespace orven::registers
