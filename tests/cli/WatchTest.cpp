// `watch`: a line per reading, on time and in order; what is lost is counted, a lost device
// waited for, and a log file continued but never spoilt.

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/CliFixture.h"

namespace orven::test {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the watch command on a virtual clock that starts at 14:00:00, against a scripted meter, and
// checks the lines written, the closing summary and the exit code. Faults and register changes
// that must come in mid-run are scheduled on the loop before run(), at moments between the
// requests. Readings carry the time their reply came, 20 ms after the request, which is why exact
// times can be expected. The tests that log to a file start from a log already there, or none, and
// check what is left in it.
class WatchTest : public CliTest {
 protected:
  WatchTest() {
    meter.registers[0x0002] = 0x3213;
    // Reads as 12 V; the raw value counts hundredths here, so 1250 gives 12.5.
    meter.registers[0x0003] = 1200;
    meter.registers[0x0014] = 125;  // 2Min5: no value, its Info text instead
  }
};

TEST_F(WatchTest, WritesOneLinePerReadingAtEachInterval) {
  ASSERT_EQ(cli.run({"watch", "--port", "1", "--count", "3", "--interval", "0.5", "--registers",
                     "3,0x14,0"}),
            0)
      << cli.err.str();
  // Columns stand in the order asked for, not by address. Readings stay 500 ms apart, because the
  // interval runs from request to request and the reply's 20 ms are not added.
  EXPECT_THAT(lines(cli.out.str()), ElementsAre("time,0x0003 [V],0x0014 [sec],0x0000",
                                                "2026-12-22T14:00:00.020+01:00,12,2Min5sec,1",
                                                "2026-12-22T14:00:00.520+01:00,12,2Min5sec,1",
                                                "2026-12-22T14:00:01.020+01:00,12,2Min5sec,1"));
  EXPECT_EQ(cli.err.str(),
            "orven-m42-cli: 3 readings written, 0 replies lost, 0 rejected, 0 reconnects\n");
}

TEST_F(WatchTest, ValuesFollowTheMeterAndIntervalZeroIsBackToBack) {
  // Back to back: each request 3.5 characters (4 ms at 9600 baud) after the reply before it,
  // which comes 20 ms after its request.
  cli.loop.schedule(milliseconds(10), [&] { meter.registers[0x0003] = 1250; });
  // Requests go out at 0, 24 and 48 ms. The meter fixes a reply's values when the request arrives,
  // so the change at 10 ms shows only in the second reading, 12.5, and this one at 30 ms in the
  // third, 13.
  cli.loop.schedule(milliseconds(30), [&] { meter.registers[0x0003] = 1300; });
  ASSERT_EQ(
      cli.run({"watch", "--port", "1", "--count", "3", "--interval", "0", "--registers", "3"}), 0);
  EXPECT_THAT(
      lines(cli.out.str()),
      ElementsAre("time,0x0003 [V]", "2026-12-22T14:00:00.020+01:00,12",
                  "2026-12-22T14:00:00.044+01:00,12.5", "2026-12-22T14:00:00.068+01:00,13"));
}

TEST_F(WatchTest, CountCountsReadingsTakenAndLostAndRejectedOnesWriteNoLine) {
  // --count 3: three intervals, the second unanswered, one line fewer.
  meter.dropNext = 0;
  // Falls between the requests at 0 and 1 s, so the second one is the one left unanswered; its 300
  // ms time-out is over before the third is due.
  cli.loop.schedule(milliseconds(900), [&] { meter.dropNext = 1; });
  ASSERT_EQ(cli.run({"watch", "--port", "1", "--count", "3", "--retries", "0", "--registers", "3",
                     "--timeout", "300"}),
            0);
  EXPECT_EQ(lines(cli.out.str()).size(), 3u);
  EXPECT_THAT(cli.err.str(), HasSubstr("2 readings written, 1 replies lost, 0 rejected"));

  meter.refuseNext = 1;
  ASSERT_EQ(cli.run({"watch", "--port", "1", "--count", "2", "--retries", "0", "--registers", "3"}),
            0);
  // The header and one reading: a refusal by the meter is counted apart from a lost reply, yet
  // uses up one of the two intervals.
  EXPECT_EQ(lines(cli.out.str()).size(), 2u);
  EXPECT_THAT(cli.err.str(), HasSubstr("1 reading written, 0 replies lost, 1 rejected"));
}

TEST_F(WatchTest, ASilentMeterEndsTheCountWithExitThree) {
  meter.silent = true;
  // A bound: a watch that never ends is stopped as by Ctrl+C, and found out.
  cli.commandLoop.interruptAt(milliseconds(60'000));
  const milliseconds start = cli.loop.now();
  EXPECT_EQ(cli.run({"watch", "--port", "1", "--count", "2", "--registers", "3"}), 3);
  EXPECT_EQ(lines(cli.out.str()).size(), 1u);  // the header
  EXPECT_EQ(cli.err.str(),
            "orven-m42-cli: 0 readings written, 6 replies lost, 0 rejected, 0 reconnects\n");
  // Two readings of three requests each, one time-out apiece.
  EXPECT_EQ(requestsOf(0x03), 6);
  // The second reading, due at 1 s, starts at 3 s, when the first is given up after three
  // time-outs of a second.
  EXPECT_EQ(cli.loop.now() - start, milliseconds(6000));
}

TEST_F(WatchTest, AVanishedDeviceIsWaitedForAndTheReadingsGoOn) {
  cli.loop.schedule(milliseconds(1500), [&] { cli.serial.vanish(); });
  cli.loop.schedule(milliseconds(1500), [&] { cli.serial.refuseOpen(true); });
  cli.loop.schedule(milliseconds(4200), [&] { cli.serial.refuseOpen(false); });
  ASSERT_EQ(cli.run({"watch", "--port", "1", "--count", "4", "--registers", "3"}), 0)
      << cli.err.str();
  const std::vector<std::string> out = lines(cli.out.str());
  ASSERT_EQ(out.size(), 5u);
  EXPECT_THAT(out[1], HasSubstr("T14:00:00.020"));
  EXPECT_THAT(out[2], HasSubstr("T14:00:01.020"));
  // Tried again once a second from when it was found gone (the reading at 2 s): back at 5 s.
  EXPECT_THAT(out[3], HasSubstr("T14:00:05.020"));
  EXPECT_THAT(out[4], HasSubstr("T14:00:06.020"));
  EXPECT_THAT(cli.err.str(), HasSubstr("COM1 (/dev/ttyUSB0): the device is gone; reconnecting "
                                       "when it returns\n"));
  // The reading at 2 s that found the device gone is not counted as lost, and --count 4 is still
  // met in full.
  EXPECT_THAT(cli.err.str(),
              HasSubstr("4 readings written, 0 replies lost, 0 rejected, 1 reconnect\n"));
  // Said once, not at every try.
  EXPECT_EQ(cli.err.str().find("gone"), cli.err.str().rfind("gone"));
}

TEST_F(WatchTest, CtrlCEndsItWithTheSummary) {
  // With no --count the watch has no end of its own; the interrupt falls between the readings at 2
  // and 3 s and still gives exit code 0.
  cli.commandLoop.interruptAt(milliseconds(2500));
  EXPECT_EQ(cli.run({"watch", "--port", "1", "--registers", "3"}), 0);
  EXPECT_EQ(lines(cli.out.str()).size(), 4u);  // readings at 0, 1 and 2 s
  EXPECT_THAT(cli.err.str(), HasSubstr("3 readings written"));
}

TEST_F(WatchTest, JsonLinesAreReadObjects) {
  ASSERT_EQ(
      cli.run({"watch", "--port", "1", "--count", "2", "--format", "jsonl", "--registers", "3"}),
      0);
  const std::vector<std::string> out = lines(cli.out.str());
  ASSERT_EQ(out.size(), 2u);
  const nlohmann::json second = nlohmann::json::parse(out[1]);
  EXPECT_EQ(second["time"], "2026-12-22T14:00:01.020+01:00");
  EXPECT_EQ(second["registers"][0]["address"], 3);
  EXPECT_DOUBLE_EQ(second["registers"][0]["value"].get<double>(), 12);
}

TEST_F(WatchTest, InfluxLinesCarryAFieldPerRegisterWithItsUnitAndNanoseconds) {
  // The first three registers have field names of their own, while 0x0C and 0x14 are named by
  // their address. 0x14 gives 125i rather than its 2Min5 text, the i marking an integer in line
  // protocol.
  ASSERT_EQ(cli.run({"watch", "--port", "1", "--count", "2", "--format", "influx", "--registers",
                     "3,5,0x0B,0x0C,0x14"}),
            0);
  const std::vector<std::string> out = lines(cli.out.str());
  ASSERT_EQ(out.size(), 2u);
  // 14:00:01.020 at UTC+1; a value without a scaled form is its raw integer.
  EXPECT_EQ(out[1],
            "orven_m42,port=COM1,address=1 voltage_V=12,temperature_degC=128.6,"
            "percentage_percent=28.28,r0x000C_V=30.85,r0x0014_sec=125i 1797944401020000000");
}

class WatchFileTest : public WatchTest {
 protected:
  WatchFileTest() {
    std::filesystem::create_directories(folder);
    // A log left by a run that was cut short would be appended to and upset the line counts.
    std::filesystem::remove(file);
  }
  ~WatchFileTest() override { std::filesystem::remove_all(folder); }

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orven-watch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::filesystem::path file = folder / "volts.csv";
};

TEST_F(WatchFileTest, AppendsAndWritesTheHeaderOnlyToANewFile) {
  const std::vector<std::string> args{"watch",       "--port", "1",        "--count",    "2",
                                      "--registers", "3",      "--output", file.string()};
  ASSERT_EQ(cli.run(args), 0) << cli.err.str();
  EXPECT_EQ(cli.out.str(), "");
  ASSERT_EQ(cli.run(args), 0) << cli.err.str();
  const std::vector<std::string> content = lines(readFile(file));
  ASSERT_EQ(content.size(), 5u);
  EXPECT_EQ(content[0], "time,0x0003 [V]");
  EXPECT_THAT(content[4], HasSubstr(",12"));
}

TEST_F(WatchFileTest, JsonLinesAreAppendedWithoutAHeader) {
  const std::vector<std::string> args{"watch",    "--port", "1",        "--count",    "1",
                                      "--format", "jsonl",  "--output", file.string()};
  ASSERT_EQ(cli.run(args), 0) << cli.err.str();
  ASSERT_EQ(cli.run(args), 0) << cli.err.str();
  const std::vector<std::string> content = lines(readFile(file));
  ASSERT_EQ(content.size(), 2u);
  EXPECT_TRUE(nlohmann::json::accept(content[0]));
  EXPECT_TRUE(nlohmann::json::accept(content[1]));
}

TEST_F(WatchFileTest, AFileWithOtherColumnsIsRefusedAndLeftAlone) {
  const std::string theirs = "time,0x0004 [A]\n2026-12-01T00:00:00.000+01:00,1.5\n";
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the command runs. Binary mode keeps the line ends as written on every platform.
  std::ofstream(file, std::ios::binary) << theirs;
  EXPECT_EQ(cli.run({"watch", "--port", "1", "--count", "1", "--registers", "3", "--output",
                     file.string()}),
            2);
  EXPECT_THAT(cli.err.str(), HasSubstr("time,0x0004 [A]"));
  EXPECT_THAT(cli.err.str(), HasSubstr("time,0x0003 [V]"));
  EXPECT_EQ(readFile(file), theirs);
  // The header is checked before the first request, so a refusal leaves the line untouched.
  EXPECT_TRUE(cli.serial.writes().empty());
}

// A log holds one format: JSON lines never go after a CSV header, nor CSV lines after JSON.
TEST_F(WatchFileTest, AFileOfTheOtherFormatIsRefusedAndLeftAlone) {
  // The second case has a JSON object on its second line, but its first line is empty, and it is
  // refused all the same.
  const struct {
    const char* format;
    std::string theirs;
    std::string message;
  } cases[] = {
      {"jsonl", "time,0x0003 [V]\n2026-12-01T00:00:00.000+01:00,1.5\n",
       " is no log of JSON lines; nothing was appended.\n  its first line: time,0x0003 [V]\n"},
      {"jsonl", "\n{\"time\":1}\n", " is no log of JSON lines"},
      {"csv", "{\"time\":\"2026-12-01T00:00:00.000+01:00\"}\n",
       " is a log of JSON lines (--format jsonl), not CSV; nothing was appended\n"},
      {"influx", "{\"time\":1}\n", " is no log of line protocol; nothing was appended"},
      {"jsonl", "orven_m42,port=COM1,address=1 voltage_V=1.00 1\n", " is no log of JSON lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + (" into " + c.theirs));
    // Opening without append empties the file, so each case starts from its own content.
    std::ofstream(file, std::ios::binary) << c.theirs;
    EXPECT_EQ(cli.run({"watch", "--port", "1", "--count", "1", "--registers", "3", "--format",
                       c.format, "--output", file.string()}),
              2);
    EXPECT_THAT(cli.err.str(), HasSubstr(file.string() + c.message));
    EXPECT_EQ(readFile(file), c.theirs);
    EXPECT_TRUE(cli.serial.writes().empty());
  }
}

TEST_F(WatchFileTest, ALineCutShortBeforeIsEndedFirst) {
  std::ofstream(file, std::ios::binary) << "time,0x0003 [V]\n2026-12-01T00:00:00.000+01:00,1";
  ASSERT_EQ(cli.run({"watch", "--port", "1", "--count", "1", "--registers", "3", "--output",
                     file.string()}),
            0);
  // The cut line is kept as it was and given its line end; otherwise the new reading would run on
  // from its last character.
  EXPECT_THAT(lines(readFile(file)),
              ElementsAre("time,0x0003 [V]", "2026-12-01T00:00:00.000+01:00,1",
                          "2026-12-22T14:00:00.020+01:00,12"));
}

TEST_F(WatchFileTest, AFolderThatIsNotThereIsADeviceError) {
  // Watch does not create missing folders. The exit code is 1 here, where a file refused for its
  // content gives 2.
  EXPECT_EQ(cli.run({"watch", "--port", "1", "--count", "1", "--output",
                     (folder / "gone" / "x.csv").string()}),
            1);
  EXPECT_THAT(cli.err.str(), HasSubstr("cannot append to"));
}

// A file of one long line (no CSV of this tool): refused after reading no more than a header's
// length, and the message quotes 200 bytes of it at most.
TEST_F(WatchFileTest, ARefusedFileIsQuotedShort) {
  // 1 << 20 is 1048576 bytes without a single line end, so the whole file is its first line.
  const std::string theirs(1 << 20, 'x');
  std::ofstream(file, std::ios::binary) << theirs;
  // All 42 registers: a header of more than 200 bytes.
  EXPECT_EQ(cli.run({"watch", "--port", "1", "--count", "1", "--output", file.string()}), 2);
  EXPECT_THAT(cli.err.str(), HasSubstr("its header: " + std::string(200, 'x') + "...\n"));
  EXPECT_LT(cli.err.str().size(), 2000U) << "the header asked for is quoted whole";
  EXPECT_EQ(readFile(file), theirs);
}

#ifndef _WIN32
// A character device or a FIFO takes the lines as they come; it is not read, and has no header
// to check.
TEST_F(WatchFileTest, ACharacterDeviceOrAFifoTakesTheLines) {
  EXPECT_EQ(cli.run({"watch", "--port", "1", "--count", "2", "--output", "/dev/null"}), 0)
      << cli.err.str();
  const std::filesystem::path fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened first, because opening a FIFO to write waits for a reader or fails
  // without one. O_NONBLOCK lets this open return at once although nobody writes yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(cli.run({"watch", "--port", "1", "--count", "1", "--registers", "3", "--output",
                     fifo.string()}),
            0)
      << cli.err.str();
  std::string got(256, '\0');
  // read gives -1 on failure, which max turns into 0; cast directly it would become a huge size.
  got.resize(
      static_cast<std::size_t>(std::max<ssize_t>(0, ::read(reader, got.data(), got.size()))));
  ::close(reader);
  EXPECT_THAT(lines(got), ElementsAre("time,0x0003 [V]", HasSubstr(",12")));
}

TEST_F(WatchFileTest, ANewLogIsNotWritableByOthersWhateverTheUmask) {
  // A mask of 0 takes no permission bits away, so the file shows exactly the mode the program
  // asked for. The mask belongs to the whole process and is put back before ASSERT_EQ, which could
  // leave the test early.
  const mode_t old = ::umask(0);
  const int code = cli.run({"watch", "--port", "1", "--count", "1", "--output", file.string()});
  ::umask(old);
  ASSERT_EQ(code, 0) << cli.err.str();
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}
#endif

}  // namespace
}  // namespace orven::test
