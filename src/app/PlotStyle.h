#pragma once
// The look the tool's plot windows share (the trend and the traffic window): their colours and
// the room around and inside their buttons.

#include "platform/ControlTable.h"

namespace orven::app::plot_style {

inline constexpr platform::Colour kBackground = platform::rgb(240, 240, 240);
inline constexpr platform::Colour kPaneBackground = platform::rgb(255, 255, 255);
inline constexpr platform::Colour kFrame = platform::rgb(160, 160, 160);
inline constexpr platform::Colour kText = platform::rgb(0, 0, 0);
inline constexpr platform::Colour kButton = platform::rgb(225, 225, 225);
inline constexpr platform::Colour kSelectedButton = platform::rgb(0, 120, 215);
inline constexpr platform::Colour kSelectedText = platform::rgb(255, 255, 255);

inline constexpr int kMargin = 8;
inline constexpr int kButtonPadding = 8;

}  // namespace orven::app::plot_style
