#pragma once
// Editing a register in the list and writing it back, as a named state machine.
//
//   state             entered by                                 bytes     write on
//   Idle              start; a read procedure; a write after it  collected  -
//   Editing           begin-edit                                 dropped    -
//   Pending           end-edit while editing                     dropped    row change or focus
//   PendingAfterRead  a read procedure while Pending, or an      collected  row change
//                     end-edit after one
//   Written           the write step while editing               dropped    -
//   FollowUpArmed     got-focus while editing (its write first)  dropped    -
//
// The follow-up read (100 ms after got-focus) reads twice, 200 ms apart, and restores polling;
// its first read procedure leaves the dropping states. Only a read procedure ends the
// dropping of received bytes; only the write step ends a pending write.

namespace orven::session {

enum class EditState { Idle, Editing, Pending, PendingAfterRead, Written, FollowUpArmed };

enum class EditEvent {
  BeginEdit,      // the user starts to edit a row
  EndEdit,        // that edit ends, confirmed or cancelled
  ReadProcedure,  // any read procedure ran
  Written,        // the write step wrote the pending value
  FollowUpArmed,  // got-focus while editing armed the follow-up read
};

// The state after `event`.
EditState nextEditState(EditState state, EditEvent event);

// While the user edits, and until a read procedure, received bytes are not collected: an answer
// to the write request must not be taken for a reply.
bool dropsReceivedBytes(EditState state);

bool writePending(EditState state);

}  // namespace orven::session
