#pragma once
// Editing a register in the list and writing it back.
//
//   state            entered by                       editing  pending  received bytes
//   Idle             start; a read procedure          0        0        collected
//   Editing          begin-edit                       1        0        dropped
//   Pending          end-edit                         1        1        dropped
//   Written          write step (row change / focus)  1        0        dropped
//   FollowUpArmed    got-focus while editing          1        0        dropped
//
// The write step runs on the first current-row-changed or got-focus after the edit ended; a
// got-focus while the editing flag is set also arms the follow-up read 100 ms later, which
// reads twice (200 ms apart) and restores polling. Only a read procedure clears the editing
// flag; only the write step clears the pending flag.

#include <chrono>
#include <cstdint>
#include <functional>

#include "editing/Polling.h"
#include "editing/TimerRules.h"
#include "link/RequestInterlock.h"
#include "link/SerialChannel.h"
#include "platform/Clock.h"
#include "platform/Controls.h"
#include "protocol/Frames.h"
#include "registers/RegisterTable.h"
#include "registers/ReplyAccumulator.h"

namespace orven::editing {

inline constexpr std::int32_t kFollowUpDelayMs = 100;
inline constexpr std::chrono::milliseconds kFollowUpPause{200};

// The edit state besides the editing flag, which belongs to the reply state.
struct EditState {
  std::int32_t editPending = 0;
  std::int32_t editedRow = 0;
  std::int32_t pendingValue = 0;
};

class EditFlow {
 public:
  enum class State { Idle, Editing, Pending, Written, FollowUpArmed };

  struct Parts {
    registers::ReplyState& reply;
    EditState& edit;
    const registers::RegisterTable& table;
    protocol::FrameBuilder& frames;
    link::SerialChannel& channel;
    link::RequestInterlock& interlock;
    platform::ReportList& list;
    platform::DropDownList& deviceId;
    TimerRules& followUpTimer;
    Polling& polling;
    platform::Clock& clock;
    std::function<void()> readProcedure;
    std::function<void()> saveDeviceSelection;
  };

  explicit EditFlow(Parts parts) : m_parts(std::move(parts)) {}

  State state() const;

  // List events and the follow-up timer's tick.
  void beginEdit(int row);
  void endEdit(int row);
  void currentRowChanged() { writeStep(); }
  void gotFocus();
  void followUpTick() { followUpRead(); }

 private:
  void writeStep();
  void followUpRead();

  Parts m_parts;
  bool m_written = false;
};

}  // namespace orven::editing
