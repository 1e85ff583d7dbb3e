/*
 * Pure functions over the edit state: the caller passes in the current state and stores the one
 * returned. The two predicates also steer the transitions, so changing which states either one
 * covers changes where events lead.
 */
#include "session/EditState.h"

namespace orven::session {

bool dropsReceivedBytes(EditState state) {
  switch (state) {
    case EditState::Editing:
    case EditState::Pending:
    case EditState::Written:
    case EditState::FollowUpArmed:
      return true;
    case EditState::Idle:
    case EditState::PendingAfterRead:
      break;
  }
  return false;
}

bool writePending(EditState state) {
  return state == EditState::Pending || state == EditState::PendingAfterRead;
}

EditState nextEditState(EditState state, EditEvent event) {
  switch (event) {
    case EditEvent::BeginEdit:
      // Starting another edit keeps an unwritten value pending: PendingAfterRead goes to Pending,
      // not Editing.
      return writePending(state) ? EditState::Pending : EditState::Editing;
    case EditEvent::EndEdit:
      return dropsReceivedBytes(state) ? EditState::Pending : EditState::PendingAfterRead;
    case EditEvent::ReadProcedure:
      return writePending(state) ? EditState::PendingAfterRead : EditState::Idle;
    case EditEvent::Written:
      return dropsReceivedBytes(state) ? EditState::Written : EditState::Idle;
    case EditEvent::FollowUpArmed:
      return EditState::FollowUpArmed;
  }
  return state;
}

}  // namespace orven::session
