#include "fake/FakeCommandLine.h"

namespace orven::fake {

bool FakeCommandLoop::runUntil(const std::function<bool()>& done, milliseconds deadline) {
  for (;;) {
    if (done()) {
      return true;
    }
    if (m_interrupted) {
      return false;
    }
    // Nothing past the deadline runs, even when the clock already stands beyond it.
    if (m_loop.now() > deadline || !m_loop.runNext(deadline)) {
      break;
    }
  }
  if (deadline > m_loop.now()) {
    m_loop.sleep(deadline - m_loop.now());
  }
  return done();
}

void FakeCommandLoop::interruptAt(milliseconds at) {
  m_loop.schedule(at, [this] { m_interrupted = true; });
}

int FakeCommandLine::run(std::vector<std::string> args) {
  out.str({});
  out.clear();
  err.str({});
  cli::Platform platform{serial,   ports,         portList,
                         loop,     commandLoop,   wallClock,
                         settings, files,         standardOutput != nullptr ? *standardOutput : out,
                         err,      outIsTerminal, errIsTerminal,
                         &mqtt,    hostName,      outColumns};
  return cli::runCommandLine(args, platform);
}

}  // namespace orven::fake
