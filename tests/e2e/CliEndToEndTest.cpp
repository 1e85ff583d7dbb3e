// orven-m42-cli as a whole process on the POSIX platform, against the virtual meter on a
// pseudo-terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliProcess.h"
#include "SimProcess.h"
#include "meter/Decoder.h"
#include "support/TextFiles.h"

namespace orven::test {
namespace {

using nlohmann::json;
using sim::test::SimProcess;
using ::testing::HasSubstr;

// Runs the command-line tool as a child process against a simulated meter on a pseudo-terminal and
// judges it by exit code, standard output and standard error. A test starts a SimProcess, with
// options for its address, rate or faults, and hands its path to the tool as the port. `run` waits
// for the tool to end and leaves its text in `out` and `err`, where the next run replaces it;
// readJson goes through `run` as well, so check the text of a command before reading the meter
// again. Files and tool settings live in a folder of the test's own, removed at the end.
class CliEndToEndTest : public ::testing::Test {
 protected:
  // `config` lies inside `folder`, so this creates both.
  CliEndToEndTest() { std::filesystem::create_directories(config); }
  ~CliEndToEndTest() override { std::filesystem::remove_all(folder); }

  // Runs the tool to its end.
  int run(std::vector<std::string> args) {
    CliProcess tool(args, config.string());
    // Waiting is what collects the output, so it comes before out() and err(). A time-out gives
    // -1, which matches no exit code expected here.
    const int code = tool.wait();
    out = tool.out();
    err = tool.err();
    return code;
  }

  // A failed read is only noted by the EXPECT; parsing goes on and throws if the output is not
  // JSON, which also fails the test.
  json readJson(const std::string& port, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"read", "--port", port, "--format", "json"};
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_EQ(run(args), 0) << err;
    return json::parse(out);
  }

  // The process id and the test name keep tests that run side by side out of each other's files.
  // `config` and `link` are built from this member, so it has to be declared before them.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orven-cli-e2e-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::filesystem::path config = folder / "config";
  const std::string link = (folder / "meter").string();
  std::string out;
  std::string err;
};

TEST_F(CliEndToEndTest, ReadPrintsWhatTheCoreDecodesInEachFormat) {
  SimProcess meter({"--static", "--quiet"});
  ASSERT_FALSE(meter.path().empty());
  // The values must hold still between runs: the CSV and table checks below compare later reads
  // with this one.
  const json reading = readJson(meter.path());
  EXPECT_EQ(reading["port"], meter.path());
  EXPECT_EQ(reading["device"], meter.path());
  EXPECT_EQ(reading["baud"], 9600);
  EXPECT_EQ(reading["id"], 1);
  ASSERT_EQ(reading["registers"].size(), 42u);
  protocol::ReadAllReply reply;
  // Rebuilds the reply from the printed raw values and decodes it here, so the expected texts come
  // from the same decoder and the same reading rather than from fixed numbers.
  for (int reg = 0; reg < 42; ++reg) {
    reply.registers[static_cast<std::size_t>(reg)] = reading["registers"][reg]["raw"];
  }
  const meter::RegisterRows rows = meter::decodeReply(reply);
  for (int reg : {0, 3, 4, 5, 0x14, 0x19, 0x23}) {
    SCOPED_TRACE(reg);
    const json& r = reading["registers"][reg];
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(reg)];
    EXPECT_EQ(r["address"], reg);
    EXPECT_EQ(r["name"], std::string(row.description));
    EXPECT_EQ(r["unit"], std::string(row.unit));
    EXPECT_EQ(r["text"], row.info);
    // A register without a numeric value has to be an explicit null in the JSON.
    if (row.value) {
      EXPECT_DOUBLE_EQ(r["value"].get<double>(), *row.value);
    } else {
      EXPECT_TRUE(r["value"].is_null());
    }
  }

  ASSERT_EQ(run({"read", "--port", meter.path(), "--format", "csv", "--registers", "3"}), 0);
  const std::vector<std::string> csv = lines(out);
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[0], "time,address,name,raw,value,unit,text");
  // The commas on both sides make the match a whole field, so 125 is not found inside 1250.
  EXPECT_THAT(csv[1], HasSubstr("," + std::to_string(rows[3].raw) + ","));

  ASSERT_EQ(run({"read", "--port", meter.path(), "--format", "table", "--registers", "5"}), 0);
  EXPECT_THAT(out, HasSubstr("0x0005  0005H Temperature Value"));
  EXPECT_THAT(out, HasSubstr(rows[5].info));
}

TEST_F(CliEndToEndTest, WatchFollowsTheMeterAndContinuesItsFile) {
  SimProcess meter({"--quiet"});
  const std::string file = (folder / "log.csv").string();
  // The second pass continues the file of the first. The loop variable hides the method of the
  // same name, hence `this->run`.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(this->run({"watch", "--port", meter.path(), "--count", "3", "--interval", "0.2",
                         "--registers", "3,4,5", "--output", file}),
              0)
        << err;
    // The summary counts the readings of its own run, so it says 3 again on the second pass.
    EXPECT_THAT(err, HasSubstr("3 readings written, 0 replies lost, 0 rejected, 0 reconnects"));
  }
  std::ifstream in(file);
  const std::vector<std::string> log = lines(std::string(std::istreambuf_iterator<char>(in), {}));
  // One header and 2 * 3 readings: continuing a file adds no second header.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0], "time,0x0003 [V],0x0004 [A],0x0005 [℃]");
  for (std::size_t i = 2; i < log.size(); ++i) {
    EXPECT_LT(log[i - 1].substr(0, 23), log[i].substr(0, 23)) << "in order";
    EXPECT_EQ(std::count(log[i].begin(), log[i].end(), ','), 3);
  }
}

TEST_F(CliEndToEndTest, ADroppedAndADamagedReplyWriteNoLineAndAreCounted) {
  // Of ten readings, replies 2, 4, 6, 8 and 10 are lost, 3 and 9 damaged (6 is both, and lost).
  SimProcess meter({"--quiet", "--fault-no-reply", "2", "--fault-bad-crc", "3"});
  // With no retries a reading is exactly one request, so the simulator's count of replies matches
  // the number of the reading. A lost or damaged reply still uses up one of the ten.
  ASSERT_EQ(run({"watch", "--port", meter.path(), "--count", "10", "--interval", "0", "--retries",
                 "0", "--timeout", "300", "--registers", "3"}),
            0)
      << err;
  // 10 - 5 lost - 2 damaged leaves 3 readings, plus the header.
  EXPECT_EQ(lines(out).size(), 4u);
  EXPECT_THAT(err, HasSubstr("3 readings written, 5 replies lost, 2 rejected"));
}

TEST_F(CliEndToEndTest, AStrayByteBeforeEachReplyCostsNoReading) {
  SimProcess meter({"--static", "--quiet", "--fault-stray-byte", "1"});
  EXPECT_EQ(readJson(meter.path())["registers"].size(), 42u);
  ASSERT_EQ(
      run({"watch", "--port", meter.path(), "--count", "3", "--interval", "0", "--registers", "3"}),
      0)
      << err;
  EXPECT_THAT(err, HasSubstr("3 readings written, 0 replies lost, 0 rejected"));
}

TEST_F(CliEndToEndTest, WatchCountEndsAgainstASilentMeter) {
  // The meter listens at address 9 while the tool asks at 1, so nothing answers.
  SimProcess meter({"--static", "--quiet", "--address", "9"});
  EXPECT_EQ(run({"watch", "--port", meter.path(), "--count", "1", "--timeout", "200"}), 3);
  // One reading is tried three times before it is given up, which makes 3 lost replies for a count
  // of 1.
  EXPECT_THAT(err, HasSubstr("0 readings written, 3 replies lost, 0 rejected"));
}

TEST_F(CliEndToEndTest, RejectedRepliesNameTheirCause) {
  SimProcess crc({"--static", "--quiet", "--fault-bad-crc", "1"});
  // Every reply is damaged, so the repeats fail too and the message gives the total of 3 requests.
  EXPECT_EQ(run({"read", "--port", crc.path()}), 3);
  EXPECT_THAT(err, HasSubstr(": bad CRC (3 requests)"));
  SimProcess refusing({"--static", "--quiet", "--fault-exception", "1"});
  EXPECT_EQ(run({"read", "--port", refusing.path()}), 3);
  EXPECT_THAT(err, HasSubstr("answered with exception 4 (server device failure)"));
  // The read before the write is answered, the write refused: not sent again, whose echo would
  // have come.
  SimProcess refusingWrite({"--static", "--quiet", "--fault-exception", "2"});
  EXPECT_EQ(run({"write", "9", "1250", "--port", refusingWrite.path()}), 3);
  EXPECT_THAT(err, HasSubstr("the meter refused the write of 1250 to 0x0009: exception 4"));
}

TEST_F(CliEndToEndTest, WatchWaitsForAMeterWhoseLineIsGoneAndGoesOn) {
  // The tool is given the link rather than the pseudo-terminal's own name, because the second
  // simulator has to come back under the same path.
  auto meter = std::make_unique<SimProcess>(std::vector<std::string>{"--quiet", "--link", link});
  CliProcess tool(
      {"watch", "--port", link, "--count", "4", "--interval", "0.3", "--registers", "3"},
      config.string());
  // The header and two readings, so two of the four are still to come when the line goes.
  ASSERT_TRUE(tool.waitForLines(3)) << tool.err();
  meter.reset();  // the pseudo-terminal goes away
  // The new meter starts only after the tool has noticed the loss; otherwise there might be no
  // reconnect to count.
  ASSERT_TRUE(tool.waitForStderr("the device is gone; reconnecting when it returns"));
  meter = std::make_unique<SimProcess>(std::vector<std::string>{"--quiet", "--link", link});
  EXPECT_EQ(tool.wait(), 0) << tool.err();
  // The header and four readings: the count carries on over the reconnect, and the header is not
  // repeated.
  EXPECT_EQ(lines(tool.out()).size(), 5u);
  EXPECT_THAT(tool.err(), HasSubstr("4 readings written"));
  EXPECT_THAT(tool.err(), HasSubstr("1 reconnect\n"));
}

TEST_F(CliEndToEndTest, WriteRawScaledLimitedAndTheAddress) {
  SimProcess meter({"--static", "--quiet"});
  ASSERT_EQ(run({"write", "9", "1250", "--port", meter.path()}), 0) << err;
  EXPECT_THAT(out, HasSubstr("125.0Ah"));
  // A separate run of the tool reads the meter again, so the check does not rest on what `write`
  // itself reported.
  EXPECT_EQ(readJson(meter.path())["registers"][9]["raw"], 1250);

  // The register counts hundredths of a volt, so 13.8 V is 1380.
  ASSERT_EQ(run({"write", "0x0C", "13.8", "--scaled", "--port", meter.path()}), 0) << err;
  EXPECT_EQ(readJson(meter.path())["registers"][12]["raw"], 1380);

  EXPECT_EQ(run({"write", "9", "10001", "--port", meter.path()}), 2);
  EXPECT_THAT(err, HasSubstr("above the write limit 10000"));
  // The refused value has left the earlier 1250 in place.
  EXPECT_EQ(readJson(meter.path())["registers"][9]["raw"], 1250);
  // The same value with --clamp is accepted and lowered to the limit, 10000.
  ASSERT_EQ(run({"write", "9", "10001", "--clamp", "--port", meter.path()}), 0) << err;
  EXPECT_EQ(readJson(meter.path())["registers"][9]["raw"], 10000);

  ASSERT_EQ(run({"write", "0", "5", "--port", meter.path()}), 0) << err;
  // Register 0 is the meter's own address: after the write it answers at 5, so the read has to ask
  // there.
  EXPECT_EQ(readJson(meter.path(), {"--id", "5"})["registers"][0]["raw"], 5);
  std::ifstream settings(config / "ORVEN_G7.conf");
  // The settings file counts addresses from 0, so address 5 is stored as 4.
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(settings), {}), HasSubstr("Modbus_id=4"));
}

TEST_F(CliEndToEndTest, ScanFindsAMeterThatAnswersOnlyAtItsOwnRateAndAddress) {
  SimProcess meter({"--quiet", "--only-own-baud", "--baud", "19200", "--address", "17"});
  // Three rates and four addresses make twelve combinations, of which just one can answer.
  ASSERT_EQ(run({"scan", "--port", meter.path(), "--bauds", "9600,19200,38400", "--ids", "15-18"}),
            0)
      << err;
  // The whole output is compared, so a second find would fail the test.
  EXPECT_EQ(out,
            "found: port " + meter.path() + ", device " + meter.path() + ", baud 19200, id 17\n");
}

TEST_F(CliEndToEndTest, ExitCodes) {
  SimProcess meter({"--static", "--quiet", "--address", "9"});
  EXPECT_EQ(run({"read", "--port", (folder / "nothing").string()}), 1);
  EXPECT_THAT(err, HasSubstr("cannot open " + (folder / "nothing").string() + ": no such device"));
  // The port exists, so the 2 comes from the rate and not from opening the device.
  EXPECT_EQ(run({"read", "--port", meter.path(), "--baud", "1200"}), 2);
  EXPECT_EQ(run({"read", "--port", meter.path(), "--id", "1", "--timeout", "200"}), 3);
  EXPECT_THAT(err, HasSubstr("no answer from the meter at address 1"));
  // The same meter answers at its own address, so the 3 above was due to the address alone.
  EXPECT_EQ(run({"read", "--port", meter.path(), "--id", "9"}), 0);
}

// The writes the virtual meter logged since `from` (its standard error), without the register's
// description: "write addr 1 0x0018 = 750".
std::vector<std::string> loggedWrites(SimProcess& meter, std::size_t from) {
  // Takes in what the meter has logged so far; `from` is a length of that text noted earlier, so
  // lines before it are left out.
  meter.drainStderr();
  std::vector<std::string> writes;
  for (const std::string& line : lines(meter.stderrText().substr(from))) {
    if (line.starts_with("write ")) {
      // Two spaces come before the description. A line without them is kept whole.
      writes.push_back(line.substr(0, line.find("  ")));
    }
  }
  return writes;
}

TEST_F(CliEndToEndTest, SettingsSavedChangedByHandAndAppliedWriteOnlyTheChangedRegisters) {
  // Started without --quiet, since the test reads the writes from the meter's log.
  SimProcess meter({"--static"});
  const std::string file = (folder / "meter.json").string();
  ASSERT_EQ(run({"settings", "save", file, "--port", meter.path()}), 0) << err;
  const json saved = json::parse(readFile(file));
  for (const auto& [reg, value] : {std::pair{"0x0C", "1500"}, {"0x16", "100"}, {"0x18", "750"}}) {
    ASSERT_EQ(run({"write", reg, value, "--port", meter.path()}), 0) << err;
  }
  // Exit code 5 reports that meter and file differ, with one line for each of the three registers
  // changed above.
  EXPECT_EQ(run({"settings", "diff", file, "--port", meter.path()}), 5);
  EXPECT_EQ(lines(out).size(), 3u) << out;

  meter.drainStderr();
  // Noted after draining, so that the three writes made by hand do not count as writes of `apply`.
  const std::size_t from = meter.stderrText().size();
  ASSERT_EQ(run({"settings", "apply", file, "--port", meter.path()}), 0) << err;
  // The current range first, then the rest by address.
  EXPECT_EQ(loggedWrites(meter, from),
            (std::vector<std::string>{"write addr 1 0x0018 = 1000", "write addr 1 0x000C = 1460",
                                      "write addr 1 0x0016 = 50"}));
  const json reading = readJson(meter.path());
  for (const auto& entry : saved["registers"]) {
    // The file holds addresses as hex text; base 16 accepts the 0x prefix, so "0x000C" gives 12.
    const int reg = std::stoi(entry["address"].get<std::string>(), nullptr, 16);
    EXPECT_EQ(reading["registers"][reg]["raw"], entry["raw"]) << entry["address"];
  }
  EXPECT_EQ(run({"settings", "diff", file, "--port", meter.path()}), 0) << out;
}

TEST_F(CliEndToEndTest, SettingsClonedToThreeMetersOneFallingSilentMidway) {
  const std::string fifo = (folder / "control").string();
  // One simulator plays all three meters on one line, and the control pipe changes how they behave
  // while it runs.
  SimProcess meter({"--static", "--address", "1,2,3", "--control", fifo});
  const std::string file = (folder / "template.json").string();
  ASSERT_EQ(run({"settings", "save", file, "--port", meter.path(), "--id", "1"}), 0) << err;
  // Meters 2 and 3 are set up otherwise, each its own way.
  for (const auto& [id, reg, value] : {std::tuple{"2", "0x18", "750"},
                                       {"2", "0x0C", "1300"},
                                       {"2", "0x16", "80"},
                                       {"3", "0x09", "500"},
                                       {"3", "0x11", "20"}}) {
    ASSERT_EQ(run({"write", reg, value, "--port", meter.path(), "--id", id}), 0) << err;
  }
  // Meter 2 hears the read and the first write, then nothing.
  ASSERT_TRUE(sim::test::sendControl(fifo, "silent 2 after 2"));
  // The command takes effect at some later moment. Without this wait `apply` could start while
  // meter 2 still answers everything.
  ASSERT_TRUE(meter.waitForStderr("control: addr 2 silent after 2"));
  meter.drainStderr();
  const std::size_t from = meter.stderrText().size();
  // Without retries the first unanswered request ends the work on meter 2. The exit code is 3
  // although the other two meters were served in full.
  EXPECT_EQ(run({"settings", "apply", file, "--port", meter.path(), "--ids", "1-3", "--timeout",
                 "300", "--retries", "0"}),
            3);
  // The file covers 14 registers, so the counts of a finished meter add up to that: 0 + 14 here, 2
  // + 12 for meter 3.
  EXPECT_THAT(out, HasSubstr("meter 1: 0 written, 14 unchanged, all read back as in the file"));
  // Meter 2 answers two requests, the read and the write of 0x0018. That register is echoed but
  // its read-back is lost, 0x000C goes out without an answer, and 0x0016 is not tried any more.
  EXPECT_THAT(out, HasSubstr("  0x0018  echoed, not read back  75mV75.0A -> 75mV100.0A"));
  EXPECT_THAT(out, HasSubstr("  0x000C  sent, not confirmed"));
  EXPECT_THAT(out, HasSubstr("  0x0016  not written"));
  EXPECT_THAT(out, HasSubstr("meter 2: stopped answering"));
  EXPECT_THAT(out, HasSubstr("meter 3: 2 written, 12 unchanged, all read back as in the file"));
  EXPECT_THAT(err, HasSubstr("meter 2: no answer from the meter at address 2"));
  // Meter 1 needs no write, as the file was saved from it. The silent meter 2 does not log 0x000C,
  // and meter 3 is still served after it.
  EXPECT_EQ(loggedWrites(meter, from),
            (std::vector<std::string>{"write addr 2 0x0018 = 1000", "write addr 3 0x0009 = 1000",
                                      "write addr 3 0x0011 = 50"}));

  ASSERT_TRUE(sim::test::sendControl(fifo, "answer 2"));
  ASSERT_TRUE(meter.waitForStderr("control: addr 2 answers"));
  EXPECT_EQ(run({"settings", "diff", file, "--port", meter.path(), "--id", "2"}), 5);
  // 0x0018 did take effect, so only 0x000C and 0x0016 still differ.
  EXPECT_EQ(lines(out).size(), 2u) << out;
  EXPECT_EQ(run({"settings", "diff", file, "--port", meter.path(), "--id", "3"}), 0) << out;
}

}  // namespace
}  // namespace orven::test
