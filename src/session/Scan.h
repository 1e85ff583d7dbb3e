#pragma once
// The search for meters: each port at each baud rate, each address asked once with a probe
// that gives up soon when no first byte comes. What is found is told through a callback,
// which can end the search; the user can interrupt it. Nothing is printed here.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "session/MeterClient.h"
#include "session/SerialChannel.h"

namespace orven::session {

struct ScanPort {
  std::string name;  // as a found meter names it: "COM3", or the path
  PortTarget target;
};

struct ScanOptions {
  std::vector<int> bauds;  // in the order to try
  std::vector<int> ids;    // in the order to ask
  // How long a probe waits for the first byte, beyond the frame silence of the baud rate.
  std::chrono::milliseconds wait{50};
  // A port that does not open ends the search (else the next port is tried).
  bool stopAtOpenFailure = false;
};

struct ScanHooks {
  // Before each probe.
  std::function<void(const ScanPort& port, int baud, int id)> probing;
  // A port did not open (the device's lastOpenFailure() says why).
  std::function<void(const ScanPort& port)> openFailed;
  // A meter answered; false ends the search. `baud` is 0 on a raw network port (socket://),
  // whose converter sets the baud rate.
  std::function<bool(const ScanPort& port, int baud, int id)> found;
  // A raw network port (socket://) opened: the tool cannot set its baud rate, so only the
  // addresses are tried there, once, timed for the slowest baud rate asked for.
  std::function<void(const ScanPort& port)> addressesOnly;
};

enum class ScanEnd {
  Done,         // every port, baud rate and address was tried
  OpenFailed,   // a port did not open with stopAtOpenFailure
  Stopped,      // found() asked to stop
  Interrupted,  // the user asked the program to stop
};

struct ScanResult {
  ScanEnd end = ScanEnd::Done;
  int found = 0;
};

// Leaves the channel closed.
ScanResult scanMeters(SerialChannel& channel, MeterClient& client, const platform::EventLoop& loop,
                      std::vector<ScanPort> ports, const ScanOptions& options,
                      const ScanHooks& hooks);

}  // namespace orven::session
