// The event gate: an event raised while a handler runs waits until it has returned and runs
// from the message loop, in the order raised; a closed window's waiting events are dropped.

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

}  // namespace
}  // namespace orven::test::win32
