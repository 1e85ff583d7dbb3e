// orven-m42-cli mqtt on the fake platform, in virtual time, against the in-memory broker: what
// is published where and when — discovery, states by deadband and heartbeat, availability of
// each meter on a shared line, the broker's faults — and its usage errors.

#include <algorithm>
#include <fstream>

#include "CliFixture.h"
#include "cli/MqttPublishing.h"

#ifdef __linux__
#include <sys/stat.h>

#include "platform/posix/PosixTestSupport.h"
#endif

namespace orven::test {
namespace {

using namespace std::chrono_literals;
using fake::FakeMqttClient;
using nlohmann::json;
using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kState1 = "orven-m42/bench/1/state";
constexpr const char* kState2 = "orven-m42/bench/2/state";
constexpr const char* kAvailability1 = "orven-m42/bench/1/availability";
constexpr const char* kAvailability2 = "orven-m42/bench/2/availability";
constexpr const char* kStatus = "orven-m42/bench/status";

class MqttTest : public CliTest {
 protected:
  // Runs the bridge until Ctrl+C at `until`; the exit code.
  int runBridge(milliseconds until, std::vector<std::string> extra = {}) {
    cli.commandLoop.interruptAt(until);
    std::vector<std::string> args{"mqtt",      "--port", "1", "--broker", "mqtt://broker.lan:1884",
                                  "--node-id", "bench"};
    args.insert(args.end(), extra.begin(), extra.end());
    return cli.run(args);
  }

  // The messages published to `topic`, with their times, in order.
  std::vector<FakeMqttClient::Published> on(const std::string& topic) const {
    std::vector<FakeMqttClient::Published> found;
    for (const auto& p : cli.mqtt.published()) {
      if (p.message.topic == topic) {
        found.push_back(p);
      }
    }
    return found;
  }
  std::vector<milliseconds> timesOn(const std::string& topic) const {
    std::vector<milliseconds> times;
    for (const auto& p : on(topic)) {
      times.push_back(p.at);
    }
    return times;
  }
  std::vector<std::string> payloadsOn(const std::string& topic) const {
    std::vector<std::string> payloads;
    for (const auto& p : on(topic)) {
      payloads.push_back(p.message.payload);
    }
    return payloads;
  }
  // The read-all requests sent to `address`, by time.
  std::vector<milliseconds> requestTimes(std::uint8_t address) const {
    std::vector<milliseconds> times;
    const auto& writes = cli.serial.writes();
    const auto& at = cli.serial.writeTimes();
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (writes[i].size() == 8 && writes[i][0] == address && writes[i][1] == 0x03) {
        times.push_back(at[i]);
      }
    }
    return times;
  }
};

TEST_F(MqttTest, DiscoveryConfigsAreRetainedWithEverythingHomeAssistantNeeds) {
  ASSERT_EQ(runBridge(3s, {"--ids", "1,2", "--interval", "2"}), 0) << cli.err.str();
  const auto voltage = cli.mqtt.retained("homeassistant/sensor/bench_1/voltage/config");
  const auto energy = cli.mqtt.retained("homeassistant/sensor/bench_2/energy/config");
  ASSERT_TRUE(voltage && energy);
  const json v = json::parse(*voltage);
  EXPECT_EQ(v["unique_id"], "orven_m42_bench_1_voltage");
  EXPECT_EQ(v["state_topic"], kState1);
  EXPECT_EQ(v["value_template"], "{{ value_json.voltage }}");
  EXPECT_EQ(v["device_class"], "voltage");
  EXPECT_EQ(v["state_class"], "measurement");
  EXPECT_EQ(v["unit_of_measurement"], "V");
  EXPECT_EQ(v["availability_mode"], "all");
  EXPECT_EQ(v["availability"], json::parse(R"([{"topic":"orven-m42/bench/status"},
                                               {"topic":"orven-m42/bench/1/availability"}])"));
  // Three times the longest wait between two states of a steady meter: the heartbeat.
  EXPECT_EQ(v["expire_after"], 180);
  EXPECT_EQ(v["device"]["identifiers"], json::array({"orven_m42_bench_1"}));
  EXPECT_EQ(v["device"]["manufacturer"], "ORVEN");
  EXPECT_THAT(v["device"]["name"].get<std::string>(), HasSubstr("address 1"));
  EXPECT_THAT(v["device"]["model"].get<std::string>(), HasSubstr("M42"));

  const json e = json::parse(*energy);
  EXPECT_EQ(e["unique_id"], "orven_m42_bench_2_energy");
  EXPECT_EQ(e["device_class"], "energy");
  EXPECT_EQ(e["state_class"], "total_increasing");
  EXPECT_EQ(e["unit_of_measurement"], "Wh");
  EXPECT_EQ(e["state_topic"], kState2);
  EXPECT_EQ(e["device"]["identifiers"], json::array({"orven_m42_bench_2"}));

  // Every sensor keeps the entity id users have (object_id, which Home Assistant ignores since
  // 2026.4, is gone) and its unique id.
  for (const int id : {1, 2}) {
    for (const meter::Sensor& sensor : meter::kSensors) {
      const std::string object(sensor.object);
      const std::string node = "bench_" + std::to_string(id);
      SCOPED_TRACE(node + " " + object);
      const auto config =
          cli.mqtt.retained("homeassistant/sensor/" + node + "/" + object + "/config");
      ASSERT_TRUE(config);
      const json c = json::parse(*config);
      EXPECT_EQ(c["default_entity_id"], "sensor." + node + "_" + object);
      EXPECT_EQ(c["unique_id"], "orven_m42_" + node + "_" + object);
      EXPECT_FALSE(c.contains("object_id"));
    }
  }

  // Seven sensors a meter, nothing else under discovery.
  const auto& retained = cli.mqtt.retainedMessages();
  EXPECT_EQ(std::count_if(retained.begin(), retained.end(),
                          [](auto& m) { return m.first.starts_with("homeassistant/"); }),
            14);
  // The bridge's own status: online while it ran, its clean stop leaves it offline.
  EXPECT_EQ(payloadsOn(kStatus), (std::vector<std::string>{"online", "offline"}));
  EXPECT_EQ(cli.mqtt.connects().at(0).first.will.topic, kStatus);
  EXPECT_EQ(cli.mqtt.connects().at(0).first.will.payload, "offline");
  EXPECT_TRUE(cli.mqtt.connects().at(0).first.will.retain);
  EXPECT_EQ(cli.mqtt.connects().at(0).first.host, "broker.lan");
  EXPECT_EQ(cli.mqtt.connects().at(0).first.port, 1884);
}

TEST_F(MqttTest, TheStateHoldsTheDecodedValuesWithUnitsAndEveryRegister) {
  ASSERT_EQ(runBridge(500ms), 0) << cli.err.str();
  const auto state = cli.mqtt.retained(kState1);
  ASSERT_TRUE(state);
  const json s = json::parse(*state);
  const meter::RegisterRows rows =
      meter::decodeReply(*protocol::parseReadAllReply(readAllReply(meter.registers, 1)));
  EXPECT_EQ(s["address"], 1);
  EXPECT_DOUBLE_EQ(s["voltage"].get<double>(), *rows[0x0003].value);
  EXPECT_DOUBLE_EQ(s["current"].get<double>(), *rows[0x0004].value);
  EXPECT_DOUBLE_EQ(s["power"].get<double>(), *rows[0x0006].value);
  EXPECT_DOUBLE_EQ(s["temperature"].get<double>(), *rows[0x0005].value);
  EXPECT_DOUBLE_EQ(s["energy"].get<double>(), *rows[0x0008].value);
  EXPECT_DOUBLE_EQ(s["percentage"].get<double>(), *rows[0x000B].value);
  EXPECT_EQ(s["units"]["temperature"], "\u00b0C");
  EXPECT_EQ(s["units"]["remaining_capacity"], "Ah");
  ASSERT_EQ(s["registers"].size(), 42u);
  EXPECT_EQ(s["registers"]["0x0003"], rows[0x0003].info);
  EXPECT_EQ(s["registers"]["0x0029"], rows[0x0029].info);
  EXPECT_EQ(cli.mqtt.retained(kAvailability1), "online");
}

// When a state goes out: a move beyond the deadband, or the heartbeat.
struct GateCase {
  const char* name;
  std::vector<std::string> options;
  std::uint16_t voltageStep;           // raw change of 0x0003 (0.01 V) before the reading at 10 s
  std::vector<milliseconds> expected;  // the times of the states
};

const GateCase kGates[] = {
    // Nothing moves: the first reading, then one each heartbeat.
    {"Steady", {"--heartbeat", "30"}, 0, {20ms, 30'020ms, 60'020ms}},
    // One step is within the default deadband of one step.
    {"OneStep", {"--heartbeat", "30"}, 1, {20ms, 30'020ms, 60'020ms}},
    {"TwoSteps", {"--heartbeat", "30"}, 2, {20ms, 10'020ms, 40'020ms}},
    {"WithinAGivenDeadband",
     {"--heartbeat", "30", "--deadband", "voltage=0.05"},
     5,
     {20ms, 30'020ms, 60'020ms}},
    {"BeyondAGivenDeadband",
     {"--heartbeat", "30", "--deadband", "voltage=0.05"},
     6,
     {20ms, 10'020ms, 40'020ms}},
    {"DefaultHeartbeat", {}, 0, {20ms, 60'020ms}},
};

void PrintTo(const GateCase& c, std::ostream* os) {
  *os << c.name;
}

class MqttGateTest : public MqttTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(MqttGateTest, StatesGoOutOnAMoveOrTheHeartbeat) {
  const GateCase& c = GetParam();
  cli.loop.schedule(9'500ms, [&] { meter.registers[0x0003] += c.voltageStep; });
  std::vector<std::string> options{"--interval", "1"};
  options.insert(options.end(), c.options.begin(), c.options.end());
  ASSERT_EQ(runBridge(61s, options), 0) << cli.err.str();
  EXPECT_EQ(timesOn(kState1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Gates, MqttGateTest, ::testing::ValuesIn(kGates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MqttTest, ASilentMeterGoesOfflineAfterThreeMissesWhileTheOtherKeepsItsInterval) {
  cli.loop.schedule(2'500ms, [&] { meter.silentAddresses = {2}; });
  cli.loop.schedule(8'500ms, [&] { meter.silentAddresses.clear(); });
  ASSERT_EQ(runBridge(10'500ms, {"--ids", "1,2", "--timeout", "200", "--retries", "0"}), 0)
      << cli.err.str();

  // Meter 1 is read every second; meter 2 silent costs it at most its own time-out.
  const std::vector<milliseconds> ones = requestTimes(1);
  ASSERT_GE(ones.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_GE(ones[i], milliseconds(1000 * i));
    EXPECT_LE(ones[i], milliseconds(1000 * i + 250)) << i;
  }
  EXPECT_EQ(payloadsOn(kAvailability1), (std::vector<std::string>{"online"}));
  // Missed at 3, 4 and 5 s: offline with the third; back with the reply at 9 s.
  EXPECT_EQ(payloadsOn(kAvailability2), (std::vector<std::string>{"online", "offline", "online"}));
  const auto changes = timesOn(kAvailability2);
  EXPECT_GE(changes[1], 5'000ms);
  EXPECT_LT(changes[1], 6'000ms);
  EXPECT_GE(changes[2], 9'000ms);
  EXPECT_LT(changes[2], 10'000ms);
  // No state for a lost reply: meter 2's states stop while it is silent.
  for (milliseconds at : timesOn(kState2)) {
    EXPECT_TRUE(at < 3'000ms || at > 9'000ms) << at.count();
  }
  EXPECT_THAT(cli.err.str(), HasSubstr("meter 2 on COM1 (/dev/ttyUSB0) is offline"));
}

TEST_F(MqttTest, AnOfflineMeterIsAskedOnceNowAndThenSoTheOthersKeepTheirInterval) {
  cli.loop.schedule(2'500ms, [&] { meter.silentAddresses = {2}; });
  cli.loop.schedule(50'000ms, [&] { meter.silentAddresses.clear(); });
  ASSERT_EQ(runBridge(80'000ms, {"--ids", "1,2,5"}), 0) << cli.err.str();

  const std::vector<milliseconds> twos = requestTimes(2);
  const auto offlineAt = timesOn(kAvailability2).at(1);
  // Once offline: one request at a time, 4 intervals after the miss, then 8 s, 16 s...
  std::vector<milliseconds> whileOffline;
  std::copy_if(twos.begin(), twos.end(), std::back_inserter(whileOffline),
               [&](milliseconds t) { return t > offlineAt && t < 50'000ms; });
  ASSERT_EQ(whileOffline.size(), 3u) << offlineAt.count();
  const milliseconds waits[] = {4s, 8s, 16s};
  milliseconds from = offlineAt;
  for (std::size_t i = 0; i < whileOffline.size(); ++i) {
    EXPECT_GE(whileOffline[i] - from, waits[i]) << i;
    EXPECT_LE(whileOffline[i] - from, waits[i] + 1'100ms) << i;
    from = whileOffline[i] + 1'000ms;  // its one time-out
  }
  // Meters 1 and 5 keep their interval within one time-out from then on.
  for (std::uint8_t address : {1, 5}) {
    const std::vector<milliseconds> times = requestTimes(address);
    for (std::size_t i = 1; i < times.size(); ++i) {
      if (times[i - 1] > offlineAt) {
        EXPECT_LE(times[i] - times[i - 1], 2'100ms) << int(address) << " at " << times[i].count();
      }
    }
  }
  // Back at its first reply, and read every second again.
  EXPECT_EQ(payloadsOn(kAvailability2), (std::vector<std::string>{"online", "offline", "online"}));
  const milliseconds backAt = timesOn(kAvailability2).at(2);
  EXPECT_GT(backAt, 50'000ms);
  EXPECT_LT(backAt, 50'000ms + 32s + 1'100ms);  // the wait had grown to 32 s
  const auto readAfter =
      std::count_if(twos.begin(), twos.end(), [&](milliseconds t) { return t > backAt; });
  EXPECT_GE(readAfter, (80'000ms - backAt) / 1s - 1);
}

TEST_F(MqttTest, AnUnreachableBrokerIsTriedWithGrowingWaitsAndGetsOnlyTheLatestState) {
  cli.mqtt.stopAt(0ms);
  cli.mqtt.startAt(70s);
  ASSERT_EQ(runBridge(100s, {"--ids", "1,2"}), 0) << cli.err.str();

  // 1 s doubling to 30 s between attempts, counted from each refusal; an attempt that falls due
  // during an exchange with a meter waits for its end.
  const std::vector<milliseconds> waits{1s, 2s, 4s, 8s, 16s, 30s, 30s};
  const auto& connects = cli.mqtt.connects();
  ASSERT_EQ(connects.size(), waits.size() + 1);
  for (std::size_t i = 0; i < waits.size(); ++i) {
    const milliseconds gap =
        connects[i + 1].second - connects[i].second - FakeMqttClient::kConnectTime;
    EXPECT_GE(gap, waits[i]) << i;
    EXPECT_LE(gap, waits[i] + 50ms) << i;
  }
  // Polling went on meanwhile.
  EXPECT_GE(requestTimes(1).size(), 100u);
  // Once connected: the configs, availability and the latest state of each meter, one each.
  EXPECT_EQ(on(kState1).size(), 1u);
  EXPECT_EQ(on(kState2).size(), 1u);
  EXPECT_EQ(payloadsOn(kAvailability1), (std::vector<std::string>{"online"}));
  EXPECT_THAT(cli.err.str(), HasSubstr("cannot reach the broker at broker.lan:1884"));
  EXPECT_THAT(cli.err.str(), HasSubstr("connected to the broker"));
}

TEST_F(MqttTest, ABrokerRestartGetsDiscoveryAndAvailabilityAgain) {
  cli.mqtt.stopAt(5'500ms);
  cli.mqtt.startAt(7'000ms);
  ASSERT_EQ(runBridge(12s, {"--heartbeat", "3600"}), 0) << cli.err.str();
  const auto configs = timesOn("homeassistant/sensor/bench_1/voltage/config");
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_GE(configs[1], 7'000ms);
  // The broker sent the will when the connection broke, the bridge set itself online again.
  EXPECT_EQ(payloadsOn(kStatus),
            (std::vector<std::string>{"online", "offline", "online", "offline"}));
  EXPECT_EQ(payloadsOn(kAvailability1), (std::vector<std::string>{"online", "online"}));
  // The state is re-sent once on reconnect; none piled up while the broker was away.
  const auto states = timesOn(kState1);
  EXPECT_EQ(
      std::count_if(states.begin(), states.end(), [](milliseconds at) { return at > 5'500ms; }), 1);
}

// The broker's faults, each with what the log says and when the broker is tried again.
class MqttBrokerFaultTest : public MqttTest {
 protected:
  // The connects asked for, by time.
  std::vector<milliseconds> connectTimes() const {
    std::vector<milliseconds> times;
    for (const auto& [connection, at] : cli.mqtt.connects()) {
      times.push_back(at);
    }
    return times;
  }
  // Meter 1's voltage moves every second, so that each reading is worth a state.
  void moveEverySecond(milliseconds until) {
    for (milliseconds at = 500ms; at < until; at += 1s) {
      cli.loop.schedule(
          at, [this, at] { meter.registers[3] = static_cast<std::uint16_t>(1000 + at / 1s); });
    }
  }
};

TEST_F(MqttBrokerFaultTest, RefusedCredentialsAreSaidAndTriedAgainAfterTheLongestWait) {
  const std::string path = ::testing::TempDir() + "orven-mqtt-refused.password";
  std::ofstream(path) << "wrong\n";
  cli.mqtt.refuseCredentialsAt(0ms);
  ASSERT_EQ(runBridge(100s, {"--username", "meter", "--password-file", path}), 0);
  std::remove(path.c_str());
  // The longest wait from the first refusal on (an attempt due during a reading waits for it).
  const std::vector<milliseconds> connects = connectTimes();
  ASSERT_EQ(connects.size(), 4u);
  for (std::size_t i = 1; i < connects.size(); ++i) {
    EXPECT_GE(connects[i] - connects[i - 1], 30s + FakeMqttClient::kConnectTime) << i;
    EXPECT_LE(connects[i] - connects[i - 1], 30'050ms) << i;
  }
  EXPECT_THAT(cli.err.str(),
              HasSubstr("cannot reach the broker at broker.lan:1884: the broker refused the "
                        "credentials of user \"meter\"; trying again in 30 s\n"));
}

TEST_F(MqttBrokerFaultTest, ABrokerThatNeverAnswersIsGivenUpAfterTheTimeOut) {
  cli.mqtt.freeze(0ms, 1000s);
  ASSERT_EQ(runBridge(30s), 0);
  // Given up 10 s after each connect, tried again after 1 s, then 2 s.
  EXPECT_EQ(connectTimes(), (std::vector<milliseconds>{0ms, 11s, 23s}));
  EXPECT_THAT(cli.err.str(), HasSubstr("cannot reach the broker at broker.lan:1884: the broker "
                                       "did not answer within 10 s; trying again in 1 s\n"));
  // Polling went on meanwhile.
  EXPECT_GE(requestTimes(1).size(), 29u);
}

TEST_F(MqttBrokerFaultTest, AFrozenBrokerGetsNoBacklogOfStates) {
  moveEverySecond(60s);
  cli.mqtt.freeze(10'100ms, 40'100ms);
  ASSERT_EQ(runBridge(60s), 0) << cli.err.str();
  // Frozen for 30 s, short of the keepalive: the connection stays. The broker takes, at the
  // thaw, the state handed over before the freeze was noticed and then the latest one.
  const auto states = on(kState1);
  const auto atThaw = std::count_if(states.begin(), states.end(), [](const auto& p) {
    return p.at >= 40'100ms && p.at < 41'000ms;
  });
  EXPECT_EQ(atThaw, 2);
  const auto last =
      std::find_if(states.begin(), states.end(), [](const auto& p) { return p.at >= 40'100ms; }) +
      1;
  ASSERT_LT(last - states.begin(), static_cast<std::ptrdiff_t>(states.size()));
  // The reading at 40 s, of the value set at 39.5 s.
  EXPECT_DOUBLE_EQ(json::parse(last->message.payload)["voltage"].get<double>(), 10.39);
  EXPECT_EQ(cli.mqtt.unacknowledged(), 0u);
}

TEST_F(MqttBrokerFaultTest, AKeepaliveTimeOutIsSaidAndOnlyTheLatestStateFollows) {
  moveEverySecond(100s);
  cli.mqtt.freeze(10'100ms, 70s);
  ASSERT_EQ(runBridge(80s), 0) << cli.err.str();
  // 1.5 keepalives of 30 s after the freeze.
  EXPECT_THAT(cli.err.str(), HasSubstr("lost the broker at broker.lan:1884: the broker stopped "
                                       "answering (keepalive); trying again in 1 s\n"));
  const auto states = timesOn(kState1);
  // None of the states the bridge read while the broker was frozen reach it.
  EXPECT_EQ(std::count_if(states.begin(), states.end(),
                          [](milliseconds at) { return at > 10'100ms && at < 70s; }),
            0);
}

TEST_F(MqttTest, HomeAssistantComingOnlineGetsTheConfigsAgain) {
  cli.mqtt.publishFromElsewhere({"homeassistant/status", "online", false}, 4s);
  cli.mqtt.publishFromElsewhere({"homeassistant/status", "offline", false}, 5s);
  ASSERT_EQ(runBridge(6s), 0) << cli.err.str();
  const auto configs = timesOn("homeassistant/sensor/bench_1/energy/config");
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[1], 4s);
}

TEST_F(MqttTest, AMeterNoLongerPolledIsRemovedFromTheBroker) {
  // Left by an earlier run that polled 1 and 7; another bridge's meter 7 stays.
  cli.mqtt.publishFromElsewhere({"orven-m42/bench/7/availability", "online", true}, 0ms);
  cli.mqtt.publishFromElsewhere({"orven-m42/bench/7/state", "{}", true}, 0ms);
  cli.mqtt.publishFromElsewhere({"homeassistant/sensor/bench_7/voltage/config", "{}", true}, 0ms);
  cli.mqtt.publishFromElsewhere({"orven-m42/other/7/availability", "online", true}, 0ms);
  ASSERT_EQ(runBridge(2s), 0) << cli.err.str();
  EXPECT_FALSE(cli.mqtt.retained("orven-m42/bench/7/availability"));
  EXPECT_FALSE(cli.mqtt.retained("orven-m42/bench/7/state"));
  EXPECT_FALSE(cli.mqtt.retained("homeassistant/sensor/bench_7/voltage/config"));
  EXPECT_TRUE(cli.mqtt.retained("orven-m42/other/7/availability"));
  EXPECT_TRUE(cli.mqtt.retained("homeassistant/sensor/bench_1/voltage/config"));
  EXPECT_THAT(cli.err.str(), HasSubstr("meter 7 is no longer polled"));
}

TEST_F(MqttTest, AVanishedAdapterTakesEveryMeterOfflineUntilItIsBack) {
  cli.loop.schedule(2'500ms, [&] {
    cli.serial.vanish();
    cli.serial.refuseOpen(true);
  });
  cli.loop.schedule(6'200ms, [&] { cli.serial.refuseOpen(false); });
  ASSERT_EQ(runBridge(9s, {"--ids", "1,2"}), 0) << cli.err.str();
  EXPECT_EQ(payloadsOn(kAvailability1), (std::vector<std::string>{"online", "offline", "online"}));
  EXPECT_EQ(payloadsOn(kAvailability2), (std::vector<std::string>{"online", "offline", "online"}));
  EXPECT_THAT(cli.err.str(), HasSubstr("the device is gone; reconnecting when it returns"));
  EXPECT_THAT(cli.err.str(), HasSubstr("the device is back"));
}

TEST_F(MqttTest, ThePasswordComesFromItsFileAndIsNeverPrinted) {
  const std::string path = ::testing::TempDir() + "orven-mqtt-password";
  std::ofstream(path) << "s3cret-word\nsecond line\n";
  ASSERT_EQ(runBridge(1s, {"--username", "meter", "--password-file", path}), 0);
  EXPECT_EQ(cli.mqtt.connects().at(0).first.username, "meter");
  EXPECT_EQ(cli.mqtt.connects().at(0).first.password, "s3cret-word");
  EXPECT_THAT(cli.err.str(), Not(HasSubstr("s3cret")));
  std::remove(path.c_str());
}

TEST_F(MqttTest, APasswordFileThatCannotBeReadSaysWhy) {
  const std::string missing = ::testing::TempDir() + "orven-mqtt-no-password";
  std::remove(missing.c_str());
  EXPECT_EQ(runBridge(2s, {"--username", "u", "--password-file", missing}), 2);
  EXPECT_THAT(cli.err.str(),
              HasSubstr("cannot read the password file " + missing + ": no such file"));

  const std::string folder = ::testing::TempDir();
  EXPECT_EQ(runBridge(2s, {"--username", "u", "--password-file", folder}), 2);
  EXPECT_THAT(cli.err.str(),
              HasSubstr("cannot read the password file " + folder + ": it is a directory"));

#ifdef __linux__
  const std::string locked = ::testing::TempDir() + "orven-mqtt-locked-password";
  std::ofstream(locked) << "s3cret\n";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  {
    // As root too: this thread gives up the capabilities that override file permissions.
    const platform::posix::test::WithoutFileOverride asAUser;
    EXPECT_EQ(runBridge(2s, {"--username", "u", "--password-file", locked}), 2);
  }
  std::remove(locked.c_str());
  EXPECT_THAT(cli.err.str(),
              HasSubstr("cannot read the password file " + locked + ": permission denied"));
#endif
  EXPECT_TRUE(cli.mqtt.connects().empty());
}

TEST_F(MqttTest, UsageErrors) {
  const std::vector<std::vector<std::string>> bad{
      {"mqtt", "--port", "1"},  // no broker
      {"mqtt", "--port", "1", "--broker", "tcp://x"},
      {"mqtt", "--port", "1", "--broker", "mqtt://x:0"},
      {"mqtt", "--port", "1", "--broker", "mqtt://x", "--ids", "0"},
      {"mqtt", "--port", "1", "--broker", "mqtt://x", "--deadband", "volts=1"},
      {"mqtt", "--port", "1", "--broker", "mqtt://x", "--deadband", "voltage=-1"},
      {"mqtt", "--port", "1", "--broker", "mqtt://x", "--node-id", "a/b"},
      {"mqtt", "--port", "1", "--broker", "mqtt://x", "--id", "3"},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(cli.run(args), 2) << args.back();
  }
  EXPECT_TRUE(cli.mqtt.connects().empty());
}

// The broker addresses and node names the command line takes.
TEST(MqttNames, BrokerAddressesAndNodeIds) {
  std::string error;
  const auto v6 = cli::parseBroker("mqtt://[::1]:1990", error);
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, 1990);
  const auto plain = cli::parseBroker("mqtt://homeassistant.local/", error);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->host, "homeassistant.local");
  EXPECT_EQ(plain->port, 1883);
  for (const char* badUrl :
       {"mqtt://", "mqtt://:1883", "mqtt://a:b", "mqtt://u@h", "mqtts://h", "mqtt://h:65536"}) {
    EXPECT_FALSE(cli::parseBroker(badUrl, error)) << badUrl;
  }
  EXPECT_EQ(cli::nodeIdFrom("pi-4.local"), "pi-4_local");
  EXPECT_EQ(cli::nodeIdFrom(""), "orven_m42");
}

}  // namespace
}  // namespace orven::test
