/*
 * Each command builds its bytes through FrameBuilder or the command functions, sends them over the
 * channel, then resets the shared reply state and reports the outcome to the interlock. Reads all
 * end in readProcedure().
 */
#include "protocol/MeterCommands.h"

namespace orven::protocol {

MeterCommands::MeterCommands(FrameBuilder& frames, registers::ReplyState& reply,
                             link::SerialChannel& channel, link::RequestInterlock& interlock,
                             const platform::EditBox& passwordBox,
                             const platform::CodePage936Encoder& codePage936)
    : m_frames(frames),
      m_reply(reply),
      m_channel(channel),
      m_interlock(interlock),
      m_passwordBox(passwordBox),
      m_codePage936(codePage936) {}

void MeterCommands::readProcedure() {
  m_frames.buildReadAllRequest();
  // Cleared before sending: leftover bytes would shift the new reply, and an editing flag of 1
  // would make the accumulator drop it.
  m_reply.receiveBuffer.clear();
  m_reply.byteCounter = 0;
  m_reply.editingFlag = 0;
  // A refusal by the interlock skips the send, yet the resets below still run.
  const bool sent = m_interlock.maySend() && m_channel.send(m_frames.outgoingFrame());
  m_reply.frameComplete = 0;
  m_reply.byteCounter = 0;
  m_interlock.requestHandled(sent, registers::kReplyLength);
}

void MeterCommands::readData() {
  if (!m_interlock.replyArriving()) {
    readProcedure();
  }
}

void MeterCommands::sendPassword() {
  m_channel.send(passwordCommand(m_codePage936.encode(m_passwordBox.text())));
  readProcedure();
}

void MeterCommands::switchSerialMode() {
  const bool sent = m_interlock.maySend() && m_channel.send(modeSwitchCommand());
  m_reply.frameComplete = 0;
  m_reply.byteCounter = 0;
  m_interlock.requestHandled(sent);
}

}  // namespace orven::protocol
