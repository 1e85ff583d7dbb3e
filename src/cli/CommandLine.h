#pragma once
// Reading the command line of orven-m42-cli (with CLI11).

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Invocation.h"

namespace orven::cli {

inline constexpr std::string_view kProgramName = "orven-m42-cli";

struct Parsed {
  std::optional<Invocation> invocation;  // absent when the program is done: help, version, error
  int exitCode = 0;                      // when done: 0 for help and version, 2 for a usage error
};

// `args` without the program's name. Help and the version go to `out`; a usage error, with the
// usage of the subcommand, to `err`.
Parsed parseCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A list of numbers and ranges, decimal or hexadecimal: "3,4,6", "0x0C-0x11", "1-50".
// Each number must lie in min..max; nullopt with `error` set otherwise.
std::optional<std::vector<int>> parseNumberList(std::string_view text, int min, int max,
                                                std::string& error);

// Where a server listens: "PORT" (on 127.0.0.1), "HOST:PORT", "[IPV6]:PORT"; nullopt with
// `error` set otherwise.
std::optional<Endpoint> parseEndpoint(std::string_view text, std::string& error);

// A number, decimal or hexadecimal ("0x1A"); nullopt when it is neither.
std::optional<long long> parseNumber(std::string_view text);

}  // namespace orven::cli
