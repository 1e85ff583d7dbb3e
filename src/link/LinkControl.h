#pragma once
// The Connect / DisConnect button. Its caption carries the link state: "Connect" means the next
// click opens, anything else means it closes.

#include <functional>

#include "link/LinkIndicator.h"
#include "link/SerialChannel.h"
#include "platform/Controls.h"

namespace orven::link {

inline constexpr std::string_view kConnectCaption = "Connect";
inline constexpr std::string_view kDisconnectCaption = "DisConnect";

class LinkControl {
 public:
  struct Controls {
    platform::PushButton& button;
    platform::DropDownList& comPort;
    platform::DropDownList& baudRate;
    platform::CheckBox& pollingBox;
  };
  struct Actions {
    std::function<void()> saveSelections;  // after a successful open
    std::function<void()> stopPolling;     // on close
  };

  LinkControl(Controls controls, LinkIndicator& indicator, SerialChannel& channel, Actions actions);

  void click();

 private:
  void open();
  void close();

  Controls m_controls;
  LinkIndicator& m_indicator;
  SerialChannel& m_channel;
  Actions m_actions;
};

}  // namespace orven::link
