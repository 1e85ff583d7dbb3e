/*
 * Drives the command-line program on virtual time: run() hands the fakes to the real entry point,
 * and both waiting calls come down to one loop that plays due events until the condition, an
 * interrupt or the deadline ends it.
 */
#include "fake/FakeCommandLine.h"

namespace orven::fake {

bool FakeCommandLoop::runUntil(const std::function<bool()>& done, milliseconds deadline) {
  return runTo(done, deadline);
}

bool FakeCommandLoop::runFor(const std::function<bool()>& done, std::chrono::microseconds wait) {
  return runTo(done, m_loop.nowMicroseconds() + wait);
}

bool FakeCommandLoop::runTo(const std::function<bool()>& done, std::chrono::microseconds deadline) {
  for (;;) {
    if (done()) {
      return true;
    }
    // Asked after done(), so a condition met by the same event that interrupts still counts as
    // success. The flag is not reset here, so later waits end early too.
    if (m_interrupted) {
      return false;
    }
    // Nothing past the deadline runs, even when the clock already stands beyond it.
    if (m_loop.nowMicroseconds() > deadline || !m_loop.runNext(deadline)) {
      break;
    }
  }
  m_loop.sleepUntil(deadline);
  return done();
}

void FakeCommandLoop::interruptAt(milliseconds at) {
  m_loop.schedule(at, [this] { m_interrupted = true; });
}

int FakeCommandLine::run(std::vector<std::string> args) {
  out.str({});
  // str({}) leaves the stream's error flags alone; a failure left from an earlier run would
  // swallow this run's text.
  out.clear();
  err.str({});
  cli::Platform platform{serial,   ports,         portList,
                         loop,     commandLoop,   wallClock,
                         settings, files,         standardOutput != nullptr ? *standardOutput : out,
                         err,      outIsTerminal, errIsTerminal,
                         &mqtt,    hostName,      outColumns,
                         &tcp,     &metrics};
  return cli::runCommandLine(args, platform);
}

}  // namespace orven::fake
