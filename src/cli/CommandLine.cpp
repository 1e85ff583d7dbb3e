/*
 * Turns the arguments after the program name into an Invocation, or into an exit code once help or
 * an error has been printed. The small parsers above parseCommandLine each read one kind of text
 * and report their own error, and they run twice: first as option checks while CLI11 parses, then
 * again afterwards to get the values. parseCommandLine binds the options of all subcommands to one
 * Invocation and a few locals, which must outlive the parse. It then converts durations, finds
 * which subcommand was given, fills in the fields that belong to it and applies the rules that
 * span several options. An option that was not given leaves its field as Invocation initialises
 * it, except where a local holds a default text.
 */
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "cli/HelpFormat.h"
#include "cli/MqttPublishing.h"
#include "session/Selections.h"
#include "text/Conversions.h"

namespace orven::cli {

namespace {

// The order in which a scan for "all" gets its rates, so it is deliberately not sorted. The help
// of scan's --bauds spells out the same order by hand; change both together.
constexpr std::array<int, 7> kScanBaudOrder{9600, 115200, 19200, 38400, 4800, 2400, 14400};

// The separator goes before each rate except the first, which is recognised by the list still
// being empty.
std::string baudList() {
  std::string list;
  for (int baud : session::kBaudRates) {
    list += (list.empty() ? "" : ", ") + text::integerToText(baud);
  }
  return list;
}

// A check of an option's text by a parse that reports its own error.
template <typename Parse>
CLI::Validator checkedBy(std::string description, Parse parse) {
  // CLI11 takes an empty string from a validator as acceptance and other text as the error to
  // show. The parse's result is dropped here, so a parse must leave `error` empty when it
  // succeeds, and the caller has to parse the text again to get the value.
  return CLI::Validator(
      [parse](std::string& value) {
        std::string error;
        parse(value, error);
        return error;
      },
      std::move(description));
}

// "all" yields the scan order above; a typed list keeps its own order and any repeats. A range is
// expanded before the rates are checked, so each whole number in it has to be a known rate, not
// just its two ends.
std::optional<std::vector<int>> parseBauds(std::string_view text, std::string& error) {
  if (text == "all") {
    return std::vector<int>(kScanBaudOrder.begin(), kScanBaudOrder.end());
  }
  // The limits only bound how far a range can expand; the loop below decides which rates are
  // accepted.
  auto bauds = parseNumberList(text, 1, 1'000'000, error);
  if (!bauds) {
    return std::nullopt;
  }
  for (int baud : *bauds) {
    if (std::find(session::kBaudRates.begin(), session::kBaudRates.end(), baud) ==
        session::kBaudRates.end()) {
      error = text::integerToText(baud) + " is not one of the baud rates " + baudList();
      return std::nullopt;
    }
  }
  return bauds;
}

// A number of seconds: CLI11's ranges let "nan" through (it compares false both ways).
CLI::Validator finiteNumber() {
  // Refuses only what strtod reads to the end as not finite, such as "nan", "inf" or an
  // overflowing "1e999". Text that is no number at all passes this check without an error, so it
  // is used together with a CLI::Range, which handles such text and the limits.
  return checkedBy("NUMBER", [](const std::string& text, std::string& error) {
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size() && !std::isfinite(number)) {
      error = text + " is not a finite number";
    }
  });
}

// A list of meter addresses, each once.
std::optional<std::vector<int>> parseAddresses(std::string_view text, std::string& error) {
  // The result keeps the order typed. Only a copy is sorted, because adjacent_find sees repeats
  // only when they are neighbours: "1-3,2" expands to 1,2,3,2, sorts to 1,2,2,3 and is refused for
  // address 2.
  auto ids = parseNumberList(text, 1, 247, error);
  if (!ids) {
    return std::nullopt;
  }
  std::vector<int> sorted = *ids;
  std::sort(sorted.begin(), sorted.end());
  if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
    error = "address " + text::integerToText(*twice) + " is listed twice";
    return std::nullopt;
  }
  return ids;
}

// Holds each name that addFormat may be given: it looks names up with at(), which throws for one
// that is not here.
const std::map<std::string, Format> kFormats{{"table", Format::Table}, {"csv", Format::Csv},
                                             {"json", Format::Json},   {"jsonl", Format::Jsonl},
                                             {"text", Format::Text},   {"influx", Format::Influx}};

// Offers a subcommand its own subset of the formats. All callers pass the same optional, which
// works because only one subcommand can be given; it stays empty without --format, leaving the
// choice of a default to whoever reads the Invocation.
void addFormat(CLI::App& sub, std::optional<Format>& format,
               std::initializer_list<std::string> names, const std::string& help) {
  std::map<std::string, Format> allowed;
  std::vector<std::string> allowedNames;
  for (const std::string& name : names) {
    allowed.emplace(name, kFormats.at(name));
    allowedNames.push_back(name);
  }
  // The callback runs during the parse, long after this function has returned, so it holds its own
  // copy of `allowed`, while `format` is a reference that must still be alive then. IsMember is
  // checked before the callback runs, so at() finds the name.
  sub.add_option_function<std::string>(
         "--format", [&format, allowed](const std::string& name) { format = allowed.at(name); },
         help)
      ->type_name("FORMAT")
      ->check(CLI::IsMember(allowedNames));
}

}  // namespace

// Reads an unsigned number, decimal or hex after 0x. Signs, spaces and any other character make it
// fail, so a result is never negative. A leading zero does not mean octal: "010" is 10. A bare
// "0x" is too short to count as a prefix and fails at the 'x'.
std::optional<long long> parseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Twelve digits, counted after the prefix, keep the sum below from overflowing: even in hex they
  // stay under 2^48.
  if (text.empty() || text.size() > 12) {
    return std::nullopt;
  }
  long long value = 0;
  for (char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // For "0x0C" the digits left are 0 and C: 0 * 16 + 0 = 0, then 0 * 16 + 12 = 12.
    value = value * base + digit;
  }
  return value;
}

// Expands a comma-separated list of numbers and ranges in the order written, repeats included;
// "0x0C-0x11" gives 12 to 17. `error` is set only on failure and never cleared, so callers that
// test it must pass it in empty. The first bad item ends the parse.
std::optional<std::vector<int>> parseNumberList(std::string_view text, int min, int max,
                                                std::string& error) {
  std::vector<int> numbers;
  // Parses one end of an item and checks it against the limits; `value` is written only on
  // success.
  const auto inRange = [&](std::string_view piece, long long& value) {
    const std::optional<long long> number = parseNumber(piece);
    if (!number) {
      error = "\"" + std::string(piece) + "\" is not a number";
      return false;
    }
    if (*number < min || *number > max) {
      error = std::string(piece) + " is not within " + text::integerToText(min) + "-" +
              text::integerToText(max);
      return false;
    }
    value = *number;
    return true;
  };
  if (text.empty()) {
    error = "the list is empty";
    return std::nullopt;
  }
  for (const std::string& item : text::split(text, ",")) {
    // The search starts at the second character so that a leading minus stays in the number: "-5"
    // is reported as not a number rather than as a range with an empty start.
    const std::size_t dash = item.find('-', 1);
    long long from = 0;
    long long to = 0;
    // Without a dash, substr(0, npos) takes the whole item and the second half is skipped. With
    // one, everything after the first dash must be a number, so "1-2-3" fails on "2-3" and "5-" on
    // the empty text.
    if (!inRange(std::string_view(item).substr(0, dash), from) ||
        (dash != std::string::npos && !inRange(std::string_view(item).substr(dash + 1), to))) {
      return std::nullopt;
    }
    if (dash == std::string::npos) {
      to = from;
    }
    if (to < from) {
      error = "the range " + item + " runs backwards";
      return std::nullopt;
    }
    // Both ends have passed the limits, which bounds the number of entries and lets each one fit
    // an int.
    for (long long n = from; n <= to; ++n) {
      numbers.push_back(static_cast<int>(n));
    }
  }
  return numbers;
}

// Without a colon the whole text is the port and the host stays as Endpoint initialises it. With
// one, the host is what stands before it, and an empty host, as in ":502", is refused.
std::optional<Endpoint> parseEndpoint(std::string_view text, std::string& error) {
  Endpoint endpoint;
  std::string_view port = text;
  // Brackets keep the colons of an IPv6 address apart from the one before the port. In "[::1]:502"
  // the "]:" is found at 4, so the host is the 3 characters from 1, "::1", and the port is what
  // follows from 6, "502".
  if (text.starts_with('[')) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) {
      error = "expected [IPV6]:PORT";
      return std::nullopt;
    }
    endpoint.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    endpoint.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
  const std::optional<long long> number = port.starts_with("0x") ? std::nullopt : parseNumber(port);
  // Port 0 takes a free one, which the daemon names when it starts.
  if (endpoint.host.empty() || !number || *number > 65535) {
    error = "expected [HOST:]PORT with a port of 0-65535";
    return std::nullopt;
  }
  endpoint.port = static_cast<int>(*number);
  return endpoint;
}

// `args` starts with the subcommand, without the program's name. Gives an Invocation with code 0
// to run, no Invocation with code 0 when help or the version was printed to `out`, or no
// Invocation with code 2 after a usage error on `err`.
Parsed parseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
  CLI::App app{
      "Reads, watches, logs and writes the registers of an ORVEN M42 panel meter over "
      "Modbus RTU, and finds meters on serial ports.",
      std::string(kProgramName)};
  // Before the subcommands are added: each takes the formatter it finds.
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("--version", std::string(kProgramName) + " " + ORVEN_VERSION);
  // Exactly one subcommand: the options of different subcommands write to the same variables, and
  // the chain of branches after the parse relies on one of them having been given.
  app.require_subcommand(1, 1);
  app.set_help_all_flag("--help-all", "Help for every subcommand");

  // The options registered below keep references to `inv` and to the locals of this function, and
  // write through them when app.parse runs.
  Invocation inv;
  // Durations as typed; made std::chrono durations once parsed.
  int timeoutMs = 1000;
  double intervalSeconds = 1;
  int waitMs = 50;
  double heartbeatSeconds = 60;
  std::string registers;
  std::string scanPort;
  // These default texts go through the same parsers as typed ones after the parse, but no option
  // check has seen them, and the results are used without a test. A new default must therefore be
  // valid for its parser.
  std::string bauds = "all";
  std::string ids = "1-50";

  // The options of a subcommand that talks to a meter. default_str only sets what the help shows;
  // the value used without the option is the variable's own initial value, so the two have to be
  // changed together.
  const auto addLink = [&](CLI::App& sub) {
    sub.add_option(
           "--port", inv.port,
           "A COM number (3 or COM3, mapped as the window maps it), a device path, or a network "
           "port (socket://HOST:PORT, rfc2217://HOST:PORT); default: the port stored by the window")
        ->type_name("PORT");
    sub.add_option("--baud", inv.baud, "Baud rate, one of " + baudList())
        ->type_name("BAUD")
        ->check(
            CLI::IsMember(std::vector<int>(session::kBaudRates.begin(), session::kBaudRates.end())))
        ->default_str("9600");
    sub.add_option("--id", inv.id,
                   "The meter's address, 1-247; default: the one stored by the window, "
                   "else 1")
        ->type_name("ID")
        ->check(CLI::Range(1, 247));
    sub.add_option("--timeout", timeoutMs, "Reply time-out in ms, 1-600000")
        ->type_name("MS")
        ->check(CLI::Range(1, 600'000))
        ->default_str("1000");
    sub.add_option("--retries", inv.retries,
                   "Requests repeated after a lost or rejected reply, 0-100")
        ->type_name("N")
        ->check(CLI::Range(0, 100))
        ->default_str("2");
  };
  const auto addTrace = [&](CLI::App& sub) {
    sub.add_flag("--trace", inv.trace,
                 "Write each frame sent and received to standard error: time, direction, bytes, "
                 "meaning, latency");
  };
  // `registers` stays empty without the option, and inv.registers is then left alone. The limits
  // 0-41 must match those of the second parse after app.parse, which relies on this check.
  const auto addRegisters = [&](CLI::App& sub) {
    sub.add_option("--registers", registers,
                   "Addresses and ranges, decimal or hex, e.g. 3,4,6 or 0x0C-0x11; default: all")
        ->type_name("LIST")
        ->check(checkedBy("LIST", [](const std::string& text, std::string& error) {
          parseNumberList(text, 0, 41, error);
        }));
  };

  CLI::App* read = app.add_subcommand("read", "Read all registers once and print them decoded");
  addLink(*read);
  addFormat(*read, inv.format, {"table", "csv", "json"},
            "table (the default on a terminal), csv or json (the default otherwise)");
  addRegisters(*read);
  addTrace(*read);

  CLI::App* watch = app.add_subcommand(
      "watch", "Read every few seconds and print (or append to a file) one line per reading");
  addLink(*watch);
  addFormat(*watch, inv.format, {"csv", "jsonl", "influx"},
            "csv (the default), jsonl or influx (InfluxDB line protocol, for Telegraf)");
  addRegisters(*watch);
  addTrace(*watch);
  // Zero is allowed here, unlike the --interval of the polling daemons, which starts at 0.1; both
  // write to intervalSeconds.
  watch->add_option("--interval", intervalSeconds, "Seconds between readings; 0: back to back")
      ->type_name("SECONDS")
      ->check(finiteNumber())
      ->check(CLI::Range(0.0, 86'400.0))
      ->default_str("1");
  watch->add_option("--count", inv.count, "Stop after this many readings; default: Ctrl+C")
      ->type_name("N")
      ->check(CLI::Range(1L, 1'000'000'000L));
  watch
      ->add_option("--output", inv.output,
                   "Append to this file (the header only when it is new or empty)")
      ->type_name("FILE");

  CLI::App* write =
      app.add_subcommand("write", "Write one register (function 06), then read everything back");
  addLink(*write);
  // Kept as text so that hex can be accepted; it becomes a number after the parse.
  std::string regText;
  // The list parser checks form and limits first, and its error is kept if it has one. Then any
  // comma or dash is refused, even in "3-3", so that the later parseNumber is certain to get a
  // single number.
  write->add_option("register", regText, "The register's address, decimal or hex (0x0C)")
      ->required()
      ->check(checkedBy("REGISTER", [](const std::string& text, std::string& error) {
        parseNumberList(text, 0, 41, error);
        if (error.empty() && text.find_first_of(",-") != std::string::npos) {
          error = "one register, not a list";
        }
      }));
  // Taken as plain text without a check, since what it means depends on --scaled.
  write
      ->add_option("value", inv.writeValue,
                   "The raw value, or with --scaled the value in the "
                   "register's unit")
      ->required();
  write->add_flag("--scaled", inv.scaled, "VALUE is in the register's unit (12.5 for 12.5 V)");
  write->add_flag("--clamp", inv.clamp,
                  "Send a value above the register's write limit as the limit, as the window does");
  addTrace(*write);

  CLI::App* scan = app.add_subcommand(
      "scan",
      "Find meters: try each baud rate and address on a port. Opens each port it tries, which "
      "toggles DTR and RTS (some devices reset then)");
  // Goes to a local instead of inv.port because "all" is not a port; the scan branch after the
  // parse tells the two apart.
  scan->add_option("--port", scanPort,
                   "A COM number, a device path, a network port (socket://HOST:PORT, "
                   "rfc2217://HOST:PORT), or all (every serial device there is and every mapped "
                   "port); default: the port stored by the window")
      ->type_name("PORT");
  scan->add_option("--bauds", bauds,
                   "Baud rates to try, or all: 9600, 115200, 19200, 38400, 4800, 2400, 14400")
      ->type_name("LIST")
      ->check(checkedBy(
          "LIST", [](const std::string& text, std::string& error) { parseBauds(text, error); }))
      ->default_str("all");
  scan->add_option("--ids", ids, "Addresses to try, e.g. 1-50 or 1,7,30-40")
      ->type_name("LIST")
      ->check(checkedBy("RANGE", [](const std::string& text,
                                    std::string& error) { parseAddresses(text, error); }))
      ->default_str("1-50");
  scan->add_option("--wait", waitMs,
                   "How long an address may take to send its first byte, in ms beyond 3.5 "
                   "character times")
      ->type_name("MS")
      ->check(CLI::Range(0, 60'000))
      ->default_str("50");
  // Shares timeoutMs with addLink, which scan does not use: it has lists of rates and addresses in
  // place of --baud and --id.
  scan->add_option("--timeout", timeoutMs, "Reply time-out in ms once a reply has begun")
      ->type_name("MS")
      ->check(CLI::Range(1, 600'000))
      ->default_str("1000");
  scan->add_flag("--first", inv.first, "Stop at the first meter found");
  addFormat(*scan, inv.format, {"text", "jsonl"}, "text (the default) or jsonl");
  addTrace(*scan);

  CLI::App* monitor = app.add_subcommand(
      "monitor",
      "Listen to a line without ever sending: print each frame heard (another master's requests "
      "and the meters' replies) with its meaning, until stopped");
  // The port and rate are added here without addLink, because a listener that never sends has no
  // use for an address, a time-out or retries.
  monitor
      ->add_option("--port", inv.port,
                   "A COM number or a device path; default: the port stored by the window")
      ->type_name("PORT");
  monitor->add_option("--baud", inv.baud, "Baud rate, one of " + baudList())
      ->type_name("BAUD")
      ->check(
          CLI::IsMember(std::vector<int>(session::kBaudRates.begin(), session::kBaudRates.end())))
      ->default_str("9600");
  addFormat(*monitor, inv.format, {"text", "jsonl"}, "text (the default) or jsonl");

  CLI::App* ports = app.add_subcommand(
      "ports", "List the serial devices; never opens one (opening resets some devices)");
  addFormat(*ports, inv.format, {"table", "json"},
            "table (the default on a terminal) or json (the default otherwise)");

  CLI::App* ttl = app.add_subcommand("ttl-mode", "Send the meter the TTL mode command");
  addLink(*ttl);
  // Taken only to be refused with a reason: the command has no address and waits for no reply.
  std::vector<std::string> ttlUnused;
  // An empty group hides an option from the help while it is still parsed. The names must be ones
  // addLink has added, as get_option throws for an unknown one.
  for (const char* unused : {"--id", "--timeout", "--retries"}) {
    ttl->get_option(unused)->group("");
    ttlUnused.emplace_back(unused);
  }

  std::string mqttIds = "1";
  std::string deadbands;
  std::optional<std::string> nodeId;
  // The options of the daemon that polls the meters of --ids, `mqtt` and `serve` alike.
  const auto addPolling = [&](CLI::App& sub) {
    // addLink has to come first: its --id is then taken out again, since --ids names the meters
    // here.
    addLink(sub);
    sub.remove_option(sub.get_option("--id"));
    sub.add_option("--ids", mqttIds,
                   "The meters' addresses on the line, polled in turn, e.g. 1,2,5")
        ->type_name("LIST")
        ->check(checkedBy("LIST", [](const std::string& text,
                                     std::string& error) { parseAddresses(text, error); }))
        ->default_str("1");
    sub.add_option("--interval", intervalSeconds, "Seconds between readings of each meter")
        ->type_name("SECONDS")
        ->check(finiteNumber())
        ->check(CLI::Range(0.1, 86'400.0))
        ->default_str("1");
    // A name is accepted only if nodeIdFrom would leave it unchanged, so what the user types is
    // what gets used. Without the option `nodeId` stays empty.
    sub.add_option("--node-id", nodeId,
                   "This bridge's name in topics, in Home Assistant and in the metrics; "
                   "default: the host name")
        ->type_name("NAME")
        ->check(checkedBy("NAME", [](const std::string& text, std::string& error) {
          if (text.empty() || nodeIdFrom(text) != text) {
            error = "use letters, digits, _ and - only";
          }
        }));
  };
  // The broker's options; `broker` names the option that gives it.
  const auto addMqtt = [&](CLI::App& sub, const std::string& broker, bool required) {
    // `broker` may hold several names separated by commas, which CLI11 treats as one option:
    // "--mqtt,--broker" lets either one set inv.broker.
    CLI::Option* url =
        sub.add_option(broker, inv.broker, "The broker: mqtt://HOST[:PORT] (port 1883 by default)")
            ->type_name("URL")
            ->check(checkedBy("URL", [](const std::string& text, std::string& error) {
              parseBroker(text, error);
            }));
    if (required) {
      url->required();
    }
    CLI::Option* username =
        sub.add_option("--username", inv.username, "User name at the broker")->type_name("NAME");
    // needs() refuses a password file without --username; a user name alone is accepted.
    sub.add_option("--password-file", inv.passwordFile,
                   "A file whose first line is the password (never give it on the command line)")
        ->type_name("FILE")
        ->needs(username);
    // topicPrefixError returns the message itself, empty for a good prefix, so its result is
    // assigned instead of being passed a string to fill. Both prefixes share this check.
    const CLI::Validator topicPrefix = checkedBy(
        "TOPIC",
        [](const std::string& text, std::string& error) { error = topicPrefixError(text); });
    sub.add_option("--topic-prefix", inv.topicPrefix, "The first level of every topic")
        ->type_name("PREFIX")
        ->check(topicPrefix)
        ->default_str("orven-m42");
    sub.add_option("--discovery-prefix", inv.discoveryPrefix, "Home Assistant's discovery prefix")
        ->type_name("PREFIX")
        ->check(topicPrefix)
        ->default_str("homeassistant");
    sub.add_option("--deadband", deadbands,
                   "Publish a state when a value moved by more than this, e.g. "
                   "voltage=0.05,temperature=0.5; default: one step of the value's last decimal")
        ->type_name("LIST")
        ->check(checkedBy("LIST", [](const std::string& text, std::string& error) {
          parseDeadbands(text, error);
        }));
    sub.add_option("--heartbeat", heartbeatSeconds,
                   "Seconds after which a state is published even if nothing moved")
        ->type_name("SECONDS")
        ->check(finiteNumber())
        ->check(CLI::Range(1.0, 86'400.0))
        ->default_str("60");
  };

  CLI::App* mqtt = app.add_subcommand(
      "mqtt",
      "Publish meters to an MQTT broker, with Home Assistant discovery, until stopped (Linux "
      "only); the same as serve --mqtt");
  addPolling(*mqtt);
  addMqtt(*mqtt, "--broker", true);
  addTrace(*mqtt);

  CLI::App* serve = app.add_subcommand(
      "serve",
      "Own the line until stopped and share the meters: MQTT, a Modbus TCP gateway and "
      "Prometheus metrics, all through one queue (Linux only)");
  addPolling(*serve);
  // --broker too, so that the options of `mqtt` (the service's options file) work unchanged.
  addMqtt(*serve, "--mqtt,--broker", false);
  addTrace(*serve);
  std::string modbusTcp;
  std::string metrics;
  // Not a usable age, since the option starts at 0.001; whether --max-age was given is asked of
  // CLI11 after the parse.
  double maxAgeSeconds = 0;
  serve
      ->add_option("--modbus-tcp", modbusTcp,
                   "Serve Modbus TCP at [HOST:]PORT (host 127.0.0.1 unless given; 0.0.0.0 or "
                   "[::] for every interface; port 0: a free one), unit id = meter address")
      ->type_name("ADDRESS")
      ->check(checkedBy("ENDPOINT", [](const std::string& text, std::string& error) {
        parseEndpoint(text, error);
      }));
  serve
      ->add_option("--metrics", metrics,
                   "Serve Prometheus metrics on GET /metrics at [HOST:]PORT (host 127.0.0.1 "
                   "unless given)")
      ->type_name("ADDRESS")
      ->check(checkedBy("ENDPOINT", [](const std::string& text, std::string& error) {
        parseEndpoint(text, error);
      }));
  serve
      ->add_option("--max-age", maxAgeSeconds,
                   "Answer a Modbus read from the last reading when it is younger than this many "
                   "seconds; default: always ask the meter")
      ->type_name("SECONDS")
      ->check(finiteNumber())
      ->check(CLI::Range(0.001, 86'400.0));

  CLI::App* settings = app.add_subcommand(
      "settings",
      "Save a meter's settings to a file, compare a meter with one, or apply one to meters");
  // As at the top level, exactly one of save, diff and apply is needed, which lets the branch for
  // settings take apply as the remaining case.
  settings->require_subcommand(1, 1);
  std::string applyIds;
  const auto addSettingsFile = [&](CLI::App& sub, const std::string& help) {
    sub.add_option("file", inv.settingsFile, help)->type_name("FILE")->required();
    sub.add_flag("--include-calibration", inv.includeCalibration,
                 "Take the calibration registers 0x0017, 0x0019 and 0x0021 as settings too");
  };
  CLI::App* settingsSave =
      settings->add_subcommand("save", "Read the meter and write its settings to FILE");
  addLink(*settingsSave);
  addSettingsFile(*settingsSave, "The settings file to write (JSON)");
  settingsSave->add_flag("--force", inv.force, "Replace FILE when it exists");
  CLI::App* settingsDiff = settings->add_subcommand(
      "diff", "Show the settings the meter holds otherwise than FILE (exit code 5 when any)");
  addLink(*settingsDiff);
  addSettingsFile(*settingsDiff, "The settings file to compare with");
  CLI::App* settingsApply = settings->add_subcommand(
      "apply",
      "Write the settings of FILE that differ to each meter, then read each back and report");
  addLink(*settingsApply);
  addSettingsFile(*settingsApply, "The settings file to apply");
  // --id from addLink stays available beside this list; applyIds remains empty when --ids is not
  // given.
  settingsApply
      ->add_option("--ids", applyIds,
                   "The meters' addresses on the line, e.g. 1-3 or 1,5; default: the one of --id")
      ->type_name("LIST")
      ->check(checkedBy("LIST", [](const std::string& text, std::string& error) {
        parseAddresses(text, error);
      }));
  settingsApply->add_flag("--dry-run", inv.dryRun,
                          "Read and report what would be written; write nothing");

  // `name` is the full command as typed, such as "settings save" after the program's name, so that
  // the usage line printed matches the subcommand that failed.
  const auto usageError = [&](const std::string& message, const CLI::App* failed,
                              const std::string& name) {
    err << kProgramName << ": " << message << '\n'
        << HelpFormatter().make_usage(failed, name) << "Run with --help for more information.\n";
    return Parsed{std::nullopt, 2};
  };
  // CLI11 would report a mistyped subcommand as a missing one.
  const auto isSubcommand = [&app](const std::string& name) {
    // With a filter get_subcommands searches all subcommands defined; without one, as in the error
    // handling below, it returns those found in the arguments.
    return !app.get_subcommands([&name](CLI::App* sub) { return sub->check_name(name); }).empty();
  };
  // Only a first argument that is not an option is tested. No arguments at all goes on to the
  // parse, where the missing subcommand is reported.
  if (!args.empty() && !args[0].starts_with('-') && !isSubcommand(args[0])) {
    return usageError("unknown subcommand \"" + args[0] + "\"", &app, std::string(kProgramName));
  }
  // CLI11 takes a vector of arguments last one first and consumes it, hence a reversed copy:
  // {"read", "--id", "3"} is passed as {"3", "--id", "read"}.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive as a ParseError, with exit code 0; app.exit prints
    // their text to `out`.
    if (e.get_exit_code() == 0) {
      app.exit(e, out, err);
      return {std::nullopt, 0};
    }
    const CLI::App* failed = &app;
    std::string name(kProgramName);
    // Down to the innermost subcommand given ("settings save").
    for (std::vector<CLI::App*> subs = app.get_subcommands(); !subs.empty();
         subs = subs.front()->get_subcommands()) {
      failed = subs.front();
      name += " " + subs.front()->get_name();
    }
    return usageError(e.what(), failed, name);
  }

  using std::chrono::milliseconds;
  // The option checks have already excluded values that are not finite and bounded the rest, so
  // the rounding cannot overflow: 86400 s becomes 86,400,000 ms. Seconds are rounded to the
  // nearest millisecond, so 2.5 gives 2500, while a watch interval of 0.0004 becomes 0, back to
  // back.
  inv.timeout = milliseconds(timeoutMs);
  inv.interval = milliseconds(std::llround(intervalSeconds * 1000));
  inv.wait = milliseconds(waitMs);
  inv.heartbeat = milliseconds(std::llround(heartbeatSeconds * 1000));

  // Takes the error of each second parse. The same text has passed the same parser as an option
  // check, or is a default from above, so the results are dereferenced without a test; a check and
  // its second parse must keep the same parser and limits.
  std::string ignored;
  if (read->parsed() || watch->parsed()) {
    inv.command = read->parsed() ? Command::Read : Command::Watch;
    if (!registers.empty()) {
      inv.registers = *parseNumberList(registers, 0, 41, ignored);
    }
  } else if (write->parsed()) {
    inv.command = Command::Write;
    inv.writeRegister = static_cast<int>(*parseNumber(regText));
  } else if (scan->parsed()) {
    inv.command = Command::Scan;
    // "all" sets only the flag and leaves inv.port as it was. With no --port neither is set, which
    // the help describes as the port stored by the window.
    if (scanPort == "all") {
      inv.allPorts = true;
    } else if (!scanPort.empty()) {
      inv.port = scanPort;
    }
    // Rates and addresses stay in the order given, unlike the sorted addresses of the daemons
    // below.
    inv.bauds = *parseBauds(bauds, ignored);
    inv.ids = *parseAddresses(ids, ignored);
  } else if (mqtt->parsed() || serve->parsed()) {
    inv.command = mqtt->parsed() ? Command::Mqtt : Command::Serve;
    if (!modbusTcp.empty()) {
      inv.modbusTcp = *parseEndpoint(modbusTcp, ignored);
    }
    if (!metrics.empty()) {
      inv.metrics = *parseEndpoint(metrics, ignored);
    }
    // Counted on `serve` because mqtt has no such option; when mqtt was given the count is 0 and
    // maxAge stays unset.
    if (serve->count("--max-age") > 0) {
      inv.maxAge = milliseconds(std::llround(maxAgeSeconds * 1000));
    }
    // These two rules concern several options at once, so no single option's check can hold them.
    // mqtt needs no such test: its --broker is required.
    if (serve->parsed() && inv.broker.empty() && !inv.modbusTcp && !inv.metrics) {
      return usageError("nothing to serve: give --mqtt, --modbus-tcp or --metrics", serve,
                        std::string(kProgramName) + " serve");
    }
    if (serve->parsed() && inv.maxAge && !inv.modbusTcp) {
      return usageError("--max-age is for the Modbus TCP gateway: give --modbus-tcp too", serve,
                        std::string(kProgramName) + " serve");
    }
    inv.ids = *parseAddresses(mqttIds, ignored);
    // The daemons get ascending addresses whatever order was typed: --ids 5,1,2 becomes 1,2,5.
    // parseAddresses has already refused repeats.
    std::sort(inv.ids.begin(), inv.ids.end());
    if (!deadbands.empty()) {
      inv.deadbands = *parseDeadbands(deadbands, ignored);
    }
    inv.nodeId = nodeId;
  } else if (settings->parsed()) {
    inv.command = settingsSave->parsed()   ? Command::SettingsSave
                  : settingsDiff->parsed() ? Command::SettingsDiff
                                           : Command::SettingsApply;
    // Without --ids the list is left alone, and the address is the one of --id.
    if (!applyIds.empty()) {
      inv.ids = *parseAddresses(applyIds, ignored);
    }
  } else if (ports->parsed()) {
    inv.command = Command::Ports;
  } else if (monitor->parsed()) {
    inv.command = Command::Monitor;
  } else {
    // Reached only for ttl-mode, as exactly one subcommand was given and the others are handled
    // above. A new subcommand needs its own branch before this one, or it would run as TtlMode.
    for (const std::string& unused : ttlUnused) {
      // Counts what was typed, so giving one of these options is refused even when its value
      // equals the default.
      if (ttl->count(unused) > 0) {
        return usageError(unused +
                              " does nothing here: the TTL mode command carries no address and "
                              "waits for no reply",
                          ttl, std::string(kProgramName) + " ttl-mode");
      }
    }
    inv.command = Command::TtlMode;
  }
  return {inv, 0};
}

}  // namespace orven::cli
