#pragma once
// Names for the cases of parameterized tests, made from the case's own values: gtest takes only
// letters, digits and underscores, and without a name it shows the parameter as raw memory.

#include <cstdio>
#include <string>
#include <string_view>

namespace orven::test {

// A typed or stored text as a test name: letters and digits stay, the few signs the cases use
// are spelled out, other bytes (UTF-8, control characters) become their hex value; "" is "Empty".
inline std::string caseName(std::string_view text) {
  if (text.empty()) {
    return "Empty";
  }
  std::string name;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (c == '-') {
      name += "Minus";
    } else if (c == '+') {
      name += "Plus";
    } else if (c == '.') {
      name += "Point";
    } else if (c == ' ') {
      name += "Space";
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", byte);
      name += hex;
    }
  }
  return name;
}

}  // namespace orven::test
