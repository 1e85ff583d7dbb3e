// The virtual meter program on its pseudo-terminal, driven as the tool drives a meter.
// Expected frames were computed with an independent CRC-16/MODBUS implementation (a few lines
// of Python); 01 83 02 C0 F1 is also the usual textbook example of exception 02.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "meter/RegisterMap.h"

namespace orven::sim::test {
namespace {

const Bytes kReadAll{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x15};
constexpr std::size_t kReadAllReplySize = 89;

int registerOf(const Bytes& readAllReply, int reg) {
  return readAllReply.at(3 + 2 * reg) << 8 | readAllReply.at(4 + 2 * reg);
}

// A meter started with `args` and a line open to it.
struct Meter {
  explicit Meter(std::vector<std::string> args) : process(args) {
    EXPECT_FALSE(process.path().empty()) << process.stderrText();
    EXPECT_TRUE(process.openLine()) << process.path();
  }
  Bytes readAll() {
    Bytes reply = process.exchange(kReadAll, kReadAllReplySize);
    EXPECT_EQ(reply.size(), kReadAllReplySize);
    return reply;
  }
  SimProcess process;
};

void expectGoodReadAll(const Bytes& reply, std::uint8_t address) {
  ASSERT_EQ(reply.size(), kReadAllReplySize);
  EXPECT_EQ(reply[0], address);
  EXPECT_EQ(reply[1], 0x03);
  EXPECT_EQ(reply[2], 0x54);
  EXPECT_TRUE(crcValid(reply));
  EXPECT_EQ(registerOf(reply, 0), address);
}

TEST(SimPty, ReadAllGetsTheFullReply) {
  Meter meter({"--quiet"});
  expectGoodReadAll(meter.readAll(), 1);
  EXPECT_TRUE(meter.process.silentFor());  // nothing after the 89 bytes
}

// Requests answered with a fixed frame, or not at all. After each, a one-register read shows
// that the meter is still in step.
struct FixedCase {
  const char* name;
  Bytes request;
  Bytes reply;  // empty: no reply
};

class SimFixedReply : public testing::TestWithParam<FixedCase> {};

TEST_P(SimFixedReply, AnswersAndStaysInStep) {
  const FixedCase& c = GetParam();
  Meter meter({"--quiet", "--static"});
  ASSERT_TRUE(meter.process.send(c.request));
  if (c.reply.empty()) {
    EXPECT_TRUE(meter.process.silentFor());
  } else {
    EXPECT_EQ(meter.process.receive(c.reply.size()), c.reply);
  }
  const Bytes readAddress{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
  EXPECT_EQ(meter.process.exchange(readAddress, 7),
            (Bytes{0x01, 0x03, 0x02, 0x00, 0x01, 0x79, 0x84}));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SimFixedReply,
    testing::Values(
        FixedCase{"ReadPastTheMap",
                  {0x01, 0x03, 0x00, 0x29, 0x00, 0x02, 0x15, 0xC3},
                  {0x01, 0x83, 0x02, 0xC0, 0xF1}},
        FixedCase{"ReadNothing",
                  {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x45, 0xCA},
                  {0x01, 0x83, 0x02, 0xC0, 0xF1}},
        FixedCase{"ReadFirstAfterTheMap",
                  {0x01, 0x03, 0x00, 0x2A, 0x00, 0x01, 0xA5, 0xC2},
                  {0x01, 0x83, 0x02, 0xC0, 0xF1}},
        FixedCase{"ReadLastTwo",
                  {0x01, 0x03, 0x00, 0x28, 0x00, 0x02, 0x44, 0x03},
                  {0x01, 0x03, 0x04, 0x0C, 0x35, 0x00, 0x00, 0xE9, 0x6D}},
        FixedCase{"WritePastTheMap",
                  {0x01, 0x06, 0x00, 0x2A, 0x00, 0x01, 0x69, 0xC2},
                  {0x01, 0x86, 0x02, 0xC3, 0xA1}},
        FixedCase{"WriteAddressZero",
                  {0x01, 0x06, 0x00, 0x00, 0x00, 0x00, 0x89, 0xCA},
                  {0x01, 0x86, 0x03, 0x02, 0x61}},
        FixedCase{"ReadInputRegisters",
                  {0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x31, 0xCA},
                  {0x01, 0x84, 0x01, 0x82, 0xC0}},
        FixedCase{"FunctionOfUnknownLength",
                  {0x01, 0x2B, 0x0E, 0x01, 0x00, 0x70, 0x77},
                  {0x01, 0xAB, 0x01, 0x9E, 0xF0}},
        FixedCase{"WriteMultiple",
                  {0x01, 0x10, 0x00, 0x0C, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02, 0x23, 0xFB},
                  {0x01, 0x90, 0x01, 0x8D, 0xC0}},
        FixedCase{"BadCrc", {0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x16}, {}},
        FixedCase{"OtherAddress", {0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x26}, {}},
        FixedCase{"BroadcastRead", {0x00, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC5, 0xC4}, {}},
        FixedCase{"GarbageOnly", {0x55, 0x01, 0x03, 0xFF}, {}}),
    [](const testing::TestParamInfo<FixedCase>& p) { return std::string(p.param.name); });

TEST(SimPty, WritesAreEchoedAndStored) {
  Meter meter({"--quiet", "--static"});
  const Bytes write{0x01, 0x06, 0x00, 0x0C, 0x05, 0xDC, 0x4B, 0x00};  // 0x000C := 1500
  EXPECT_EQ(meter.process.exchange(write, 8), write);
  const Bytes readC{0x01, 0x03, 0x00, 0x0C, 0x00, 0x01, 0x44, 0x09};
  EXPECT_EQ(meter.process.exchange(readC, 7), (Bytes{0x01, 0x03, 0x02, 0x05, 0xDC, 0xBA, 0x8D}));

  // A broadcast write is carried out without a reply.
  ASSERT_TRUE(meter.process.send(Bytes{0x00, 0x06, 0x00, 0x0D, 0x04, 0x4C, 0x1A, 0xED}));
  EXPECT_TRUE(meter.process.silentFor());
  const Bytes readD{0x01, 0x03, 0x00, 0x0D, 0x00, 0x01, 0x15, 0xC9};
  EXPECT_EQ(meter.process.exchange(readD, 7), (Bytes{0x01, 0x03, 0x02, 0x04, 0x4C, 0xBB, 0x71}));
}

TEST(SimPty, WritingRegisterZeroMovesTheAddress) {
  Meter meter({"--quiet"});
  const Bytes write{0x01, 0x06, 0x00, 0x00, 0x00, 0x07, 0xC8, 0x08};
  EXPECT_EQ(meter.process.exchange(write, 8), write);  // answered from the old address
  ASSERT_TRUE(meter.process.send(kReadAll));
  EXPECT_TRUE(meter.process.silentFor());
  const Bytes readAll7{0x07, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x73};
  expectGoodReadAll(meter.process.exchange(readAll7, kReadAllReplySize), 7);
}

TEST(SimPty, StartsOnTheGivenAddress) {
  Meter meter({"--quiet", "--address", "2"});
  ASSERT_TRUE(meter.process.send(kReadAll));
  EXPECT_TRUE(meter.process.silentFor());
  expectGoodReadAll(
      meter.process.exchange({0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x26}, kReadAllReplySize),
      2);
}

TEST(SimPty, FindsRequestsAmongGarbageAndSplitWrites) {
  Meter meter({"--quiet"});
  Bytes noisy{0x00, 0xFF, 0x01, 0x03};
  noisy.insert(noisy.end(), kReadAll.begin(), kReadAll.end());
  expectGoodReadAll(meter.process.exchange(noisy, kReadAllReplySize), 1);

  // Two writes back to back, well inside the frame silence.
  ASSERT_TRUE(meter.process.send(Bytes(kReadAll.begin(), kReadAll.begin() + 3)));
  expectGoodReadAll(
      meter.process.exchange(Bytes(kReadAll.begin() + 3, kReadAll.end()), kReadAllReplySize), 1);
}

TEST(SimPty, SurvivesTheToolClosingAndReopeningThePort) {
  Meter meter({"--quiet"});
  expectGoodReadAll(meter.readAll(), 1);
  meter.process.closeLine();
  ASSERT_TRUE(meter.process.openLine());
  expectGoodReadAll(meter.readAll(), 1);
}

TEST(SimPty, TextCommandsAreReportedAndXtxlSwitchesTheTtlMode) {
  Meter meter({"--quiet"});
  const Bytes readTtl{0x01, 0x03, 0x00, 0x1B, 0x00, 0x01, 0xF4, 0x0D};
  EXPECT_EQ(meter.process.exchange(readTtl, 7), (Bytes{0x01, 0x03, 0x02, 0x00, 0x02, 0x39, 0x85}));

  // The command and a request in one write, as a fast client may send them.
  Bytes both{'X', 'T', 'X', 'L'};
  both.insert(both.end(), readTtl.begin(), readTtl.end());
  EXPECT_EQ(meter.process.exchange(both, 7), (Bytes{0x01, 0x03, 0x02, 0x00, 0x00, 0xB8, 0x44}));
  EXPECT_TRUE(meter.process.waitForStderr("command: XTXL"));

  ASSERT_TRUE(meter.process.send("pwd=4711"));
  EXPECT_TRUE(meter.process.waitForStderr("command: pwd=****"));
  EXPECT_TRUE(meter.process.silentFor(std::chrono::milliseconds{50}));
  EXPECT_EQ(meter.process.stderrText().find("4711"), std::string::npos)
      << meter.process.stderrText();
}

TEST(SimPty, RequestLogNamesKindAddressAndRegister) {
  Meter meter({});
  EXPECT_EQ(meter.process.exchange({0x01, 0x06, 0x00, 0x0C, 0x05, 0xDC, 0x4B, 0x00}, 8).size(), 8u);
  EXPECT_TRUE(meter.process.waitForStderr("write addr 1 0x000C = 1500"));
  meter.readAll();
  EXPECT_TRUE(meter.process.waitForStderr("read addr 1 0x0000 count 42"));
}

// Scaling as register 0x0002 announces it: voltage decimals in the low nibble of its high
// byte, current decimals in the low nibble of its low byte.
struct Reading {
  double volts;
  double amps;
  double watts;
  int scaling;
};

Reading readingOf(const Bytes& reply) {
  const int scaling = registerOf(reply, 0x0002);
  const int powerPlaces = meter::kRegisters[0x0006].decimals;
  return {registerOf(reply, 0x0003) / std::pow(10.0, (scaling >> 8) & 0x0F),
          registerOf(reply, 0x0004) / std::pow(10.0, scaling & 0x0F),
          registerOf(reply, 0x0006) / std::pow(10.0, powerPlaces), scaling};
}

TEST(SimPty, StaticValuesRepeatAndFollowTheScaling) {
  Meter meter({"--quiet", "--static"});
  const Bytes first = meter.readAll();
  EXPECT_EQ(meter.readAll(), first);

  const Reading before = readingOf(first);
  EXPECT_EQ(before.scaling & 0xFFEF, 0x0202);  // 2 and 2 decimals; bit 4: current negative
  EXPECT_GT(before.volts, 11.0);
  EXPECT_LT(before.volts, 14.5);
  EXPECT_GT(before.amps, 0.5);
  EXPECT_LT(before.amps, 10.0);
  EXPECT_NEAR(before.watts, before.volts * before.amps, 0.2);

  // Three decimals for the voltage, one for the current: same quantities, other raw values.
  const Bytes write{0x01, 0x06, 0x00, 0x02, 0x03, 0x01, 0xE9, 0x3A};
  EXPECT_EQ(meter.process.exchange(write, 8), write);
  const Reading after = readingOf(meter.readAll());
  EXPECT_EQ(after.scaling & 0xFFEF, 0x0301);
  EXPECT_EQ(after.scaling & 0x10, before.scaling & 0x10);
  EXPECT_NEAR(after.volts, before.volts, 0.005 + 1e-9);
  EXPECT_NEAR(after.amps, before.amps, 0.05 + 1e-9);
}

TEST(SimPty, LiveValuesMove) {
  Meter meter({"--quiet"});
  const Bytes first = meter.readAll();
  // The measurements change every 100 ms; read until they have, for a bounded while.
  const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
  bool moved = false;
  while (!moved && std::chrono::steady_clock::now() < deadline) {
    const Bytes next = meter.readAll();
    ASSERT_EQ(next.size(), kReadAllReplySize);
    moved = registerOf(next, 0x0003) != registerOf(first, 0x0003) ||
            registerOf(next, 0x0004) != registerOf(first, 0x0004);
  }
  EXPECT_TRUE(moved);
}

// Faults on every second reply: the first and third replies are good and equal (static values),
// the second is what the fault makes of the first.
struct FaultCase {
  const char* name;
  const char* option;
  Bytes (*faulty)(const Bytes& good);
};

class SimFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(SimFaults, HitsEveryKthReply) {
  const FaultCase& c = GetParam();
  Meter meter({"--quiet", "--static", c.option, "2"});
  const Bytes good = meter.readAll();
  expectGoodReadAll(good, 1);

  const Bytes expected = c.faulty(good);
  ASSERT_TRUE(meter.process.send(kReadAll));
  if (!expected.empty()) {
    EXPECT_EQ(meter.process.receive(expected.size()), expected);
  }
  EXPECT_TRUE(meter.process.silentFor());

  EXPECT_EQ(meter.readAll(), good);
}

INSTANTIATE_TEST_SUITE_P(
    Options, SimFaults,
    testing::Values(FaultCase{"BadCrc", "--fault-bad-crc",
                              [](const Bytes& good) {
                                Bytes b = good;
                                b[87] ^= 0xFF;
                                return b;
                              }},
                    FaultCase{"NoReply", "--fault-no-reply", [](const Bytes&) { return Bytes{}; }},
                    FaultCase{"StrayByte", "--fault-stray-byte",
                              [](const Bytes& good) {
                                Bytes b{0xFF};
                                b.insert(b.end(), good.begin(), good.end());
                                return b;
                              }},
                    FaultCase{"Exception", "--fault-exception",
                              [](const Bytes&) {
                                return Bytes{0x01, 0x83, 0x04, 0x40, 0xF3};
                              }},
                    FaultCase{
                        "Truncated", "--fault-truncated",
                        [](const Bytes& good) { return Bytes(good.begin(), good.begin() + 44); }}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

TEST(SimPty, LateReplyArrivesAfterTheNextPoll) {
  Meter meter({"--quiet", "--static", "--late", "1500", "2"});
  const Bytes good = meter.readAll();
  ASSERT_TRUE(meter.process.send(kReadAll));
  EXPECT_TRUE(meter.process.silentFor());  // well inside the 1500 ms
  ASSERT_TRUE(meter.process.send(kReadAll));
  Bytes both = good;
  both.insert(both.end(), good.begin(), good.end());
  EXPECT_EQ(meter.process.receive(2 * kReadAllReplySize), both);
}

TEST(SimPty, PacedReplyTakesItsWireTime) {
  Meter meter({"--quiet", "--static", "--baud", "9600", "--pace"});
  const Bytes good = meter.readAll();
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(meter.readAll(), good);
  // 89 bytes of 10 bits at 9600 baud cannot arrive sooner than this.
  EXPECT_GE(std::chrono::steady_clock::now() - sent,
            std::chrono::microseconds{89 * 10 * 1'000'000 / 9600});
}

// --only-own-baud: a request counts only when the line is set to the meter's speed. 14400 has
// no B constant and is set as a number; so are the others, except where the line stays as
// openLine() set it with the classic call (B9600).
struct SpeedCase {
  const char* name;
  int meterBaud;
  long lineBaud;  // 0: as opened
  bool answered;
};

class SimOwnBaud : public testing::TestWithParam<SpeedCase> {};

TEST_P(SimOwnBaud, AnswersOnlyAtItsOwnSpeed) {
  const SpeedCase& c = GetParam();
  Meter meter({"--quiet", "--only-own-baud", "--baud", std::to_string(c.meterBaud)});
  if (c.lineBaud != 0) {
    ASSERT_TRUE(meter.process.setSpeed(c.lineBaud));
  }
  ASSERT_TRUE(meter.process.send(kReadAll));
  if (c.answered) {
    expectGoodReadAll(meter.process.receive(kReadAllReplySize), 1);
  } else {
    EXPECT_TRUE(meter.process.silentFor());
  }
  meter.process.drainStderr();
  EXPECT_EQ(meter.process.stderrText(), "");  // quiet: nothing logged either way
}

INSTANTIATE_TEST_SUITE_P(Speeds, SimOwnBaud,
                         testing::Values(SpeedCase{"OpenedAt9600", 9600, 0, true},
                                         SpeedCase{"OpenedAt9600For19200", 19200, 0, false},
                                         SpeedCase{"At9600", 9600, 9600, true},
                                         SpeedCase{"At14400", 14400, 14400, true},
                                         SpeedCase{"At115200", 115200, 115200, true},
                                         SpeedCase{"LineFaster", 9600, 19200, false},
                                         SpeedCase{"LineSlower", 19200, 9600, false},
                                         SpeedCase{"LineAt9600For14400", 14400, 9600, false},
                                         SpeedCase{"LineAt14400For19200", 19200, 14400, false}),
                         [](const testing::TestParamInfo<SpeedCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(SimPty, OwnBaudIsCheckedForEachRequestAndLogged) {
  Meter meter({"--only-own-baud", "--baud", "19200"});
  // A client trying one speed after another on the same open line, as a scan does.
  for (const long baud : {19200L, 9600L, 19200L, 38400L, 19200L}) {
    SCOPED_TRACE(baud);
    ASSERT_TRUE(meter.process.setSpeed(baud));
    ASSERT_TRUE(meter.process.send(kReadAll));
    if (baud == 19200) {
      expectGoodReadAll(meter.process.receive(kReadAllReplySize), 1);
    } else {
      EXPECT_TRUE(meter.process.silentFor());
    }
  }
  EXPECT_TRUE(meter.process.waitForStderr(
      "ignored, line at 9600 baud (meter at 19200): addr 1 function 3\n"));
  EXPECT_TRUE(meter.process.waitForStderr(
      "ignored, line at 38400 baud (meter at 19200): addr 1 function 3\n"));
}

TEST(SimPty, WritesAndCommandsAtAnotherSpeedChangeNothing) {
  Meter meter({"--quiet", "--static", "--only-own-baud", "--baud", "19200"});
  ASSERT_TRUE(meter.process.setSpeed(19200));
  const Bytes before = meter.readAll();
  ASSERT_NE(registerOf(before, 0x000C), 1500);

  ASSERT_TRUE(meter.process.setSpeed(9600));
  ASSERT_TRUE(meter.process.send(Bytes{0x01, 0x06, 0x00, 0x0C, 0x05, 0xDC, 0x4B, 0x00}));
  EXPECT_TRUE(meter.process.silentFor());  // 0x000C := 1500, not echoed
  ASSERT_TRUE(meter.process.send("XTXL"));
  EXPECT_TRUE(meter.process.silentFor());

  // Neither the write nor the TTL mode switch was carried out.
  ASSERT_TRUE(meter.process.setSpeed(19200));
  EXPECT_EQ(meter.readAll(), before);
  // The commands are reported even with --quiet; this one was never heard.
  meter.process.drainStderr();
  EXPECT_EQ(meter.process.stderrText().find("XTXL"), std::string::npos);
}

TEST(SimPty, LinkPointsAtTheLineAndGoesOnExit) {
  const std::filesystem::path dir =
      testing::TempDir() + "orven-sim-link-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::filesystem::path link = dir / "meter";
  std::filesystem::create_symlink("/nonexistent", link);  // a stale link from an earlier run

  {
    SimProcess process({"--quiet", "--link", link.string()});
    ASSERT_FALSE(process.path().empty()) << process.stderrText();
    EXPECT_EQ(std::filesystem::read_symlink(link), process.path());
    EXPECT_EQ(process.stop(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
  }

  // A file that is not a symlink is left alone, and the meter does not start.
  {
    std::FILE* f = std::fopen(link.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  {
    SimProcess process({"--quiet", "--link", link.string()});
    EXPECT_TRUE(process.path().empty());
    EXPECT_EQ(process.stop(), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(link));
  }
  std::filesystem::remove_all(dir);
}

TEST(SimPty, RejectsBadOptions) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--address", "0"},
                                             {"--fault-bad-crc", "0"},
                                             {"--late", "100"},
                                             {"--bogus"},
                                             {"--baud", "fast"},
                                             {"--address", "1,1"},
                                             {"--address", "1,"},
                                             {"--address", "2,248"},
                                             {"--control", ""}}) {
    SimProcess process(args);
    EXPECT_TRUE(process.path().empty()) << args[0];
    EXPECT_EQ(process.stop(), 2) << args[0];
  }
}

}  // namespace
}  // namespace orven::sim::test
