#include "editing/EditFlow.h"

#include "text/Conversions.h"

namespace orven::editing {

EditFlow::State EditFlow::state() const {
  if (m_parts.edit.editPending == 1) {
    return State::Pending;
  }
  if (m_parts.reply.editingFlag != 1) {
    return State::Idle;
  }
  if (m_parts.followUpTimer.period() > 0) {
    return State::FollowUpArmed;
  }
  return m_written ? State::Written : State::Editing;
}

void EditFlow::beginEdit(int /*row*/) {
  m_parts.polling.stop();
  m_parts.reply.editingFlag = 1;
  m_parts.reply.frameComplete = 0;
  m_parts.reply.byteCounter = 0;
  m_written = false;
}

void EditFlow::endEdit(int row) {
  m_parts.edit.editedRow = row;
  m_parts.edit.editPending = 1;
}

void EditFlow::gotFocus() {
  if (m_parts.reply.editingFlag == 1) {
    writeStep();
    m_parts.followUpTimer.setPeriod(kFollowUpDelayMs);
  }
}

void EditFlow::writeStep() {
  if (m_parts.edit.editPending != 1) {
    return;
  }
  m_parts.edit.editPending = 0;
  const std::string text = m_parts.list.cellText(m_parts.edit.editedRow);
  m_parts.edit.pendingValue = text::textToInteger(text);
  const std::int32_t limit = text::textToInteger(
      m_parts.table.entry(registers::Table::WriteLimits, m_parts.edit.editedRow + 1));
  if (m_parts.edit.pendingValue > limit) {
    m_parts.edit.pendingValue = limit;
  }
  if (m_parts.edit.pendingValue < 0) {
    m_parts.edit.pendingValue = 0;
  }
  // Still the old device address: the device list follows only below.
  m_parts.frames.buildWriteRegisterRequest(m_parts.edit.editedRow, m_parts.edit.pendingValue);
  const bool sent = m_parts.channel.send(m_parts.frames.outgoingFrame());
  if (m_parts.edit.editedRow == 0) {
    // Register 0 is the meter's own address; later requests must reach it there.
    m_parts.deviceId.setSelectedIndex(m_parts.edit.pendingValue - 1);
    m_parts.saveDeviceSelection();
  }
  m_parts.interlock.requestHandled(sent);
  m_written = true;
}

void EditFlow::followUpRead() {
  m_parts.followUpTimer.setPeriod(0);
  m_parts.readProcedure();
  // Blocks the user-interface thread: the meter's answer waits in the channel's queue and is
  // collected from the clean state the second read procedure leaves.
  m_parts.clock.sleep(kFollowUpPause);
  m_parts.readProcedure();
  m_parts.polling.restore();
}

}  // namespace orven::editing
