#pragma once
// The event loop and the clock of the command-line tool on Linux: poll() on the descriptors of
// the open devices, the steady clock, and SIGINT, SIGTERM and SIGHUP as the user's request to
// stop.

#include <signal.h>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace orven::platform::posix {

// One loop per program, on its main thread. While it exists, SIGINT, SIGTERM and SIGHUP set
// interruptRequested() and wake a waiting runUntil(); each signal's first arrival only asks
// the program to stop, a second one of the same signal takes the default action (the user who
// presses Ctrl+C twice ends the program at once). A signal ignored when the loop is made (SIGHUP
// under nohup) stays ignored. The previous actions are restored when the loop is destroyed.
class PollLoop final : public EventLoop, public Clock {
 public:
  PollLoop();
  ~PollLoop() override;
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;

  // Milliseconds on the steady clock since the loop was made.
  std::chrono::milliseconds now() const override;
  std::chrono::microseconds nowMicroseconds() const override;
  // nanosleep(): no event is handled meanwhile, and an interrupt does not cut it short.
  void sleep(std::chrono::milliseconds duration) override;

  // Waits in ppoll() without waking in between, so a loop with nothing to do uses no CPU; its
  // time-out is a timespec, so a wait ends within the kernel's timer slack (some 50 us) of its
  // end, not at the next whole millisecond.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) override;
  bool runFor(const std::function<bool()>& done, std::chrono::microseconds wait) override;
  bool interruptRequested() const override;

  // Hands `fd` to `ready` whenever poll() finds it readable, hung up or in error, with the
  // poll() events that were found; the owner must then read it, or close and unwatch it, or
  // the loop will find it ready again at once. Replaces an earlier registration of `fd`.
  void watch(int fd, std::function<void(short revents)> ready);
  // After unwatch() the loop hands `fd` on no more, also when it was already found ready in
  // the same turn. To be called before the descriptor is closed.
  void unwatch(int fd);

  // Runs `event` once the loop handles events again, after the event running now: for what a
  // handler must not see from inside a call it made (a device failing during a write).
  // `owner` names it for dropPosted().
  void post(const void* owner, std::function<void()> event);
  // Drops the posted events of `owner` that have not run.
  void dropPosted(const void* owner);

 private:
  struct Watch {
    int fd;
    unsigned serial;  // tells a new registration of a reused descriptor number from the old
    std::function<void(short)> ready;
  };
  struct Posted {
    const void* owner;
    std::function<void()> event;
  };
  // runUntil() to a point on the steady clock.
  bool run(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  // Runs the event of the watch `fd` still registered under `serial`.
  void dispatch(int fd, unsigned serial, short revents);

  std::chrono::steady_clock::time_point m_start;
  // The process counts its stop signals; this loop's interrupts are those since it was made.
  unsigned m_interruptsAtStart;
  std::array<struct sigaction, 3> m_previousActions{};
  std::vector<Watch> m_watches;
  unsigned m_nextSerial = 0;
  std::deque<Posted> m_posted;
  bool m_running = false;
};

}  // namespace orven::platform::posix
