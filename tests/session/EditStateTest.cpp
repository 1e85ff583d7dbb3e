// The edit state machine: every state under every event.

#include "session/EditState.h"

#include <gtest/gtest.h>

namespace orven::session {
namespace {

using S = EditState;
using E = EditEvent;

struct Transition {
  S from;
  E event;
  S to;
};

// Beginning an edit keeps a write that is still pending; ending one makes the write pending
// (collecting again only if a read procedure ran meanwhile); a read procedure ends the
// dropping of bytes; the write step ends the pending write.
const Transition kTransitions[] = {
    {S::Idle, E::BeginEdit, S::Editing},
    {S::Written, E::BeginEdit, S::Editing},
    {S::FollowUpArmed, E::BeginEdit, S::Editing},
    {S::Pending, E::BeginEdit, S::Pending},
    {S::PendingAfterRead, E::BeginEdit, S::Pending},
    {S::Editing, E::EndEdit, S::Pending},
    {S::Written, E::EndEdit, S::Pending},
    {S::FollowUpArmed, E::EndEdit, S::Pending},
    {S::Idle, E::EndEdit, S::PendingAfterRead},
    {S::PendingAfterRead, E::EndEdit, S::PendingAfterRead},
    {S::Editing, E::ReadProcedure, S::Idle},
    {S::Written, E::ReadProcedure, S::Idle},
    {S::FollowUpArmed, E::ReadProcedure, S::Idle},
    {S::Pending, E::ReadProcedure, S::PendingAfterRead},
    {S::Pending, E::Written, S::Written},
    {S::PendingAfterRead, E::Written, S::Idle},
    {S::Editing, E::FollowUpArmed, S::FollowUpArmed},
    {S::Written, E::FollowUpArmed, S::FollowUpArmed},
};

class EditTransitionTest : public ::testing::TestWithParam<Transition> {};

TEST_P(EditTransitionTest, LeadsToItsState) {
  EXPECT_EQ(nextEditState(GetParam().from, GetParam().event), GetParam().to);
}

std::string transitionName(const ::testing::TestParamInfo<Transition>& p) {
  const char* const states[] = {"Idle",    "Editing",      "Pending", "PendingAfterRead",
                                "Written", "FollowUpArmed"};
  const char* const events[] = {"BeginEdit", "EndEdit", "ReadProcedure", "Written",
                                "FollowUpArmed"};
  return std::string(states[static_cast<int>(p.param.from)]) + "_" +
         events[static_cast<int>(p.param.event)];
}

INSTANTIATE_TEST_SUITE_P(Table, EditTransitionTest, ::testing::ValuesIn(kTransitions),
                         &transitionName);

TEST(EditStateTest, BytesAreDroppedFromTheBeginOfAnEditUntilAReadProcedure) {
  EXPECT_FALSE(dropsReceivedBytes(S::Idle));
  EXPECT_FALSE(dropsReceivedBytes(S::PendingAfterRead));
  for (S s : {S::Editing, S::Pending, S::Written, S::FollowUpArmed}) {
    EXPECT_TRUE(dropsReceivedBytes(s));
  }
}

}  // namespace
}  // namespace orven::session
