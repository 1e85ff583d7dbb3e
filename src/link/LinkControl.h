#pragma once
// The Connect / DisConnect button. Its caption says what the next click does: "Connect" opens,
// anything else closes. The link's state beyond that (open, lost, ...) is kept here, and the
// indicator and its tooltip show it.

#include <chrono>
#include <functional>
#include <string>

#include "link/LinkIndicator.h"
#include "link/SerialChannel.h"
#include "platform/Controls.h"

namespace orven::link {

inline constexpr std::string_view kConnectCaption = "Connect";
inline constexpr std::string_view kDisconnectCaption = "DisConnect";

enum class LinkState {
  Closed,      // never opened, or closed by DisConnect
  Open,        // opened by Connect, or opened again after a loss
  OpenFailed,  // Connect could not open the device; the next click closes
  Lost,        // the open device closed itself; its path is tried again once a second
};

class LinkControl {
 public:
  // How often a lost device's path is tried again.
  static constexpr std::chrono::milliseconds kReopenPeriod{1000};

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

  // `reopenTimer` runs only while the link is lost.
  LinkControl(Controls controls, LinkIndicator& indicator, SerialChannel& channel,
              platform::Timer& reopenTimer, Actions actions);

  void click();
  // The open device has failed and closed itself (unplugged): the link is lost, and the same
  // path with the same settings is tried again on every tick of the reopen timer.
  void deviceFailed();
  // Tick of the reopen timer.
  void reopenTick();

  LinkState state() const { return m_state; }
  // The indicator's tooltip: while lost, which port and device are gone; otherwise empty.
  std::string indicatorToolTip() const;

 private:
  void open();
  void close();

  Controls m_controls;
  LinkIndicator& m_indicator;
  SerialChannel& m_channel;
  platform::Timer& m_reopenTimer;
  Actions m_actions;
  LinkState m_state = LinkState::Closed;
  // The device that Connect opened, as it was named then.
  PortTarget m_opened;
};

}  // namespace orven::link
