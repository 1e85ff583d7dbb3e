#pragma once
// The main window as data: its caption and size, and its control table in stacking order
// (controls listed earlier lie above later ones where they overlap).

#include <array>

#include "platform/ControlTable.h"
#include "platform/Window.h"
#include "session/LinkState.h"

namespace orven::app::layout {

using platform::ControlKind;
using platform::ControlLayout;
using platform::EditStyle;
using platform::HAlign;
using platform::ListColumn;
using platform::ListItem;

inline constexpr platform::WindowLayout kWindow{
    .caption = "ORVEN_M42 High Precision Digital Meter For Modbus v2021.9.28",
    .outer = {775, 614},
    // What a 775 x 614 outer size leaves inside a 3-pixel frame and a 26-pixel caption.
    .client = {769, 585},
};

// The frame colour of the flat control theme.
inline constexpr platform::Colour kThemeFrame = platform::rgb(123, 158, 189);

// The link indicator's colours, by the link state they show.
inline constexpr platform::Colour kIndicatorBlack = platform::rgb(0, 0, 0);
inline constexpr platform::Colour kIndicatorGrey = platform::rgb(128, 128, 128);
inline constexpr platform::Colour kIndicatorGreen = platform::rgb(0, 255, 0);
inline constexpr platform::Colour kIndicatorRed = platform::rgb(255, 0, 0);

// What the indicator shows of each link state.
constexpr platform::Colour indicatorColour(session::LinkState state) {
  switch (state) {
    case session::LinkState::NeverConnected:
      return kIndicatorBlack;
    case session::LinkState::Closed:
      return kIndicatorGrey;
    case session::LinkState::Answered:
      return kIndicatorGreen;
    case session::LinkState::Waiting:
      break;
  }
  return kIndicatorRed;
}

inline constexpr std::array<ListItem, 7> kBaudItems{{
    {"2400"},
    {"4800"},
    {"9600"},
    {"14400"},
    {"19200"},
    {"38400"},
    {"115200"},
}};
inline constexpr std::array<ListItem, 50> kDeviceIdItems{{
    {"1"},  {"2"},  {"3"},  {"4"},  {"5"},  {"6"},  {"7"},  {"8"},  {"9"},  {"10"},
    {"11"}, {"12"}, {"13"}, {"14"}, {"15"}, {"16"}, {"17"}, {"18"}, {"19"}, {"20"},
    {"21"}, {"22"}, {"23"}, {"24"}, {"25"}, {"26"}, {"27"}, {"28"}, {"29"}, {"30"},
    {"31"}, {"32"}, {"33"}, {"34"}, {"35"}, {"36"}, {"37"}, {"38"}, {"39"}, {"40"},
    {"41"}, {"42"}, {"43"}, {"44"}, {"45"}, {"46"}, {"47"}, {"48"}, {"49"}, {"50"},
}};
inline constexpr std::array<ListItem, 20> kComItems{{
    {"1"},  {"2"},  {"3"},  {"4"},  {"5"},  {"6"},  {"7"},  {"8"},  {"9"},  {"10"},
    {"11"}, {"12"}, {"13"}, {"14"}, {"15"}, {"16"}, {"17"}, {"18"}, {"19"}, {"20"},
}};

inline constexpr std::array<ListColumn, 5> kListColumns{{
    {"Data", 75, HAlign::Left},
    {"Info", 80, HAlign::Right},
    {"HEX", 80, HAlign::Centre},
    {"Address", 80, HAlign::Centre},
    {"Notes", 430, HAlign::Left},
}};

// clang-format off
inline constexpr ControlLayout kReadButton{.name = "读取数据", .kind = ControlKind::PushButton,
    .geometry = {651, 8, 100, 31}, .text = "Read Data"};
// The initial text, the default access code, comes from the settings store at creation.
inline constexpr ControlLayout kPasswordBox{.name = "密码框", .kind = ControlKind::EditBox,
    .geometry = {672, 16, 48, 20}, .shown = false, .editStyle = EditStyle::Password,
    .align = HAlign::Centre};
inline constexpr ControlLayout kPasswordButton{.name = "发送密码", .kind = ControlKind::PushButton,
    .geometry = {703, 8, 48, 31}, .shown = false, .text = "PWD"};
inline constexpr ControlLayout kModeSwitchButton{.name = "串口模式切换", .kind = ControlKind::PushButton,
    .geometry = {374, 7, 96, 31}, .text = "TTL Mode"};
// The four hidden boxes of the write limits, units, decimals and descriptions once carried the
// register map's texts; the map is compiled in now (meter/RegisterMap.h) and they stay empty.
inline constexpr ControlLayout kWriteLimitsBox{.name = "修改最大限制", .kind = ControlKind::EditBox,
    .geometry = {335, 97, 272, 20}, .shown = false};
inline constexpr ControlLayout kFollowUpTimer{.name = "时钟1", .kind = ControlKind::Timer, .shown = false};
inline constexpr ControlLayout kUnitsBox{.name = "数值对应单位", .kind = ControlKind::EditBox,
    .geometry = {335, 167, 272, 20}, .shown = false};
inline constexpr ControlLayout kDecimalsBox{.name = "小数位预设值", .kind = ControlKind::EditBox,
    .geometry = {335, 135, 272, 20}, .shown = false};
inline constexpr ControlLayout kDescriptionsBox{.name = "数据备注说明", .kind = ControlKind::EditBox,
    .geometry = {335, 200, 272, 352}, .shown = false, .editStyle = EditStyle::MultiLine};
inline constexpr ControlLayout kIntervalBox{.name = "隔几秒", .kind = ControlKind::EditBox,
    .geometry = {534, 14, 24, 20}, .text = "3", .align = HAlign::Centre};
// The interval box lies on the blanks after "Every"; the rest of the caption may reach "Read Data".
inline constexpr ControlLayout kPollingBox{.name = "自动读取选择框", .kind = ControlKind::CheckBox,
    .geometry = {479, 13, 160, 24}, .text = "Every      seconds  ==>",
    .captionCover = kIntervalBox.geometry, .captionEnd = kReadButton.geometry.x};
inline constexpr ControlLayout kBaudList{.name = "波特率", .kind = ControlKind::DropDownList,
    .geometry = {179, 13, 64, 20}, .items = kBaudItems, .selectedIndex = 2};
inline constexpr ControlLayout kRegisterList{.name = "超级列表框1", .kind = ControlKind::ReportList,
    .geometry = {1, 43, 767, 541}, .columns = kListColumns};
inline constexpr ControlLayout kDeviceList{.name = "设备ID", .kind = ControlKind::DropDownList,
    .geometry = {125, 13, 50, 20}, .items = kDeviceIdItems, .selectedIndex = 0};
inline constexpr ControlLayout kDeviceLabel{.name = "标签2", .kind = ControlKind::Label,
    .geometry = {97, 10, 26, 24}, .text = "ID:", .align = HAlign::Centre};
inline constexpr ControlLayout kPollTimer{.name = "时钟2", .kind = ControlKind::Timer, .shown = false};
inline constexpr ControlLayout kSerialPort{.name = "端口1", .kind = ControlKind::SerialPort, .shown = false};
inline constexpr ControlLayout kLinkIndicator{.name = "外形框1", .kind = ControlKind::Shape,
    .geometry = {252, 13, 20, 20}, .fill = kIndicatorBlack};
inline constexpr ControlLayout kComPortLabel{.name = "标签7", .kind = ControlKind::Label,
    .geometry = {3, 8, 40, 24}, .text = "COM:", .align = HAlign::Left, .bold = true,
    .fontPixelHeight = 16};
inline constexpr ControlLayout kComPortList{.name = "串口号", .kind = ControlKind::DropDownList,
    .geometry = {44, 12, 50, 20}, .items = kComItems, .selectedIndex = 0};
inline constexpr ControlLayout kConnectButton{.name = "联机按钮", .kind = ControlKind::PushButton,
    .geometry = {279, 7, 80, 31}, .text = "Connect"};
// clang-format on

// Every control, in stacking order. Labels are centred vertically.
inline constexpr std::array<const ControlLayout*, 21> kControls{
    &kReadButton,    &kPasswordBox, &kPasswordButton, &kModeSwitchButton, &kWriteLimitsBox,
    &kFollowUpTimer, &kUnitsBox,    &kDecimalsBox,    &kDescriptionsBox,  &kIntervalBox,
    &kPollingBox,    &kBaudList,    &kRegisterList,   &kDeviceList,       &kDeviceLabel,
    &kPollTimer,     &kSerialPort,  &kLinkIndicator,  &kComPortLabel,     &kComPortList,
    &kConnectButton,
};

}  // namespace orven::app::layout
