// orven-m42-sim: a virtual ORVEN M42 meter on a pseudo-terminal, for trying the tool without a
// meter and as the peer of the end-to-end tests. See --help.

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "Control.h"
#include "PseudoTerminal.h"
#include "SimOptions.h"
#include "Simulator.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void requestStop(int) {
  g_stop = 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orven::sim;
  std::string error;
  const std::optional<SimOptions> options =
      parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << "orven-m42-sim: " << error << "\nTry --help.\n";
    return 2;
  }
  if (options->help) {
    std::cout << usage();
    return 0;
  }
  if (options->version) {
    std::cout << "orven-m42-sim " ORVEN_VERSION "\n";
    return 0;
  }

  // The signals that end the meter stay blocked except while the loop waits (ppoll), so the
  // stop flag is always seen. A client gone from a pipe must not kill it either.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stopSignals, signal);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t waitMask;
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);

  std::optional<PseudoTerminal> pty = PseudoTerminal::open(error);
  if (!pty) {
    std::cerr << "orven-m42-sim: " << error << '\n';
    return 1;
  }
  const std::optional<Symlink> link =
      options->link.empty() ? std::nullopt : Symlink::make(options->link, pty->slavePath(), error);
  if (!options->link.empty() && !link) {
    std::cerr << "orven-m42-sim: " << error << '\n';
    return 1;
  }
  const std::optional<ControlFifo> control =
      options->control.empty() ? std::nullopt : ControlFifo::open(options->control, error);
  if (!options->control.empty() && !control) {
    std::cerr << "orven-m42-sim: " << error << '\n';
    return 1;
  }
  std::cout << pty->slavePath() << std::endl;

  Simulator simulator(pty->master(), *options, control ? control->fd() : -1);
  simulator.run(g_stop, waitMask);
  return 0;
}
