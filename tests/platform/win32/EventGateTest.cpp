// The event gate: an event raised while a handler runs waits until it has returned and runs
// from the message loop, in the order raised, also when the handler runs a modal loop; a modal
// dialog holds every event; posted tasks run outside the gate; a closed window's waiting events
// and tasks are dropped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessagePump.h"
#include "platform/win32/EventGate.h"
#include "platform/win32/Text.h"
#include "platform/win32/WindowEvents.h"

namespace orven::test::win32 {
namespace {

using platform::win32::EventGate;
using platform::win32::WindowEvents;

class Gate : public ::testing::Test {
 protected:
  platform::win32::Win32WindowSystem m_system{GetModuleHandleW(nullptr)};
  EventGate& m_gate = m_system.gate();
  std::vector<std::string> m_log;
};

TEST_F(Gate, EventsRaisedDuringAHandlerWaitForTheMessageLoop) {
  WindowEvents events(m_gate);
  events.raise([&] {
    m_log.push_back("first begins");
    events.raise([&] { m_log.push_back("second"); });
    events.raise([&] { m_log.push_back("third"); });
    m_log.push_back("first ends");
  });
  EXPECT_EQ(m_log, (std::vector<std::string>{"first begins", "first ends"}));
  // One raised now must not overtake those that wait.
  events.raise([&] { m_log.push_back("fourth"); });
  pumpPending(m_system);
  EXPECT_EQ(m_log,
            (std::vector<std::string>{"first begins", "first ends", "second", "third", "fourth"}));
}

TEST_F(Gate, DeferredEventsRunAfterTheCurrentMessage) {
  WindowEvents events(m_gate);
  events.defer([&] { m_log.push_back("deferred"); });
  EXPECT_TRUE(m_log.empty());
  pumpPending(m_system);
  EXPECT_EQ(m_log, std::vector<std::string>{"deferred"});
}

TEST_F(Gate, ClosedWindowsEventsAreDropped) {
  WindowEvents closing(m_gate);
  WindowEvents staying(m_gate);
  closing.defer([&] { m_log.push_back("closing"); });
  staying.defer([&] { m_log.push_back("staying"); });
  closing.close();
  closing.raise([&] { m_log.push_back("after close"); });
  pumpPending(m_system);
  EXPECT_EQ(m_log, std::vector<std::string>{"staying"});
}

// Handles the queued messages as a modal loop inside a handler would, at most `limit` of them;
// how many it handled.
int handleQueuedMessages(platform::win32::Win32WindowSystem& system, int limit) {
  int handled = 0;
  MSG message;
  while (handled < limit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    system.processMessage(message);
    ++handled;
  }
  return handled;
}

// A dialog's loop inside a handler dispatches the gate's wake-ups; they must neither run the
// waiting event nor keep the queue full (which would spin the dialog's loop at full speed).
TEST_F(Gate, AModalLoopInsideAHandlerLeavesWaitingEventsAlone) {
  WindowEvents events(m_gate);
  int handled = 0;
  events.raise([&] {
    events.raise([&] { m_log.push_back("waiting"); });
    handled = handleQueuedMessages(m_system, 1000);
    m_log.push_back("handler ends");
  });
  EXPECT_LT(handled, 1000);
  pumpPending(m_system);
  EXPECT_EQ(m_log, (std::vector<std::string>{"handler ends", "waiting"}));
}

TEST_F(Gate, EventsWaitWhileAModalDialogIsOpen) {
  WindowEvents events(m_gate);
  {
    const EventGate::Modal dialog(m_gate);
    events.raise([&] { m_log.push_back("raised"); });
    EXPECT_LT(handleQueuedMessages(m_system, 1000), 1000);
    EXPECT_TRUE(m_log.empty());
  }
  pumpPending(m_system);
  EXPECT_EQ(m_log, std::vector<std::string>{"raised"});
}

// A posted task runs from the loop even inside a handler's modal loop, and is no event: events
// it raises run at once.
TEST_F(Gate, PostedTasksRunOutsideTheGate) {
  WindowEvents events(m_gate);
  events.raise([&] {
    events.post([&] { m_log.push_back(m_gate.busy() ? "task in handler" : "task"); });
    m_log.push_back("handler ends");
  });
  pumpPending(m_system);
  events.post([&] {
    events.raise([&] { m_log.push_back("raised by task"); });
    m_log.push_back("task ends");
  });
  WindowEvents closing(m_gate);
  closing.post([&] { m_log.push_back("closed window's task"); });
  closing.close();
  pumpPending(m_system);
  EXPECT_EQ(m_log,
            (std::vector<std::string>{"handler ends", "task", "raised by task", "task ends"}));
}

TEST(Text, Utf8AndUtf16RoundTrip) {
  using platform::win32::narrow;
  using platform::win32::widen;
  const std::string texts[] = {"",       "Read Data",       "±0.00~0.99A", "℃", "数据备注说明",
                               "\r\r\n", "\xF0\x9F\x93\x9F"};
  for (const std::string& text : texts) {
    EXPECT_EQ(narrow(widen(text)), text);
  }
  EXPECT_EQ(widen("℃±"), L"\u2103\u00B1");
  EXPECT_EQ(widen("\xF0\x9F\x93\x9F").size(), 2u);  // a surrogate pair
  EXPECT_EQ(widen("a\xFFz"), L"a\uFFFDz");
}

TEST(Text, PlainTextLineEndsBecomeCrLf) {
  using platform::win32::crLfLineEnds;
  EXPECT_EQ(crLfLineEnds(L"a\tb\nc\n"), L"a\tb\r\nc\r\n");
  EXPECT_EQ(crLfLineEnds(L"\nx\r\ny\r"), L"\r\nx\r\ny\r");
  EXPECT_EQ(crLfLineEnds(L""), L"");
}

}  // namespace
}  // namespace orven::test::win32
