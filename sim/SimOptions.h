#pragma once
// Command line of the virtual meter.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Faults.h"

namespace orven::sim {

struct SimOptions {
  // The meters played on the line, each with its own registers; at least one, no repeats.
  std::vector<int> addresses{1};
  std::string control;  // FIFO the test commands come through; empty: none
  std::string link;     // symlink to the pseudo-terminal; empty: none
  int baud = 9600;
  bool pace = false;         // replies take their time on the wire at `baud`
  bool onlyOwnBaud = false;  // requests count only while the line is set to `baud`
  std::chrono::milliseconds turnaround{0};
  FaultOptions faults;
  bool frozen = false;  // --static: the measurements keep their starting values
  std::uint64_t seed = 1;
  bool quiet = false;
  // Each request's log line begins with the milliseconds since the start, "[1234] "; a request
  // that comes while a reply is still on the wire is logged as an overlap.
  bool logTimes = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. On a mistake returns nullopt and sets `error`.
std::optional<SimOptions> parseOptions(const std::vector<std::string>& args, std::string& error);

// The --help text.
std::string usage();

}  // namespace orven::sim
