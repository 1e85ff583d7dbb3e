#include "meter/ScaledWrite.h"

#include <algorithm>
#include <cmath>

#include "meter/Decoder.h"
#include "meter/RegisterMap.h"
#include "text/Conversions.h"

namespace orven::meter {

std::variant<std::int64_t, ScaledWriteRefusal> rawForScaled(int reg, double value,
                                                            std::uint16_t scaling) {
  switch (reg) {
    case 0x0004:
      return ScaledWriteRefusal::SignSetByMeter;
    case 0x0014:
    case 0x0015:
    case 0x0023:
    case 0x0024:
    case 0x0025:
    case 0x0026:
    case 0x0027:
      return ScaledWriteRefusal::NoScaledValue;
    default:
      break;
  }
  const int places = decimalsOf(reg, scaling);
  if (places < 0 || places > 4 || !std::isfinite(value)) {
    return ScaledWriteRefusal::NoScaledValue;
  }
  // Rounds before truncating, because 0.29 * 100 comes out just below 29 in binary floating point.
  const std::int64_t magnitude =
      text::truncateToInteger(std::round(std::fabs(value) * std::pow(10.0, places)));
  const bool negative = value < 0 && magnitude != 0;
  std::int64_t raw = magnitude;
  switch (reg) {
    case 0x0005:  // 4096 and above are below zero
      if (!negative && magnitude > 4095) {
        return ScaledWriteRefusal::OutOfRange;
      }
      // With one decimal place, -5.5 becomes 4096 + 55 = 4151, which decodes back to -5.5.
      raw = negative ? 4096 + magnitude : magnitude;
      break;
    case 0x0019:  // above 100 is above zero
      if (negative && magnitude > 100) {
        return ScaledWriteRefusal::OutOfRange;
      }
      // With two places, +0.05 becomes 105 and -0.05 stays 5; zero gets no offset, since raw 100
      // decodes as -1.00.
      raw = value > 0 && magnitude != 0 ? 100 + magnitude : magnitude;
      break;
    default:
      if (negative) {
        return ScaledWriteRefusal::Negative;
      }
      break;
  }
  if (raw > 65535) {
    return ScaledWriteRefusal::OutOfRange;
  }
  return raw;
}

std::optional<ScaledRange> scaledWriteRange(int reg, std::uint16_t scaling) {
  if (!std::holds_alternative<std::int64_t>(rawForScaled(reg, 0, scaling))) {
    return std::nullopt;
  }
  const int places = decimalsOf(reg, scaling);
  const double step = std::pow(10.0, places);
  const std::int64_t limit = kRegisters[static_cast<std::size_t>(reg)].writeLimit;
  ScaledRange range{0, static_cast<double>(limit) / step, places};
  switch (reg) {
    case 0x0005:  // 0..4095 above zero, 4096 and above below it
      range.highest = static_cast<double>(std::min<std::int64_t>(limit, 4095)) / step;
      range.lowest = limit > 4096 ? -static_cast<double>(limit - 4096) / step : 0;
      break;
    case 0x0019:  // 0..100 at or below zero, above 100 above it
      range.lowest = -static_cast<double>(std::min<std::int64_t>(limit, 100)) / step;
      range.highest = limit > 100 ? static_cast<double>(limit - 100) / step : 0;
      break;
    default:
      break;
  }
  return range;
}

}  // namespace orven::meter
