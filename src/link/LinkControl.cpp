#include "link/LinkControl.h"

#include <utility>

#include "registers/Conversions.h"

namespace orven::link {

LinkControl::LinkControl(Controls controls, LinkIndicator& indicator, SerialChannel& channel,
                         platform::Timer& reopenTimer, Actions actions)
    : m_controls(controls),
      m_indicator(indicator),
      m_channel(channel),
      m_reopenTimer(reopenTimer),
      m_actions(std::move(actions)) {}

void LinkControl::click() {
  if (m_controls.button.caption() == kConnectCaption) {
    open();
  } else {
    close();
  }
}

void LinkControl::open() {
  m_reopenTimer.stop();
  m_channel.setPortNumber(registers::textToInteger(m_controls.comPort.text()));
  m_channel.setBaudRate(registers::textToInteger(m_controls.baudRate.text()));
  m_opened = m_channel.target();
  if (m_channel.open(m_opened)) {
    m_state = LinkState::Open;
    m_indicator.set(kGreen);
    m_actions.saveSelections();
  } else {
    // Never tried again by itself: only a device that was open is waited for.
    m_state = LinkState::OpenFailed;
    m_indicator.set(kRed);
  }
  // Also after a failed open, so that the next click closes and returns to grey.
  m_controls.button.setCaption(kDisconnectCaption);
}

void LinkControl::close() {
  m_reopenTimer.stop();
  m_state = LinkState::Closed;
  m_channel.close();
  m_indicator.set(kGrey);
  m_controls.button.setCaption(kConnectCaption);
  m_actions.stopPolling();
  m_controls.pollingBox.setChecked(false);
}

void LinkControl::deviceFailed() {
  if (m_state != LinkState::Open || m_channel.isOpen()) {
    return;
  }
  m_state = LinkState::Lost;
  // As after a failed open: nothing can be sent until the device is back.
  m_indicator.set(kRed);
  m_reopenTimer.start(kReopenPeriod);
}

void LinkControl::reopenTick() {
  if (m_state != LinkState::Lost) {
    m_reopenTimer.stop();
    return;
  }
  // The path named at Connect, not the port number named again: the device that was open.
  if (!m_channel.open(m_opened)) {
    return;
  }
  m_reopenTimer.stop();
  m_state = LinkState::Open;
  // As after Connect, but the selections were saved then and are not written again.
  m_indicator.set(kGreen);
}

std::string LinkControl::indicatorToolTip() const {
  switch (m_state) {
    case LinkState::Lost:
      return "COM" + registers::integerToText(m_opened.portNumber) + " (" + m_opened.path +
             "): the device is gone; reconnecting when it returns";
    case LinkState::Closed:
    case LinkState::Open:
    case LinkState::OpenFailed:
      break;
  }
  return {};
}

}  // namespace orven::link
