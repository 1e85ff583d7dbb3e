#include "editing/EditFlow.h"

#include "registers/Conversions.h"

namespace orven::editing {

EditFlow::State EditFlow::state() const {
  if (m.edit.editPending == 1) {
    return State::Pending;
  }
  if (m.reply.editingFlag != 1) {
    return State::Idle;
  }
  if (m.followUpTimer.period() > 0) {
    return State::FollowUpArmed;
  }
  return m_written ? State::Written : State::Editing;
}

void EditFlow::beginEdit(int /*row*/) {
  m.polling.stop();
  m.reply.editingFlag = 1;
  m.reply.frameComplete = 0;
  m.reply.byteCounter = 0;
  m_written = false;
}

void EditFlow::endEdit(int row) {
  m.edit.editedRow = row;
  m.edit.editPending = 1;
}

void EditFlow::gotFocus() {
  if (m.reply.editingFlag == 1) {
    writeStep();
    m.followUpTimer.setPeriod(kFollowUpDelayMs);
  }
}

void EditFlow::writeStep() {
  if (m.edit.editPending != 1) {
    return;
  }
  m.edit.editPending = 0;
  const std::string text = m.list.cellText(m.edit.editedRow);
  m.edit.pendingValue = registers::textToInteger(text);
  const std::int32_t limit =
      registers::textToInteger(m.table.entry(registers::Table::WriteLimits, m.edit.editedRow + 1));
  if (m.edit.pendingValue > limit) {
    m.edit.pendingValue = limit;
  }
  if (m.edit.pendingValue < 0) {
    m.edit.pendingValue = 0;
  }
  // Still the old device address: the device list follows only below.
  m.frames.buildWriteRegisterRequest(m.edit.editedRow, m.edit.pendingValue);
  const bool sent = m.channel.send(m.frames.outgoingFrame());
  if (m.edit.editedRow == 0) {
    // Register 0 is the meter's own address; later requests must reach it there.
    m.deviceId.setSelectedIndex(m.edit.pendingValue - 1);
    m.saveDeviceSelection();
  }
  m.interlock.requestHandled(sent);
  m_written = true;
}

void EditFlow::followUpRead() {
  m.followUpTimer.setPeriod(0);
  m.readProcedure();
  // Blocks the user-interface thread: the meter's answer waits in the channel's queue and is
  // collected from the clean state the second read procedure leaves.
  m.clock.sleep(kFollowUpPause);
  m.readProcedure();
  m.polling.restore();
}

}  // namespace orven::editing
