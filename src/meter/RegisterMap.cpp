#include "meter/RegisterMap.h"

#include <algorithm>

#include "text/Conversions.h"

namespace orven::meter {

std::uint16_t limitedWriteValue(int reg, std::int64_t value) {
  const std::int64_t limit = kRegisters[static_cast<std::size_t>(reg)].writeLimit;
  if (value > limit) {
    return static_cast<std::uint16_t>(limit);
  }
  return value < 0 ? 0 : static_cast<std::uint16_t>(value);
}

std::string addressText(int reg) {
  std::string hex = text::hexText(static_cast<unsigned>(reg));
  hex.insert(0, 4 - std::min<std::size_t>(hex.size(), 4), '0');
  return "0x" + hex;
}

}  // namespace orven::meter
