#include "link/LinkControl.h"

#include <utility>

#include "text/Conversions.h"

namespace orven::link {

LinkControl::LinkControl(Controls controls, LinkIndicator& indicator, SerialChannel& channel,
                         Actions actions)
    : m_controls(controls),
      m_indicator(indicator),
      m_channel(channel),
      m_actions(std::move(actions)) {}

void LinkControl::click() {
  if (m_controls.button.caption() == kConnectCaption) {
    open();
  } else {
    close();
  }
}

void LinkControl::open() {
  m_channel.setPortNumber(text::textToInteger(m_controls.comPort.text()));
  m_channel.setBaudRate(text::textToInteger(m_controls.baudRate.text()));
  if (m_channel.open()) {
    m_indicator.set(kGreen);
    m_actions.saveSelections();
  } else {
    m_indicator.set(kRed);
  }
  // Also after a failed open, so that the next click closes and returns to grey.
  m_controls.button.setCaption(kDisconnectCaption);
}

void LinkControl::close() {
  m_channel.close();
  m_indicator.set(kGrey);
  m_controls.button.setCaption(kConnectCaption);
  m_actions.stopPolling();
  m_controls.pollingBox.setChecked(false);
}

}  // namespace orven::link
