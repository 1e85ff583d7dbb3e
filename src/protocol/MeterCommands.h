#pragma once
// The three commands that talk to the meter, and the read procedure every read goes through
// ("Read Data", a polling tick, "PWD", the follow-up read after a write).

#include "link/RequestInterlock.h"
#include "link/SerialChannel.h"
#include "platform/Controls.h"
#include "platform/TextEncoding.h"
#include "protocol/Frames.h"
#include "registers/ReplyAccumulator.h"

namespace orven::protocol {

class MeterCommands {
 public:
  // `codePage936` gives the password box's text the bytes the meter reads.
  MeterCommands(FrameBuilder& frames, registers::ReplyState& reply, link::SerialChannel& channel,
                link::RequestInterlock& interlock, const platform::EditBox& passwordBox,
                const platform::CodePage936Encoder& codePage936);

  // Builds the read-all request, drops any partial reply and clears the editing flag, sends
  // the request if the interlock allows, then resets the counters and turns the indicator red.
  void readProcedure();
  // "Read Data" and a polling tick: nothing at all while the reply to the last read-all
  // request is still arriving, so that a read never cuts short the reply it waits for. A
  // held read is not queued; the next one after the reply runs as usual.
  void readData();
  void pollTick() { readData(); }
  // "PWD": the password command, sent whatever the indicator shows, then a read.
  void sendPassword();
  // "TTL Mode": the mode-switch command under the interlock; keeps the receive buffer and the
  // editing flag.
  void switchSerialMode();

 private:
  FrameBuilder& m_frames;
  registers::ReplyState& m_reply;
  link::SerialChannel& m_channel;
  link::RequestInterlock& m_interlock;
  const platform::EditBox& m_passwordBox;
  const platform::CodePage936Encoder& m_codePage936;
};

}  // namespace orven::protocol
