#pragma once
// The link indicator: a filled circle whose colour tells what last happened on the link and
// doubles as the request interlock. Colours are COLORREF numbers, compared exactly.

#include "platform/ControlTable.h"
#include "platform/Controls.h"

namespace orven::link {

inline constexpr platform::Colorref kBlack = 0;       // never connected
inline constexpr platform::Colorref kGrey = 8421504;  // closed by DisConnect
inline constexpr platform::Colorref kGreen = 65280;   // just opened, or a byte arrived
inline constexpr platform::Colorref kRed = 255;       // open failed, or a request was handled

class LinkIndicator {
 public:
  explicit LinkIndicator(platform::Shape& shape) : m_shape(shape) {}
  platform::Colorref colour() const { return m_shape.fillColour(); }
  bool isGreen() const { return colour() == kGreen; }
  void set(platform::Colorref colour) { m_shape.setFillColour(colour); }

 private:
  platform::Shape& m_shape;
};

}  // namespace orven::link
