/*
 * Clamps a value between 0 and the register's write limit, so the cast to 16 bits cannot wrap.
 */
#include "meter/RegisterMap.h"

namespace orven::meter {

std::uint16_t limitedWriteValue(int reg, std::int64_t value) {
  const std::int64_t limit = kRegisters[static_cast<std::size_t>(reg)].writeLimit;
  if (value > limit) {
    return static_cast<std::uint16_t>(limit);
  }
  return value < 0 ? 0 : static_cast<std::uint16_t>(value);
}

}  // namespace orven::meter
