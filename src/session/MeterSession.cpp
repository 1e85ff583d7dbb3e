#include "session/MeterSession.h"

#include <utility>

#include "protocol/ReadAllReply.h"
#include "protocol/Requests.h"
#include "session/MeterTexts.h"
#include "text/Conversions.h"

namespace orven::session {

MeterSession::MeterSession(Platform platform, SessionObserver& observer)
    : m_platform(platform),
      m_observer(observer),
      m_channel(platform.serial, platform.ports),
      m_line(m_channel, platform.clock, m_frameLog),
      m_interlock(platform.clock, [this](LinkState state) { m_observer.linkStateChanged(state); }),
      m_pollTimer(platform.pollTimer),
      m_followUpTimer(platform.followUpTimer),
      m_selections(restoreSelections(platform.settings)) {
  m_line.onByteReceived([this](std::uint8_t byte) { byteReceived(byte); });
  m_line.onDeviceFailed([this] { deviceFailed(); });
  m_channel.onOpened(
      [this](const PortTarget& target) { m_frameLog.setBaudRate(target.settings.baudRate); });
  m_platform.reopenTimer.onTick([this] { reopenTick(); });
  m_pollTimer.onTick([this] { readData(); });
  m_followUpTimer.onTick([this] { followUpRead(); });
  if (const std::optional<platform::StoreFailure> failed = platform.settings.lastFailure()) {
    m_settingsNote = settingsReadFailureText(*failed) + "; no stored selection is used";
  }
}

void MeterSession::noteSave(const std::optional<platform::StoreFailure>& failure) {
  m_settingsNote = failure ? settingsWriteFailureText(*failure) : std::string();
}

void MeterSession::selectDevice(int deviceIndex) {
  m_selections.deviceIndex = clampSelection(deviceIndex, kDeviceChoices);
}

void MeterSession::selectComPort(int comPortIndex) {
  m_selections.comPortIndex = clampSelection(comPortIndex, kComPortChoices);
}

std::uint8_t MeterSession::deviceAddress() const {
  return static_cast<std::uint8_t>(selectedNumber(m_selections.deviceIndex));
}

std::string MeterSession::comPortDescription(int comPortIndex) const {
  const int number = selectedNumber(clampSelection(comPortIndex, kComPortChoices));
  if (number == 0) {
    return {};
  }
  const std::string path = m_platform.ports.devicePath(number);
  return "COM" + text::integerToText(number) + ": " + (path.empty() ? "no device" : path);
}

// The link.

void MeterSession::connectClicked(int baudRate) {
  m_platform.reopenTimer.stop();
  if (m_connection == Connection::Closed) {
    // No port selected reads as port 0, which is taken as COM1.
    m_port = resolveComPort(selectedNumber(m_selections.comPortIndex), baudRate, m_platform.ports);
    m_opened = m_port.target;
    if (m_channel.open(m_opened)) {
      m_interlock.opened();
      noteSave(saveSelections(m_platform.settings, m_selections));
      m_connection = Connection::Open;
    } else {
      // Asked now: the device's account holds only until its next open.
      m_openFailure = m_platform.serial.lastOpenFailure();
      m_interlock.openFailed();
      // The next click closes and returns to Closed.
      m_connection = Connection::OpenFailed;
    }
  } else {
    m_channel.close();
    m_interlock.closed();
    m_connection = Connection::Closed;
    setPollPeriod(std::chrono::milliseconds(0));
    m_pollingTicked = false;
    m_observer.pollingCleared();
  }
  m_observer.connectionChanged(m_connection);
}

void MeterSession::deviceFailed() {
  if (m_connection != Connection::Open || m_channel.isOpen()) {
    return;
  }
  m_connection = Connection::Lost;
  // As after a failed open: nothing can be sent until the device is back.
  m_interlock.openFailed();
  m_platform.reopenTimer.start(kReopenPeriod);
  m_observer.connectionChanged(m_connection);
}

void MeterSession::reopenTick() {
  if (m_connection != Connection::Lost) {
    m_platform.reopenTimer.stop();
    return;
  }
  // The path named at Connect, not the port number named again: the device that was open.
  if (!m_channel.open(m_opened)) {
    return;
  }
  m_platform.reopenTimer.stop();
  m_connection = Connection::Open;
  // As after Connect, but the selections were saved then and are not written again.
  m_interlock.opened();
  m_observer.connectionChanged(m_connection);
}

std::string MeterSession::linkDescription() const {
  const std::string device =
      "COM" + text::integerToText(m_opened.portNumber) + " (" + m_opened.path + ")";
  std::string link;
  switch (m_connection) {
    case Connection::Lost:
      link = deviceReconnectingText(device);
      break;
    case Connection::OpenFailed:
      // The channel does not open a port that names no device.
      if (!m_opened.path.empty()) {
        link = openFailureText(device, m_openFailure);
      } else {
        link = portErrorText(m_port);
      }
      break;
    case Connection::Closed:
    case Connection::Open:
      break;
  }
  if (m_settingsNote.empty()) {
    return link;
  }
  return link.empty() ? m_settingsNote : link + "\n" + m_settingsNote;
}

// Commands.

void MeterSession::readProcedure(bool continuesLast) {
  if (m_replyAwaited && !continuesLast) {
    m_trend.addMiss(m_platform.clock.now());
  }
  m_replyAwaited = true;
  m_framer.restart();
  edit(EditEvent::ReadProcedure);
  const bool sent = m_interlock.maySend() && m_line.send(protocol::readAllRequest(deviceAddress()));
  m_interlock.requestHandled(sent, static_cast<std::int32_t>(protocol::kReadAllReplyLength));
}

void MeterSession::readData() {
  if (!m_interlock.replyArriving()) {
    readProcedure();
  }
}

void MeterSession::sendPassword() {
  m_line.send(
      protocol::passwordCommand(m_platform.codePage936.encode(accessCode(m_platform.settings))));
  readProcedure();
}

void MeterSession::switchSerialMode() {
  const bool sent = m_interlock.maySend() && m_line.send(protocol::modeSwitchCommand());
  m_framer.restartCount();
  m_interlock.requestHandled(sent);
}

// The reply.

void MeterSession::byteReceived(std::uint8_t byte) {
  m_interlock.byteReceived();
  if (dropsReceivedBytes(m_editState)) {
    return;
  }
  const bool complete = m_framer.accept(byte);
  m_interlock.byteCollected();
  if (!complete) {
    return;
  }
  // A corrupted, shifted or foreign frame must never be shown: a user editing a row would
  // write its wrong value back into the meter.
  if (const std::optional<protocol::ReadAllReply> reply =
          protocol::parseReadAllReply(m_framer.frame())) {
    // A poll's reply mostly repeats the last one: only its changed registers are decoded.
    if (m_decoded) {
      meter::updateRows(m_decoded->rows, m_decoded->reply, *reply);
      m_decoded->reply = *reply;
    } else {
      m_decoded = Decoded{*reply, meter::decodeReply(*reply)};
    }
    // A copy: a handler of the observer may take the next reply.
    const meter::RegisterRows rows = m_decoded->rows;
    for (const meter::RegisterRow& row : rows) {
      m_rowTexts[static_cast<std::size_t>(row.address)] = row.data;
    }
    m_trend.addReading(m_platform.clock.now(), rows);
    m_replyAwaited = false;
    m_observer.rowsDecoded(rows);
  }
}

// Polling.

void MeterSession::setPollPeriod(std::chrono::milliseconds period) {
  m_pollTimer.setPeriod(period);
  m_trend.setPollingPeriod(m_pollTimer.period());
}

std::chrono::milliseconds MeterSession::pollingPeriod() const {
  return m_pollingTicked ? intervalPeriod(m_intervalText) : std::chrono::milliseconds(0);
}

void MeterSession::pollingClicked(bool ticked) {
  m_pollingTicked = ticked;
  setPollPeriod(pollingPeriod());
}

void MeterSession::intervalChanged(std::string_view intervalText) {
  m_intervalText = intervalText;
  if (m_pollingTicked) {
    setPollPeriod(pollingPeriod());
  }
}

// Editing.

void MeterSession::setEditState(EditState state) {
  if (state != m_editState) {
    m_editState = state;
    m_observer.editStateChanged(state);
  }
}

void MeterSession::beginEdit(int /*row*/) {
  setPollPeriod(std::chrono::milliseconds(0));
  m_framer.restartCount();
  edit(EditEvent::BeginEdit);
}

void MeterSession::endEdit(int row, std::optional<std::string_view> confirmedText) {
  if (row < 0 || row >= meter::kRegisterCount) {
    return;
  }
  m_editedRow = row;
  if (confirmedText) {
    m_rowTexts[static_cast<std::size_t>(row)] = *confirmedText;
  }
  edit(EditEvent::EndEdit);
}

void MeterSession::currentRowChanged() {
  writeStep();
}

void MeterSession::listGotFocus() {
  if (dropsReceivedBytes(m_editState)) {
    writeStep();
    m_followUpTimer.setPeriod(kFollowUpDelay);
    edit(EditEvent::FollowUpArmed);
  }
}

void MeterSession::writeStep() {
  if (!writePending(m_editState)) {
    return;
  }
  const int row = m_editedRow;
  const std::uint16_t value =
      meter::limitedWriteValue(row, text::textToInteger(m_rowTexts[static_cast<std::size_t>(row)]));
  // Still the old device address: the selection follows only below.
  const bool sent = m_line.send(
      protocol::writeSingleRequest(deviceAddress(), static_cast<std::uint8_t>(row), value));
  if (row == kAddressRegister) {
    // Later requests must reach the meter at its new address.
    const FollowedAddress followed = followNewAddress(m_platform.settings, value);
    m_selections.deviceIndex = followed.deviceIndex;
    m_observer.deviceSelectionChanged(m_selections.deviceIndex);
    noteSave(followed.unsaved);
  }
  m_interlock.requestHandled(sent);
  edit(EditEvent::Written);
}

bool MeterSession::writeSettings(std::span<const SettingChange> changes) {
  if (m_connection != Connection::Open || m_editState != EditState::Idle) {
    return false;
  }
  setPollPeriod(std::chrono::milliseconds(0));
  m_framer.restartCount();
  edit(EditEvent::BeginEdit);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) {
      m_platform.clock.sleep(kSettingsWritePause);
    }
    const bool sent = m_channel.send(protocol::writeSingleRequest(
        deviceAddress(), static_cast<std::uint8_t>(changes[i].reg), changes[i].file));
    m_interlock.requestHandled(sent);
  }
  m_followUpTimer.setPeriod(kFollowUpDelay);
  edit(EditEvent::FollowUpArmed);
  return true;
}

void MeterSession::followUpRead() {
  m_followUpTimer.setPeriod(std::chrono::milliseconds(0));
  readProcedure();
  // Blocks the user-interface thread: the meter's answer waits in the channel's queue and is
  // collected from the clean state the second read procedure leaves.
  m_platform.clock.sleep(kFollowUpPause);
  readProcedure(true);
  setPollPeriod(pollingPeriod());
}

}  // namespace orven::session
