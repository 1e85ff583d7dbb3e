// libFuzzer target over the command line of orven-m42-cli (cli::parseCommandLine): the input is
// the arguments, cut at each NUL byte. Checked after each input: the parser returns (CLI11
// throws nothing past it), a command line it does not take is exit code 2 with something said
// on standard error, help and version are exit code 0, and what it does take holds only
// registers 0 to 41 and a baud rate the meter knows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "session/Selections.h"

#include "Invariant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(arg));
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (size > 0) {
    args.push_back(std::move(arg));
  }
  if (args.size() > 64) {
    return 0;
  }
  std::ostringstream out;
  std::ostringstream err;
  const orven::cli::Parsed parsed = orven::cli::parseCommandLine(args, out, err);
  if (!parsed.invocation) {
    if (parsed.exitCode != 0 && parsed.exitCode != 2) {
      violated("an exit code other than 0 or 2", std::to_string(parsed.exitCode));
    }
    if (parsed.exitCode == 2 && err.str().empty()) {
      violated("a refused command line said nothing");
    }
    return 0;
  }
  const orven::cli::Invocation& inv = *parsed.invocation;
  for (const int reg : inv.registers) {
    if (reg < 0 || reg > 41) {
      violated("a register outside 0-41", std::to_string(reg));
    }
  }
  const auto& rates = orven::session::kBaudRates;
  if (std::find(rates.begin(), rates.end(), inv.baud) == rates.end()) {
    violated("a baud rate the meter does not know", std::to_string(inv.baud));
  }
  return 0;
}
