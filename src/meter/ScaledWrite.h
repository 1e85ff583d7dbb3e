#pragma once
// The raw value that makes a register show a given scaled value: the inverse of the decoding,
// for a user who writes 12.5 (V) rather than 1250.

#include <cstdint>
#include <optional>
#include <variant>

namespace orven::meter {

enum class ScaledWriteRefusal {
  NoScaledValue,   // a composite register, or decimal places out of range
  SignSetByMeter,  // 0x0004: the meter sets the current's sign itself
  Negative,        // the register has no sign
  OutOfRange,      // no raw value shows it (the encoding's range, or above 65535)
};

// The raw value nearest to `value` in register `reg` (0..41) with the decimal places its reply's
// register 0x0002 (`scaling`) gives; with the sign encodings of 0x0005 (below zero:
// 4096 + magnitude) and 0x0019 (above zero: 100 + magnitude). The write limit is not applied.
std::variant<std::int64_t, ScaledWriteRefusal> rawForScaled(int reg, double value,
                                                            std::uint16_t scaling);

// The scaled values a write to register `reg` can send: those the raw values 0 up to its write
// limit show, with the decimal places `scaling` gives (`places`). None where rawForScaled()
// finds no scaled value.
struct ScaledRange {
  double lowest = 0;
  double highest = 0;
  int places = 0;
};
std::optional<ScaledRange> scaledWriteRange(int reg, std::uint16_t scaling);

}  // namespace orven::meter
