#pragma once
// The four built-in register table texts, UTF-8, character for character as the meter's
// register map gives them; entries are separated by "//".

#include <string_view>

namespace orven::registers {

inline constexpr std::string_view kDecimalsText = "";      // TODO(registers): fill in
inline constexpr std::string_view kUnitsText = "";         // TODO(registers): fill in
inline constexpr std::string_view kDescriptionsText = "";  // TODO(registers): fill in
inline constexpr std::string_view kWriteLimitsText = "";   // TODO(registers): fill in

}  // namespace orven::registers
