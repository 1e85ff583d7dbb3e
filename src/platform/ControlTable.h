#pragma once
// What the core tells the window system about each control it creates: one plain value per
// control, read by the platform when the control is added and never again.

#include <cstdint>
#include <span>
#include <string_view>

namespace orven::platform {

// A colour by its red, green and blue parts; each platform turns it into its own.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {r, g, b};
}

enum class ControlKind {
  PushButton,
  EditBox,
  CheckBox,
  DropDownList,
  Label,
  Shape,
  ReportList,
  Timer,
  SerialPort,
};

enum class EditStyle { SingleLine, Password, MultiLine };
enum class HAlign { Left, Centre, Right };

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

struct ListItem {
  std::string_view text;
};

struct ListColumn {
  std::string_view title;
  int width = 0;
  HAlign align = HAlign::Left;
};

// One row of a window's control table. Fields that do not apply to a kind stay at their
// defaults. Texts are UTF-8.
struct ControlLayout {
  std::string_view name = {};  // the layout name, e.g. "联机按钮"
  ControlKind kind = ControlKind::Label;
  Geometry geometry = {};  // client coordinates; unused for timers and the serial port
  bool shown = true;
  std::string_view text =
      {};  // caption of buttons, check boxes, labels; initial text of edit boxes
  EditStyle editStyle = EditStyle::SingleLine;
  HAlign align = HAlign::Left;               // text alignment of edit boxes and labels
  bool bold = false;                         // labels: bold face
  int fontPixelHeight = 0;                   // labels: 0 keeps the default GUI font's size
  std::span<const ListItem> items = {};      // drop-down lists
  int selectedIndex = -1;                    // drop-down lists: initial selection
  std::span<const ListColumn> columns = {};  // report lists
  Colour fill{};                             // shapes: initial fill colour
  // Check boxes: the control lying on the caption's longest run of blanks (width 0: none), and
  // the x the caption must stop short of (0: the box's right edge). A platform whose font would
  // leave the words after the run under that control, or clipped at the box's edge, shows them
  // just right of the control, past the box's width if need be, up to captionEnd.
  Geometry captionCover = {};
  int captionEnd = 0;
};

}  // namespace orven::platform
