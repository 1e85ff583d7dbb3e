/*
 * Turns the argument list of the virtual meter into a filled-in SimOptions, or into an error
 * message, and holds the help text. One loop walks the arguments with a shared index; small
 * lambdas fetch and check the values an option takes, moving that index forward, and write the
 * message when they fail. The first mistake ends the parse, so a caller gets either a complete set
 * of options or none. Nothing is opened or printed here.
 */
#include "SimOptions.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

namespace orven::sim {

namespace {

// Applies only with --pace and no --turnaround; usage() states the same default in its text, so
// change both together.
constexpr auto kPacedTurnaround = std::chrono::milliseconds{2};

// Accepts the text only if all of it is a number within min..max. from_chars skips no spaces and
// takes no plus sign, reports empty or overflowing text through ec, and stops at the first foreign
// character: for "12x" ptr stays on the "x", so the text is refused. On failure out keeps its old
// value.
template <typename Int>
bool parseNumber(const std::string& text, Int min, Int max, Int& out) {
  Int value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || value < min || value > max) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

std::string usage() {
  return R"(Usage: orven-m42-sim [options]

Plays an ORVEN M42 panel meter (Modbus RTU slave) on a pseudo-terminal. Prints the
terminal's device path on standard output, then answers until SIGINT or SIGTERM.

Options:
  --address N[,N...]   Modbus address to answer to, 1..247 (default 1); writing register 0
                       moves it. A comma list plays one meter per address on the same line,
                       each with its own registers; the k-th (from 0) takes --seed plus k, so
                       their measurements differ. A request to an address no meter plays gets
                       no answer
  --control PATH       read commands from the FIFO PATH (made if missing, removed on exit if
                       made), one a line: "silent N" makes the meter at address N ignore every
                       request, "answer N" lets it answer again, "silent N after K" lets it
                       answer K more requests to it first. Each command is acknowledged on
                       standard error ("control: addr N silent" / "... answers" / "... silent
                       after K"), also with --quiet; e.g. echo "silent 2" > PATH
  --link PATH          also make the symlink PATH to the terminal (an existing symlink is
                       replaced); removed on exit
  --baud N             line speed for the frame silence, --pace and --only-own-baud
                       (default 9600)
  --pace               send replies at the wire speed of --baud, 10 bits a byte
  --only-own-baud      answer only while the line is set to --baud, both ways: at any other
                       speed a real meter hears noise, so requests and commands are ignored
                       (and logged); the speed is checked for every request
  --turnaround MS      wait MS milliseconds before replying (default 0, with --pace 2)
  --static             keep the measurements at their starting values (exact comparisons)
  --seed N             seed of the measurements (default 1); with the elapsed time it fixes
                       every value
  --quiet              no request log on standard error
  --log-times          each request logged with the milliseconds since the start, and
                       "overlap:" before a request that came while a reply was on the wire
  --help               this text
  --version            the version

Faults, each on every K-th reply (replies counted from 1):
  --fault-bad-crc K      the CRC is wrong
  --fault-no-reply K     nothing is sent
  --fault-stray-byte K   an extra byte 0xFF before the reply
  --fault-exception K    exception 04 instead of the reply
  --fault-truncated K    only the first half of the reply
  --late MS K            the reply comes MS milliseconds late

The meter answers function 03 (read, any range inside 0x0000..0x0029) and 06 (write one
register, echoed); other ranges get exception 02, other functions exception 01; frames with
a bad CRC or for another address are ignored; address 0 is a broadcast write. The text
commands "XTXL" (switches the TTL mode, register 0x001B) and "pwd=" with digits are reported
on standard error, also with --quiet; the access code is masked.
)";
}

// An option given twice keeps its last value. --help and --version don't end the loop, so a
// mistake after them still fails the parse.
std::optional<SimOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
  SimOptions options;
  // Stays empty until --turnaround is given, which tells an explicit 0 from no option at all.
  std::optional<std::chrono::milliseconds> turnaround;
  std::size_t i = 0;
  // Takes the value after the option (or after "=" in "--option=value").
  std::optional<std::string> inlineValue;
  // Taking the inline value also clears it, which is how the check at the end of the loop knows it
  // was used. Otherwise the index moves on, so the loop won't read the value as an option. The
  // next argument is taken whatever it looks like: "--link --pace" gives the path "--pace".
  auto value = [&](const std::string& name) -> std::optional<std::string> {
    if (inlineValue) {
      return std::exchange(inlineValue, std::nullopt);
    }
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return std::nullopt;
    }
    return args[++i];
  };
  auto number = [&](const std::string& name, int min, int max, int& out) {
    const std::optional<std::string> text = value(name);
    if (!text) {
      return false;
    }
    if (!parseNumber(*text, min, max, out)) {
      error = name + ": expected a number from " + std::to_string(min) + " to " +
              std::to_string(max) + ", got \"" + *text + "\"";
      return false;
    }
    return true;
  };
  auto milliseconds = [&](const std::string& name, std::chrono::milliseconds& out) {
    int ms = 0;
    if (!number(name, 0, 600000, ms)) {
      return false;
    }
    out = std::chrono::milliseconds{ms};
    return true;
  };

  // Fills out only once the whole list has passed.
  auto addressList = [&](const std::string& name, std::vector<int>& out) {
    const std::optional<std::string> text = value(name);
    if (!text) {
      return false;
    }
    std::vector<int> list;
    std::size_t from = 0;
    while (true) {
      // find gives npos when no comma is left, and min turns that into the end of the text. For
      // "1,17" the first item ends at 1, the search resumes at 2, and the second ends at 4, the
      // size, which ends the loop. A trailing comma leaves an empty last item, which parseNumber
      // refuses.
      const std::size_t comma = std::min(text->find(',', from), text->size());
      const std::string item = text->substr(from, comma - from);
      int address = 0;
      if (!parseNumber(item, 1, 247, address)) {
        error =
            name + ": expected addresses from 1 to 247, separated by commas, got \"" + *text + "\"";
        return false;
      }
      // Compares numbers, not text, so "1,01" is a repeat too. Requests go to the first meter
      // found at an address, so a second one there would be shadowed.
      if (std::find(list.begin(), list.end(), address) != list.end()) {
        error = name + ": address " + item + " given twice";
        return false;
      }
      list.push_back(address);
      if (comma == text->size()) {
        break;
      }
      from = comma + 1;
    }
    out = std::move(list);
    return true;
  };

  // The pointers lead into the local options, so a fault option writes its K straight into the
  // result.
  const std::map<std::string, int*> faults = {
      {"--fault-bad-crc", &options.faults.badCrc},
      {"--fault-no-reply", &options.faults.noReply},
      {"--fault-stray-byte", &options.faults.strayByte},
      {"--fault-exception", &options.faults.exception},
      {"--fault-truncated", &options.faults.truncated},
  };

  for (; i < args.size(); ++i) {
    std::string name = args[i];
    inlineValue.reset();
    // Only the first "=" splits, so "--link=a=b" gives the path "a=b".
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    bool ok = true;
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--address") {
      ok = addressList(name, options.addresses);
    } else if (name == "--control") {
      const std::optional<std::string> path = value(name);
      // An empty path is refused because in SimOptions it means that no FIFO is wanted. When the
      // value is missing altogether, value() has already set the error.
      ok = path && !path->empty();
      if (ok) {
        options.control = *path;
      } else if (path) {
        error = "--control needs a path";
      }
    } else if (name == "--link") {
      const std::optional<std::string> path = value(name);
      ok = path && !path->empty();
      if (ok) {
        options.link = *path;
      } else if (path) {
        error = "--link needs a path";
      }
    } else if (name == "--baud") {
      ok = number(name, 50, 4000000, options.baud);
    } else if (name == "--pace") {
      options.pace = true;
    } else if (name == "--only-own-baud") {
      options.onlyOwnBaud = true;
    } else if (name == "--turnaround") {
      std::chrono::milliseconds ms{0};
      ok = milliseconds(name, ms);
      turnaround = ms;
    } else if (name == "--static") {
      options.frozen = true;
    } else if (name == "--seed") {
      const std::optional<std::string> text = value(name);
      ok = text && parseNumber<std::uint64_t>(*text, 0, UINT64_MAX, options.seed);
      if (!ok && text) {
        error = "--seed: expected a whole number, got \"" + *text + "\"";
      }
    } else if (name == "--quiet") {
      options.quiet = true;
    } else if (name == "--log-times") {
      options.logTimes = true;
    } else if (name == "--late") {
      // Takes two values, MS first and then K. In "--late=50 3" the first call uses up the inline
      // 50 and the second takes the next argument, 3.
      ok = milliseconds(name, options.faults.lateBy) &&
           number(name, 1, 1000000, options.faults.late);
    } else if (const auto fault = faults.find(name); fault != faults.end()) {
      ok = number(name, 1, 1000000, *fault->second);
    } else {
      // Quotes the argument as typed, including any "=value" cut from name.
      error = "unknown option \"" + args[i] + "\"";
      ok = false;
    }
    // A value still waiting here belongs to an option that never asked for one, as in "--pace=1".
    // Testing ok first keeps an earlier, more exact error.
    if (ok && inlineValue) {
      error = name + " takes no value";
      ok = false;
    }
    if (!ok) {
      return std::nullopt;
    }
  }
  // Settled after the loop so that --pace and --turnaround may come in either order.
  options.turnaround =
      turnaround.value_or(options.pace ? kPacedTurnaround : std::chrono::milliseconds{0});
  return options;
}

}  // namespace orven::sim
