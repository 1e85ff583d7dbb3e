// The command line: what a bad invocation is told, and the lists of numbers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "fake/FakeCommandLine.h"

namespace orven::cli {
namespace {

using ::testing::HasSubstr;

// Calls parseCommandLine and parseNumberList directly, with argument lists and string streams,
// instead of running a command on the fake platform. A parse yields either an invocation or only
// an exit code: 2 when the arguments are refused, 0 when help or the version was asked for. The
// tests look at both streams, because errors belong on one and requested text on the other.
// Refusals are driven by tables, of which this struct is one row; accepted options are checked
// field by field on the resulting invocation.
struct BadInvocation {
  // The arguments without the program's name; an empty list is a call with no arguments at all.
  std::vector<std::string> args;
  std::string message;  // part of the error
  // Names the subcommand once one has been recognised, so falling back to the general usage line
  // would fail the row.
  std::string usage;    // part of the usage line that follows
};

TEST(CommandLineTest, BadInvocationsAreUsageErrorsWithTheSubcommandsUsage) {
  // Many rows sit just past a limit: 0 and 248 around the addresses 1-247, 42 after the last
  // register 41, 65536 after the last TCP port. Others are well formed but make no sense:
  // 0x11-0x0C is 17 down to 12, and in 1-5,3 the second 3 is already inside the range, so
  // duplicates have to be found after ranges are expanded. Where the message is just an option's
  // name, the rest of the wording is free to change.
  const BadInvocation cases[] = {
      {{}, "A subcommand is required", "Usage: orven-m42-cli"},
      {{"frobnicate"}, "unknown subcommand \"frobnicate\"", "Usage: orven-m42-cli"},
      {{"read", "--bogus"}, "--bogus", "Usage: orven-m42-cli read"},
      {{"read", "--baud", "1234"}, "--baud", "Usage: orven-m42-cli read"},
      {{"read", "--id", "0"}, "--id", "orven-m42-cli read"},
      {{"read", "--id", "248"}, "--id", "orven-m42-cli read"},
      {{"read", "--format", "xml"}, "--format", "orven-m42-cli read"},
      {{"read", "--registers", "3,42"}, "42 is not within 0-41", "orven-m42-cli read"},
      {{"read", "--registers", "0x11-0x0C"}, "runs backwards", "orven-m42-cli read"},
      {{"read", "--registers", "3,,4"}, "\"\" is not a number", "orven-m42-cli read"},
      {{"watch", "--format", "json"}, "--format", "orven-m42-cli watch"},
      {{"watch", "--interval", "-1"}, "--interval", "orven-m42-cli watch"},
      {{"watch", "--count", "0"}, "--count", "orven-m42-cli watch"},
      {{"write", "5"}, "value", "orven-m42-cli write"},
      {{"write", "42", "1"}, "42 is not within 0-41", "orven-m42-cli write"},
      {{"write", "3-4", "1"}, "one register", "orven-m42-cli write"},
      {{"scan", "--bauds", "9600,1200"}, "1200 is not one of the baud rates", "orven-m42-cli scan"},
      {{"scan", "--ids", "0-5"}, "0 is not within 1-247", "orven-m42-cli scan"},
      {{"ports", "--port", "3"}, "--port", "orven-m42-cli ports"},
      // Not a number at all, though CLI11's ranges let it through.
      {{"watch", "--interval", "nan"}, "nan is not a finite number", "orven-m42-cli watch"},
      {{"mqtt", "--broker", "mqtt://x", "--interval", "nan"},
       "nan is not a finite number",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--heartbeat", "-nan"},
       "-nan is not a finite number",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--heartbeat", "inf"}, "--heartbeat", "orven-m42-cli mqtt"},
      // Topics that could never be published or subscribed to as meant.
      {{"mqtt", "--broker", "mqtt://x", "--topic-prefix", "x/#"},
       "holds a wildcard (+ or #)",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--discovery-prefix", "ha+"},
       "holds a wildcard",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--topic-prefix", "a//b"},
       "has an empty level",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--topic-prefix", "/a"},
       "has an empty level",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--discovery-prefix", "ha/"},
       "has an empty level",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--topic-prefix", ""},
       "the prefix is empty",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--topic-prefix", "$SYS"},
       "starts with $",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--node-id", "a+b"},
       "letters, digits, _ and - only",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--node-id", "#"},
       "letters, digits, _ and - only",
       "orven-m42-cli mqtt"},
      {{"mqtt", "--broker", "mqtt://x", "--password-file", "pw"},
       "--password-file requires --username",
       "orven-m42-cli mqtt"},
      // An address polled or tried twice is a slip of the user's.
      {{"mqtt", "--broker", "mqtt://x", "--ids", "1,1"},
       "address 1 is listed twice",
       "orven-m42-cli mqtt"},
      {{"scan", "--ids", "1-5,3"}, "address 3 is listed twice", "orven-m42-cli scan"},
      // serve: something to serve, and where.
      {{"serve", "--ids", "1"}, "nothing to serve", "orven-m42-cli serve"},
      {{"serve", "--metrics", "9101", "--max-age", "2"},
       "--max-age is for the Modbus TCP gateway",
       "orven-m42-cli serve"},
      {{"serve", "--modbus-tcp", "65536"}, "--modbus-tcp", "orven-m42-cli serve"},
      {{"serve", "--modbus-tcp", ":502"}, "--modbus-tcp", "orven-m42-cli serve"},
      {{"serve", "--metrics", "[::1]"}, "--metrics", "orven-m42-cli serve"},
      {{"serve", "--metrics", "host:http"}, "--metrics", "orven-m42-cli serve"},
      // ttl-mode sends four bytes to no address and waits for nothing.
      {{"ttl-mode", "--id", "3"}, "--id does nothing here", "orven-m42-cli ttl-mode"},
      {{"ttl-mode", "--timeout", "100"}, "--timeout does nothing here", "orven-m42-cli ttl-mode"},
      {{"ttl-mode", "--retries", "0"}, "--retries does nothing here", "orven-m42-cli ttl-mode"},
  };
  for (const BadInvocation& c : cases) {
    // All rows fail on the same source lines, so the trace is what tells which arguments were at
    // fault.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // New streams for each row, or the text of an earlier error could satisfy the checks of a
    // later one.
    std::ostringstream out;
    std::ostringstream err;
    const Parsed parsed = parseCommandLine(c.args, out, err);
    EXPECT_FALSE(parsed.invocation);
    EXPECT_EQ(parsed.exitCode, 2);
    EXPECT_THAT(err.str(), HasSubstr(c.message));
    EXPECT_THAT(err.str(), HasSubstr(c.usage));
    // Standard output stays empty on an error, so a script that reads it never takes an error
    // message for data.
    EXPECT_EQ(out.str(), "");
  }
}

TEST(CommandLineTest, HelpAndVersionGoToStandardOutput) {
  // The first list spells out its type because the loop's element type is deduced from it; the
  // bare braces after it cannot supply one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"read", "--help"},
                                               {"scan", "--help"},
                                               {"--version"}}) {
    std::ostringstream out;
    std::ostringstream err;
    const Parsed parsed = parseCommandLine(args, out, err);
    // Help leaves no invocation either, just as an error does; only the exit code tells the two
    // apart.
    EXPECT_FALSE(parsed.invocation);
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_THAT(out.str(), HasSubstr("orven-m42-cli"));
    EXPECT_EQ(err.str(), "");
  }
  // The loop above asks only for the program's name, so the note that scanning moves the control
  // lines is checked separately here.
  std::ostringstream out;
  std::ostringstream err;
  parseCommandLine({"scan", "--help"}, out, err);
  EXPECT_THAT(out.str(), HasSubstr("toggles DTR and RTS"));
}

// The help as a reader and help2man (which makes the manual page of --help-all) take it.
TEST(CommandLineTest, HelpNamesEachValueWithoutTheParsersTypes) {
  // The whole help, the top level alone, and a subcommand that has positional arguments.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help-all"}, {"--help"}, {"write", "--help"}}) {
    std::ostringstream out;
    std::ostringstream err;
    parseCommandLine(args, out, err);
    const std::string help = out.str();
    // No type of the parser, no description of a check, no "=default" or REQUIRED badges.
    for (const char* noise : {"INT", "TEXT", "FLOAT", " in [", "{", "=9600", "REQUIRED"}) {
      // The match is case-sensitive: "Print" does not trip over INT, and the lower-case
      // "(required)" expected further down is allowed where REQUIRED is not.
      EXPECT_THAT(help, ::testing::Not(HasSubstr(noise))) << args[0] << ": " << noise;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      // 79 characters fit an 80-column terminal without wrapping. The size counts bytes, so a
      // non-ASCII character in the help would count more than once.
      EXPECT_LE(line.size(), 79u) << line;
    }
  }
  std::ostringstream out;
  std::ostringstream err;
  parseCommandLine({"--help-all"}, out, err);
  const std::string help = out.str();
  // The leading newline ties the option to the start of a line, and the exact run of spaces fixes
  // the column where descriptions begin, the same for options and positionals.
  EXPECT_THAT(help, HasSubstr("\n  --id ID                   The meter's address, 1-247;"));
  EXPECT_THAT(help, HasSubstr("\n  --baud BAUD               Baud rate, one of 2400,"));
  EXPECT_THAT(help, HasSubstr("(default 9600)\n"));
  EXPECT_THAT(help, HasSubstr("(required)\n"));
  // Each subcommand under a heading of its usage, set apart by blank lines, so that its
  // description does not run into its options.
  for (const char* heading :
       {"\n\norven-m42-cli read [OPTIONS]:\n  Read all registers once and print them decoded\n\n"
        "  --port PORT ",
        "\n\norven-m42-cli watch [OPTIONS]:\n",
        "\n\norven-m42-cli write [OPTIONS] REGISTER VALUE:\n",
        "\n\norven-m42-cli scan [OPTIONS]:\n", "\n\norven-m42-cli ports [OPTIONS]:\n",
        "\n\norven-m42-cli ttl-mode [OPTIONS]:\n", "\n\norven-m42-cli mqtt [OPTIONS]:\n",
        "\n\norven-m42-cli serve [OPTIONS]:\n"}) {
    // The two newlines in front of each heading demand a blank line before it; the entry for read
    // also pins its description and the blank line before its first option.
    EXPECT_THAT(help, HasSubstr(heading));
  }
  EXPECT_THAT(help, HasSubstr("\n  REGISTER                  The register's address"));
}

TEST(CommandLineTest, OptionsAreRead) {
  std::ostringstream out;
  std::ostringstream err;
  // The baud rate differs from the default of 9600, so an option that was dropped would show.
  const Parsed parsed =
      parseCommandLine({"watch", "--port", "COM4", "--baud", "2400", "--id", "17", "--interval",
                        "0.25", "--count", "3", "--registers", "0x0C-0x0E,3", "--retries", "0"},
                       out, err);
  // Stops the test here on a refusal, since the next line dereferences the invocation; the
  // parser's error says why.
  ASSERT_TRUE(parsed.invocation) << err.str();
  const Invocation& inv = *parsed.invocation;
  EXPECT_EQ(inv.command, Command::Watch);
  EXPECT_EQ(inv.port, "COM4");
  EXPECT_EQ(inv.baud, 2400);
  EXPECT_EQ(inv.id, 17);
  // Seconds on the command line become whole milliseconds: 0.25 gives 250.
  EXPECT_EQ(inv.interval, std::chrono::milliseconds(250));
  EXPECT_EQ(inv.count, 3);
  // The range 0x0C-0x0E becomes 12, 13, 14 and the 3 stays last: registers keep the order given,
  // unlike the addresses of mqtt and serve below, which are sorted.
  EXPECT_EQ(inv.registers, (std::vector<int>{12, 13, 14, 3}));
  EXPECT_EQ(inv.retries, 0);

  // The streams are shared from here on, so a later failure message may also hold text from
  // earlier parses.
  const Parsed scan = parseCommandLine({"scan", "--port", "all"}, out, err);
  ASSERT_TRUE(scan.invocation);
  EXPECT_TRUE(scan.invocation->allPorts);
  // The default rates are compared in order, as a scan's list has a sequence: 9600 comes first,
  // not the lowest rate.
  EXPECT_EQ(scan.invocation->bauds,
            (std::vector<int>{9600, 115200, 19200, 38400, 4800, 2400, 14400}));
  EXPECT_EQ(scan.invocation->ids.size(), 50u);

  // Prefixes with levels, and meters polled in the order of their addresses.
  const Parsed mqtt = parseCommandLine(
      {"mqtt", "--broker", "mqtt://x", "--ids", "5,1-2", "--topic-prefix", "site/orven",
       "--discovery-prefix", "ha/discovery", "--username", "u", "--password-file", "pw"},
      out, err);
  ASSERT_TRUE(mqtt.invocation) << err.str();
  EXPECT_EQ(mqtt.invocation->ids, (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(mqtt.invocation->topicPrefix, "site/orven");
  EXPECT_EQ(mqtt.invocation->discoveryPrefix, "ha/discovery");
  // Kept as a path; the test creates no such file, so parsing must not depend on reading it.
  EXPECT_EQ(mqtt.invocation->passwordFile, "pw");
  // The port and baud rate are accepted here, while the address, time-out and retries are refused
  // in the table of bad invocations.
  EXPECT_TRUE(
      parseCommandLine({"ttl-mode", "--port", "3", "--baud", "19200"}, out, err).invocation);

  // serve takes the options of mqtt as they are (--broker too) and where to listen.
  const Parsed serve =
      parseCommandLine({"serve", "--broker", "mqtt://x", "--ids", "2,1", "--modbus-tcp", "1502",
                        "--metrics", "[::]:9101", "--max-age", "1.5"},
                       out, err);
  ASSERT_TRUE(serve.invocation) << err.str();
  EXPECT_EQ(serve.invocation->command, Command::Serve);
  EXPECT_EQ(serve.invocation->broker, "mqtt://x");
  EXPECT_EQ(serve.invocation->ids, (std::vector<int>{1, 2}));
  ASSERT_TRUE(serve.invocation->modbusTcp && serve.invocation->metrics);
  EXPECT_EQ(serve.invocation->modbusTcp->host, "127.0.0.1");
  EXPECT_EQ(serve.invocation->modbusTcp->port, 1502);
  // The brackets separate the colons of an IPv6 address from the one before the port, and are not
  // part of the host.
  EXPECT_EQ(serve.invocation->metrics->host, "::");
  EXPECT_EQ(serve.invocation->metrics->port, 9101);
  EXPECT_EQ(serve.invocation->maxAge, std::chrono::milliseconds(1500));
  const Parsed everywhere =
      parseCommandLine({"serve", "--mqtt", "mqtt://x", "--modbus-tcp", "0.0.0.0:502"}, out, err);
  ASSERT_TRUE(everywhere.invocation && everywhere.invocation->modbusTcp) << err.str();
  EXPECT_EQ(everywhere.invocation->modbusTcp->host, "0.0.0.0");
  // A listener that was not asked for stays unset rather than getting a default address.
  EXPECT_FALSE(everywhere.invocation->metrics);
}

TEST(CommandLineTest, NumberLists) {
  struct Case {
    std::string text;
    std::vector<int> numbers;  // empty: refused
  };
  // Ranges include both ends, so 0x0C-0x11 gives the six numbers 12 to 17 and 7-7 gives one. The
  // order is kept, as in 5,3. A minus sign is no way to write a negative number, and a value too
  // large for an int is refused, not wrapped into range.
  const Case cases[] = {
      {"3,4,6", {3, 4, 6}},
      {"0x0C-0x11", {12, 13, 14, 15, 16, 17}},
      {"0X1a", {26}},
      {"41", {41}},
      {"7-7", {7}},
      {"5,3", {5, 3}},
      {"", {}},
      {"x", {}},
      {"0x", {}},
      {"-3", {}},
      {"3-", {}},
      {"1.5", {}},
      {"99999999999999", {}},
  };
  for (const Case& c : cases) {
    std::string error;
    // Both limits are allowed values, which is why 41 on its own is accepted.
    const auto numbers = parseNumberList(c.text, 0, 41, error);
    // A refusal is turned into the empty list that stands for it in the table.
    EXPECT_EQ(numbers.value_or(std::vector<int>{}), c.numbers) << c.text;
    // An error text and a list exclude each other: a refusal must explain itself, and a success
    // must leave the string untouched.
    EXPECT_EQ(error.empty(), numbers.has_value()) << c.text;
  }
}

}  // namespace
}  // namespace orven::cli
