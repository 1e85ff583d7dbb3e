#pragma once
// The Info texts the decoder gives each register, for the tests of how the register list shows
// them: every raw value 0..65535 of the register, and for the registers register 0x0002 scales
// (0x0003, 0x0004, 0x001E) every scaling it shows a text for (0 to 4 decimal places, 0x0004
// with and without its minus sign). Texts that differ only in their digits are one shape
// ("75mV100.0A" and "75mV655.3A" are "75mV000.0A"); each shape is kept once, by the first text
// of it, so that a font whose digits share one advance measures every text of the shape alike.

#include <map>
#include <string>
#include <vector>

#include "meter/Decoder.h"

namespace orven::test {

struct InfoShapes {
  int reg = 0;
  std::vector<std::string> texts;  // one text of each shape, in the order first met
};

inline std::vector<InfoShapes> infoTextShapes() {
  std::vector<std::uint16_t> scalings;
  for (int places = 0; places <= 4; ++places) {
    for (int negative = 0; negative <= 1; ++negative) {
      // High byte: the places of 0x0003 (low four bits) and 0x001E (high four); low byte: those
      // of 0x0004, 16 more for its minus sign.
      scalings.push_back(
          static_cast<std::uint16_t>((places * 16 + places) * 256 + places + 16 * negative));
    }
  }
  std::vector<InfoShapes> all;
  for (int reg = 0; reg < meter::kRegisterCount; ++reg) {
    const bool scaled = reg == 0x0003 || reg == 0x0004 || reg == 0x001E;
    InfoShapes shapes{reg, {}};
    std::map<std::string, bool> seen;
    for (std::uint16_t scaling : scaled ? scalings : std::vector<std::uint16_t>{scalings[0]}) {
      for (int raw = 0; raw <= 0xFFFF; ++raw) {
        std::string text =
            meter::decodeRegister(reg, static_cast<std::uint16_t>(raw), scaling).info;
        std::string shape = text;
        for (char& c : shape) {
          if (c >= '0' && c <= '9') {
            c = '0';
          }
        }
        if (seen.emplace(std::move(shape), true).second) {
          shapes.texts.push_back(std::move(text));
        }
      }
    }
    all.push_back(std::move(shapes));
  }
  return all;
}

}  // namespace orven::test
