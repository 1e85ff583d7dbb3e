// The virtual meter playing several meters on one pseudo-terminal, as meters share a bus: each
// address answers from its own registers, an address nobody plays stays silent, and one meter
// can be silenced and resumed through the control FIFO while the others go on.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "SimProcess.h"

namespace orven::sim::test {
namespace {

constexpr std::size_t kReadAllReplySize = 89;

Bytes readAllRequest(std::uint8_t address) {
  return withCrc({address, 0x03, 0x00, 0x00, 0x00, 0x2A});
}

Bytes writeRequest(std::uint8_t address, std::uint8_t reg, std::uint16_t value) {
  return withCrc({address, 0x06, 0x00, reg, static_cast<std::uint8_t>(value >> 8),
                  static_cast<std::uint8_t>(value & 0xFF)});
}

int registerOf(const Bytes& readAllReply, int reg) {
  return readAllReply.at(3 + 2 * reg) << 8 | readAllReply.at(4 + 2 * reg);
}

// The measured registers: voltage, current, temperature, power, remaining capacity, energy.
std::vector<int> measurementsOf(const Bytes& reply) {
  std::vector<int> values;
  for (int reg = 0x0003; reg <= 0x0008; ++reg) {
    values.push_back(registerOf(reply, reg));
  }
  return values;
}

// A bus started with `args` and a line open to it.
struct Bus {
  explicit Bus(std::vector<std::string> args) : process(args) {
    EXPECT_FALSE(process.path().empty()) << process.stderrText();
    EXPECT_TRUE(process.openLine()) << process.path();
  }
  // A good read-all reply from `address`, or an empty one.
  Bytes readAll(std::uint8_t address) {
    Bytes reply = process.exchange(readAllRequest(address), kReadAllReplySize);
    if (reply.size() != kReadAllReplySize || reply[0] != address || !crcValid(reply)) {
      ADD_FAILURE() << "no good reply from address " << int{address};
      return {};
    }
    return reply;
  }
  SimProcess process;
};

TEST(SimBus, EachAddressAnswersFromItsOwnRegisters) {
  Bus bus({"--quiet", "--static", "--address", "1,2,5"});
  const Bytes one = bus.readAll(1);
  const Bytes two = bus.readAll(2);
  const Bytes five = bus.readAll(5);
  ASSERT_FALSE(one.empty() || two.empty() || five.empty());
  EXPECT_EQ(registerOf(one, 0), 1);
  EXPECT_EQ(registerOf(two, 0), 2);
  EXPECT_EQ(registerOf(five, 0), 5);
  // Each meter measures a battery of its own.
  EXPECT_NE(measurementsOf(one), measurementsOf(two));
  EXPECT_NE(measurementsOf(two), measurementsOf(five));
  EXPECT_NE(measurementsOf(one), measurementsOf(five));

  // A write reaches only the meter it is addressed to.
  const Bytes write = writeRequest(2, 0x0C, 1500);
  EXPECT_EQ(bus.process.exchange(write, 8), write);
  EXPECT_EQ(registerOf(bus.readAll(2), 0x000C), 1500);
  EXPECT_EQ(bus.readAll(1), one);
  EXPECT_EQ(bus.readAll(5), five);
}

TEST(SimBus, TheFirstAddressPlaysTheMeterASingleAddressPlays) {
  // The measurements follow --seed; a list adds nothing to the first meter's.
  const Bytes single = Bus({"--quiet", "--static", "--address", "7", "--seed", "3"}).readAll(7);
  const Bytes first = Bus({"--quiet", "--static", "--address", "7,8", "--seed", "3"}).readAll(7);
  ASSERT_FALSE(single.empty() || first.empty());
  EXPECT_EQ(first, single);
}

TEST(SimBus, AnAddressNobodyPlaysGetsNoAnswer) {
  Bus bus({"--static", "--address", "1,2"});
  for (const std::uint8_t address : {3, 5, 247}) {
    SCOPED_TRACE(int{address});
    ASSERT_TRUE(bus.process.send(readAllRequest(address)));
    EXPECT_TRUE(bus.process.silentFor());
  }
  EXPECT_TRUE(bus.process.waitForStderr("ignored: addr 3 function 3"));
  // The meters are still in step.
  EXPECT_FALSE(bus.readAll(1).empty());
  EXPECT_FALSE(bus.readAll(2).empty());
}

// A control FIFO in a folder of the test's own.
class SimControl : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = testing::TempDir() + "orven-sim-control-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string fifo() const { return (m_dir / "control").string(); }

  // Each command opens and closes the FIFO, as a shell's "echo line > fifo" does.
  void command(const std::string& line) { ASSERT_TRUE(sendControl(fifo(), line)) << fifo(); }

  std::filesystem::path m_dir;
};

TEST_F(SimControl, OneMeterFallsSilentAndAnswersAgainWhileTheOthersGoOn) {
  {
    Bus bus({"--quiet", "--static", "--address", "1,2,5", "--control", fifo()});
    const Bytes two = bus.readAll(2);
    ASSERT_FALSE(two.empty());

    command("silent 2");
    ASSERT_TRUE(bus.process.waitForStderr("control: addr 2 silent\n"));
    for (int round = 0; round < 2; ++round) {
      EXPECT_FALSE(bus.readAll(1).empty());
      ASSERT_TRUE(bus.process.send(readAllRequest(2)));
      EXPECT_TRUE(bus.process.silentFor());
      EXPECT_FALSE(bus.readAll(5).empty());
    }
    // A silent meter hears no write either.
    ASSERT_TRUE(bus.process.send(writeRequest(2, 0x0C, 1500)));
    EXPECT_TRUE(bus.process.silentFor());

    command("answer 2");
    ASSERT_TRUE(bus.process.waitForStderr("control: addr 2 answers\n"));
    EXPECT_EQ(bus.readAll(2), two);
    EXPECT_FALSE(bus.readAll(1).empty());
    EXPECT_EQ(bus.process.stop(), 0);
  }
  // The FIFO the meter made is gone with it.
  EXPECT_FALSE(std::filesystem::exists(fifo()));
}

TEST_F(SimControl, AMeterToldToFallSilentAfterSomeRequestsAnswersThoseFirst) {
  Bus bus({"--quiet", "--static", "--address", "1,2", "--control", fifo()});
  command("silent 2 after 2");
  ASSERT_TRUE(bus.process.waitForStderr("control: addr 2 silent after 2\n"));
  // Requests to another meter do not count.
  EXPECT_FALSE(bus.readAll(1).empty());
  EXPECT_FALSE(bus.readAll(2).empty());
  ASSERT_TRUE(bus.process.send(writeRequest(2, 0x0C, 1500)));
  EXPECT_EQ(bus.process.receive(8), writeRequest(2, 0x0C, 1500));
  ASSERT_TRUE(bus.process.send(readAllRequest(2)));
  EXPECT_TRUE(bus.process.silentFor());
  EXPECT_FALSE(bus.readAll(1).empty());
  command("answer 2");
  ASSERT_TRUE(bus.process.waitForStderr("control: addr 2 answers\n"));
  EXPECT_FALSE(bus.readAll(2).empty());
}

TEST_F(SimControl, CommandsItCannotCarryOutAreReportedAndChangeNothing) {
  Bus bus({"--quiet", "--static", "--address", "1,2", "--control", fifo()});
  command("silent 9");
  ASSERT_TRUE(bus.process.waitForStderr("control: no meter at addr 9\n"));
  command("mute 1");
  ASSERT_TRUE(bus.process.waitForStderr("control: not a command: \"mute 1\"\n"));
  command("silent 1x");
  ASSERT_TRUE(bus.process.waitForStderr("control: not a command: \"silent 1x\"\n"));
  command("answer 1 after 2");
  ASSERT_TRUE(bus.process.waitForStderr("control: not a command: \"answer 1 after 2\"\n"));
  command("silent 1 after x");
  ASSERT_TRUE(bus.process.waitForStderr("control: not a command: \"silent 1 after x\"\n"));
  EXPECT_FALSE(bus.readAll(1).empty());
  EXPECT_FALSE(bus.readAll(2).empty());
}

TEST_F(SimControl, AnExistingFifoIsUsedAndLeftInPlace) {
  ASSERT_EQ(mkfifo(fifo().c_str(), 0600), 0);
  {
    Bus bus({"--quiet", "--address", "1,2", "--control", fifo()});
    command("silent 1");
    ASSERT_TRUE(bus.process.waitForStderr("control: addr 1 silent\n"));
    ASSERT_TRUE(bus.process.send(readAllRequest(1)));
    EXPECT_TRUE(bus.process.silentFor());
    EXPECT_EQ(bus.process.stop(), 0);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo()));
}

}  // namespace
}  // namespace orven::sim::test
