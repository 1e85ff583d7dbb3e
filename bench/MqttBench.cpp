// orven-m42-cli mqtt as a process against a real Mosquitto broker: how long a state takes from
// the meter's reply to the broker's subscriber, beside a message's round trip through the same
// broker, and the bridge's CPU while it publishes two meters every second, beside the wall time.
//   orven-bench-mqtt latency --samples N
//   orven-bench-mqtt cpu --seconds S

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchTable.h"
#include "ChildProcess.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "support/MeterReplies.h"

namespace {

using namespace orven;
using namespace std::chrono_literals;
using bench::printFailure;
using bench::printRow;
using bench::seconds;
using mqtt::test::ChildProcess;
using mqtt::test::Clock;
using mqtt::test::MosquittoBroker;
using mqtt::test::MqttMessage;
using mqtt::test::MqttProbe;

// Sorts its own copy, so the caller's samples keep their order. An even count yields the upper of
// the two middle values, not their mean: 200 samples give the 101st smallest. No samples give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double since(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A message's way through the broker and back: published by one client, received by another.
double roundTrip(MqttProbe& sender, MqttProbe& receiver, int samples) {
  std::vector<double> times;
  for (int i = 0; i < samples; ++i) {
    // The index makes each payload unique, so a ping that arrives late cannot be taken for the
    // answer to a later one.
    const std::string payload = "ping " + std::to_string(i);
    const Clock::time_point sent = Clock::now();
    sender.publish("bench/ping", payload, false, 0);
    const auto got = receiver.waitFor(
        [&](const MqttMessage& m) { return m.topic == "bench/ping" && m.payload == payload; });
    // A ping that did not come back is left out of the median, not counted as a slow one.
    if (got) {
      times.push_back(since(sent, got->arrived));
    }
  }
  return median(times);
}

// Reads from `fd` until `count` bytes came or `timeout` passed.
bool readExactly(int fd, std::uint8_t* bytes, std::size_t count,
                 std::chrono::milliseconds timeout) {
  // One deadline covers the whole count: bytes that trickle in do not extend it.
  const Clock::time_point end = Clock::now() + timeout;
  std::size_t got = 0;
  while (got < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= 0ms) {
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    // A timed-out or interrupted poll only goes round again; the check at the top of the loop
    // decides when to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    // Asks for no more than is still missing, so bytes of a following request stay in the terminal
    // for the next call.
    const ssize_t n = ::read(fd, bytes + got, count - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    }
  }
  return true;
}

// Each turn answers one request with a voltage not used before, then waits for the state that
// carries it. The pings that serve as the yardstick run afterwards, over the probe's second
// subscription.
int latency(int samples) {
  constexpr const char* kRow = "mqtt: reply -> state at the broker, median";
  MosquittoBroker broker;
  MqttProbe sender;
  MqttProbe probe;
  if (!broker.running() || !sender.connect(broker.port()) || !probe.connect(broker.port()) ||
      !probe.subscribe("orven-m42/bench/1/state", 0) || !probe.subscribe("bench/ping", 0)) {
    printFailure(kRow, "no broker");
    return 1;
  }
  // The bench plays the meter: it answers each request itself and notes when its reply left.
  int master = -1;
  int slave = -1;
  char name[128] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    printFailure(kRow, "no pseudo-terminal");
    return 1;
  }
  // Raw mode must be set before the bridge starts: a terminal in its default mode would echo the
  // binary frames, translate line ends and act on control bytes. The slave end stays open here
  // too, so the master has a peer even while the bridge does not hold the device.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  // The node id and meter id given here recur in the state topic the probe subscribed to, so they
  // have to change together.
  ChildProcess bridge({ORVEN_CLI_PATH, "mqtt", "--port", name, "--broker", broker.url(), "--ids",
                       "1", "--node-id", "bench", "--interval", "0.1", "--deadband", "voltage=0"});
  test::Registers registers = test::sampleRegisters();
  std::vector<double> delays;
  // Five turns more than asked for, because the first five delays are thrown away.
  for (int i = 0; i < samples + 5; ++i) {
    std::uint8_t request[8];
    // A read request is 8 bytes long. If none comes in 5 s the loop ends, and the count of delays
    // below reports the shortfall.
    if (!readExactly(master, request, sizeof request, 5s)) {
      break;
    }
    registers[0x0003] = static_cast<std::uint16_t>(1200 + i);  // every state differs
    // The reply carries the address found in the request's first byte.
    const std::vector<std::uint8_t> reply = test::readAllReply(registers, request[0]);
    // Cleared before the reply leaves: clearing afterwards could throw away a state that came back
    // quickly.
    probe.clear();
    if (::write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
      break;
    }
    const Clock::time_point replied = Clock::now();
    // The register counts hundredths of a volt: turn 7 sends 1207 and waits for 12.07.
    const double voltage = (1200 + i) / 100.0;
    const auto state = probe.waitFor([&](const MqttMessage& m) {
      if (m.topic != "orven-m42/bench/1/state") {
        return false;
      }
      // With exceptions off, malformed text parses to a discarded value, which fails the object
      // test below and is passed over.
      const nlohmann::json parsed = nlohmann::json::parse(m.payload, nullptr, false);
      return parsed.is_object() && parsed["voltage"].is_number() &&
             std::abs(parsed["voltage"].get<double>() - voltage) < 1e-6;
    });
    if (state && i >= 5) {  // the first ones wait for the connection
      delays.push_back(since(replied, state->arrived));
    }
  }
  bridge.stop(5s);
  ::close(master);
  ::close(slave);
  // A single missing state fails the run, so the median always rests on the full number of
  // samples.
  if (static_cast<int>(delays.size()) < samples) {
    printFailure(kRow, "states missing (" + std::to_string(delays.size()) + " of " +
                           std::to_string(samples) + ")");
    return 1;
  }
  // Taken once the bridge has stopped, so its traffic does not slow the pings. A state also enters
  // and leaves the broker once, so a ratio near 1 would mean the bridge itself adds almost
  // nothing.
  const double rtt = roundTrip(sender, probe, samples);
  const double delay = median(delays);
  printRow(kRow + std::string(" of ") + std::to_string(samples), seconds(delay),
           "a message's round trip through the same broker, median", seconds(rtt), delay / rtt,
           bench::Target::none());
  // The same delay against a fixed 2 ms: 1.5 ms gives 0.75, within the target of 1.
  printRow(kRow, seconds(delay), "budget", seconds(0.002), delay / 0.002,
           bench::Target::atMost(1, bench::RatioForm::Times));
  return 0;
}

// User and system CPU of process `pid` so far, in seconds.
double processCpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself contain spaces or parentheses, so fields
  // are counted from the last one. In "812 (a b) S 1" the text two characters on starts at "S",
  // field 3.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) {
    return -1;
  }
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0;
  double stime = 0;
  // The index follows the numbering of the stat line, where 14 is user time and 15 system time,
  // both in clock ticks.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) {
      utime = std::stod(field);
    } else if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  // At 100 ticks a second, 6 ticks are 0.06 s, and nothing finer than 0.01 s shows.
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int cpu(int secondsToRun) {
  constexpr const char* kRow = "mqtt: bridge CPU, two meters every 1 s";
  MosquittoBroker broker;
  MqttProbe probe;
  if (!broker.running() || !probe.connect(broker.port()) ||
      !probe.subscribe("orven-m42/bench/+/state", 0)) {
    printFailure(kRow, "no broker");
    return 1;
  }
  ChildProcess sim({ORVEN_SIM_PATH, "--address", "1,2", "--quiet"});
  // The newline shows that the first line, the path of the meter's terminal, is complete before it
  // is cut out below.
  if (!sim.waitForStdout("\n", 5s)) {
    printFailure(kRow, "no virtual meter");
    return 1;
  }
  const std::string tty = sim.stdoutText().substr(0, sim.stdoutText().find('\n'));
  ChildProcess bridge({ORVEN_CLI_PATH, "mqtt", "--port", tty, "--broker", broker.url(), "--ids",
                       "1,2", "--node-id", "bench", "--interval", "1", "--deadband",
                       "voltage=0,current=0,power=0"});
  // Measured from the first state on, once the start-up is behind it.
  if (!probe.waitForTopic("orven-m42/bench/2/state", 10s)) {
    printFailure(kRow, "no state came");
    return 1;
  }
  // Drops the start-up states, so the count in the row covers the measured time only.
  probe.clear();
  const double cpuStart = processCpu(bridge.pid());
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(secondsToRun));
  // Counts the bridge process alone; the broker, the virtual meter and the probe are not in it.
  const double used = processCpu(bridge.pid()) - cpuStart;
  const double wall = since(start, Clock::now());
  const std::size_t states = probe.messages().size();
  bridge.stop(5s);
  // The target is 0.2 % of the wall time: 60 ms of CPU in a 30 s run.
  printRow(std::string(kRow) + " (" + std::to_string(states) + " states in " +
               std::to_string(secondsToRun) + " s)",
           seconds(used) + " CPU", "wall time", seconds(wall), used / wall,
           bench::Target::atMost(0.002, bench::RatioForm::Percent));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A name that is absent, or that stands last with no value after it, gives the fallback.
  const auto valueOf = [&](const std::string& name, int fallback) {
    const auto at = std::find(args.begin(), args.end(), name);
    return at != args.end() && at + 1 != args.end() ? std::stoi(*(at + 1)) : fallback;
  };
  if (!args.empty() && args[0] == "latency") {
    return latency(valueOf("--samples", 200));
  }
  if (!args.empty() && args[0] == "cpu") {
    return cpu(valueOf("--seconds", 30));
  }
  std::fprintf(stderr, "usage: orven-bench-mqtt latency [--samples N] | cpu [--seconds S]\n");
  return 2;
}
