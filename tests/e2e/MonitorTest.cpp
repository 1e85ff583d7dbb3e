// orven-m42-cli monitor as a process on a pseudo-terminal: another master's requests and the
// meter's replies written into it with the gaps of a real line, each frame printed once with
// its meaning, and nothing ever written to the line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "CliProcess.h"
#include "protocol/Requests.h"
#include "support/MeterReplies.h"
#include "support/PseudoTerminal.h"

namespace orven::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// Runs the monitor command as a process of its own on one end of a pseudo-terminal, while the test
// plays both the other master and the meter from the far end. A test starts the tool, waits for
// "listening on", writes frames, waits for the expected number of output lines, then interrupts
// the tool and checks its exit code and text. The fixture owns the terminal and the config folder.
// A last read of the terminal checks that the tool stayed silent.
Bytes bytesOf(const protocol::Request& request) {
  return Bytes(request.begin(), request.end());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline yields no empty last entry, so "a\nb\n" gives 2 lines and the counts in the
  // tests equal the lines printed.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() { std::filesystem::create_directories(config); }
  ~MonitorTest() override { std::filesystem::remove_all(folder); }

  // Another master and the meter on the line, a frame at a time with a gap after each.
  void play() {
    // 0x83 is function 0x03 with its top bit set, the Modbus mark of an exception, and 0x02 is the
    // exception code. The CRC brings the frame to 5 bytes.
    Bytes exception{0x01, 0x83, 0x02};
    appendCrc(exception);
    const Bytes secret{'p', 'w', 'd', '=', '4', '2', '4', '2'};
    // The pauses separate the frames and give each reply a measurable latency. The write request
    // and its echo are the same bytes, so their order is what tells request from reply.
    const std::vector<std::pair<Bytes, std::chrono::milliseconds>> frames{
        {bytesOf(protocol::readAllRequest(1)), 20ms},
        {readAllReply(sampleRegisters()), 60ms},
        {bytesOf(protocol::writeSingleRequest(1, 0x1A, 3)), 20ms},
        {bytesOf(protocol::writeSingleRequest(1, 0x1A, 3)), 60ms},  // the echo
        {bytesOf(protocol::readAllRequest(2)), 150ms},              // nobody answers
        {bytesOf(protocol::readAllRequest(1)), 20ms},
        {exception, 60ms},
        {secret, 60ms},
    };
    for (const auto& [bytes, gap] : frames) {
      // A failed assertion leaves play() but not the calling test, which goes on to wait for its
      // lines.
      ASSERT_TRUE(pty.send(bytes));
      std::this_thread::sleep_for(gap);
    }
  }

  // The process id and test name keep runs side by side apart. Declared before config, which is
  // built from it.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orven-monitor-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::filesystem::path config = folder / "config";
  PseudoTerminal pty;
};

TEST_F(MonitorTest, EachFrameHeardIsPrintedOnceWithItsMeaningAndNothingIsSent) {
  ASSERT_TRUE(pty.isValid());
  CliProcess tool({"monitor", "--port", pty.slavePath(), "--baud", "9600"}, config.string());
  // Frames go out after the tool reports that it listens, so none is written before the port is
  // open.
  ASSERT_TRUE(tool.waitForStderr("listening on")) << tool.err();
  play();
  ASSERT_TRUE(tool.waitForLines(8)) << tool.out() << tool.err();
  // Nothing more comes: each frame once.
  EXPECT_FALSE(tool.waitForLines(9, 300ms)) << tool.out();
  tool.interrupt();
  EXPECT_EQ(tool.wait(), 0) << tool.err();

  const std::vector<std::string> lines = linesOf(tool.out());
  ASSERT_EQ(lines.size(), 8u) << tool.out();
  EXPECT_THAT(lines[0], HasSubstr("01 03 00 00 00 2A C4 15  read request: address 1, start "
                                  "0x0000, count 42"));
  EXPECT_THAT(lines[1], HasSubstr("reply OK: address 1, 42 registers  latency "));
  EXPECT_THAT(lines[2], HasSubstr("write request: address 1, register 0x001A"));
  EXPECT_THAT(lines[3], HasSubstr("reply OK: address 1, register 0x001A = 3  latency "));
  EXPECT_THAT(lines[4], HasSubstr("read request: address 2"));
  EXPECT_THAT(lines[5], HasSubstr("read request: address 1"));
  EXPECT_THAT(lines[6], HasSubstr("! exception 2 (illegal data address)  latency "));
  EXPECT_THAT(lines[7], HasSubstr("70 77 64 3D ****  text command: pwd=****"));
  EXPECT_THAT(tool.out(), ::testing::Not(HasSubstr("34 32 34 32")));  // "4242"

  // The line never heard a byte from the tool.
  EXPECT_TRUE(pty.receive(1, 100ms).empty());
}

TEST_F(MonitorTest, JsonLinesTellRequestsFromReplies) {
  ASSERT_TRUE(pty.isValid());
  CliProcess tool({"monitor", "--port", pty.slavePath(), "--format", "jsonl"}, config.string());
  ASSERT_TRUE(tool.waitForStderr("listening on")) << tool.err();
  ASSERT_TRUE(pty.send(bytesOf(protocol::readAllRequest(1))));
  std::this_thread::sleep_for(20ms);
  Bytes damaged = readAllReply(sampleRegisters());
  // Inverting the last CRC byte guarantees a mismatch while length and contents stay those of a
  // real reply.
  damaged.back() ^= 0xFF;
  ASSERT_TRUE(pty.send(damaged));
  ASSERT_TRUE(tool.waitForLines(2)) << tool.out() << tool.err();
  tool.interrupt();
  EXPECT_EQ(tool.wait(), 0) << tool.err();

  const std::vector<std::string> lines = linesOf(tool.out());
  ASSERT_EQ(lines.size(), 2u) << tool.out();
  const nlohmann::json request = nlohmann::json::parse(lines[0]);
  const nlohmann::json reply = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(request["kind"], "request");
  EXPECT_EQ(request["bytes"], "01 03 00 00 00 2A C4 15");
  EXPECT_EQ(request["bad"], false);
  EXPECT_FALSE(request.contains("latency_ms"));
  EXPECT_EQ(reply["kind"], "reply");
  EXPECT_EQ(reply["meaning"], "bad CRC");
  EXPECT_EQ(reply["bad"], true);
  // The reply is sent at least 20 ms after the request; 15 leaves 5 ms for the tool noticing the
  // request late.
  EXPECT_GE(reply["latency_ms"].get<double>(), 15.0);
  EXPECT_TRUE(pty.receive(1, 100ms).empty());
}

}  // namespace
}  // namespace orven::test
