// orven-m42-cli mqtt as a process, against a real Mosquitto broker started by the test and the
// virtual meter playing two meters on one pseudo-terminal: the retained discovery configs, the
// states with the values the meters hold, one meter falling silent while the other keeps its
// pace, a network line (ser2net) that goes and returns, the last will of a killed bridge, a
// broker restart, a frozen broker and refused credentials.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "Ser2netProcess.h"

namespace orven::mqtt::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using sim::test::Ser2netProcess;

// Passed as --node-id. The topic helpers and the expected ids below spell "e2e" out themselves, so
// a change here must be made there too.
constexpr const char* kNode = "e2e";

std::string stateTopic(int id) {
  return "orven-m42/e2e/" + std::to_string(id) + "/state";
}
std::string availabilityTopic(int id) {
  return "orven-m42/e2e/" + std::to_string(id) + "/availability";
}
// For meter 1 and "voltage" this gives homeassistant/sensor/e2e_1/voltage/config: node and meter
// id are joined by an underscore here, but by a slash in the state and availability topics.
std::string configTopic(int id, const std::string& object) {
  return "homeassistant/sensor/e2e_" + std::to_string(id) + "/" + object + "/config";
}

class BridgeTest : public testing::Test {
 protected:
  // The order matters: the simulator's control file lies in the broker's folder, and the probe
  // subscribes before a bridge exists, so it collects the bridge's messages from the first one on.
  // A failed assertion here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(broker.running()) << broker.log();
    folder = broker.folder();
    control = (folder / "control").string();
    sim = std::make_unique<ChildProcess>(std::vector<std::string>{
        ORVEN_SIM_PATH, "--address", "1,2", "--static", "--control", control, "--quiet"});
    // The simulator prints the name of its pseudo-terminal as its first line. Waiting for the
    // newline makes sure the name is complete and that the find() below has an end to cut at.
    ASSERT_TRUE(sim->waitForStdout("\n", 5s)) << sim->stderrText();
    tty = sim->stdoutText().substr(0, sim->stdoutText().find('\n'));
    ASSERT_TRUE(probe.connect(broker.port()));
    ASSERT_TRUE(probe.subscribe("orven-m42/#"));
    ASSERT_TRUE(probe.subscribe("homeassistant/#"));
  }

  // On the meter's terminal, or on `port` when given.
  void startBridge(std::vector<std::string> extra = {}, const std::string& port = {}) {
    std::vector<std::string> args{ORVEN_CLI_PATH, "mqtt",       "--port", port.empty() ? tty : port,
                                  "--broker",     broker.url(), "--ids",  "1,2",
                                  "--node-id",    kNode};
    args.insert(args.end(), extra.begin(), extra.end());
    bridge = std::make_unique<ChildProcess>(args);
    ASSERT_TRUE(bridge->started());
  }

  // One reading of meter `id` as the command-line tool reads it before the bridge holds the line.
  json readDirectly(int id) {
    ChildProcess read(
        {ORVEN_CLI_PATH, "read", "--port", tty, "--id", std::to_string(id), "--format", "json"});
    // A time-out counts as exit code -1 and fails too. EXPECT is used because GoogleTest's ASSERT
    // macros cannot return from a function that has a result; output that is not JSON then makes
    // parse() throw, which also fails the test.
    EXPECT_EQ(read.waitForExit(10s).value_or(-1), 0) << read.stderrText();
    return json::parse(read.stdoutText());
  }

  void tellSim(const std::string& command, const std::string& acknowledged) {
    // The temporary stream is closed at the end of this statement, so the whole command is in the
    // file before the wait begins. Opening it truncates the file, so a new command replaces the
    // last one.
    std::ofstream(control) << command << '\n';
    ASSERT_TRUE(sim->waitForStderr(acknowledged, 5s)) << sim->stderrText();
  }

  // The first message on `topic` that arrived after `after`, waiting for it.
  static std::optional<MqttMessage> nextOn(MqttProbe& from, const std::string& topic,
                                           Clock::time_point after,
                                           milliseconds timeout = kProbeTimeout) {
    // The comparison is strict, so passing one message's arrival time finds the one after it. The
    // search covers messages already collected as well as those still to come.
    return from.waitFor([&](const MqttMessage& m) { return m.topic == topic && m.arrived > after; },
                        timeout);
  }

  // A snapshot of what has arrived up to now; unlike nextOn() it does not wait.
  std::vector<MqttMessage> on(const std::string& topic) const {
    std::vector<MqttMessage> found;
    for (const MqttMessage& m : probe.messages()) {
      if (m.topic == topic) {
        found.push_back(m);
      }
    }
    return found;
  }

  MosquittoBroker broker;
  std::filesystem::path folder;
  std::string control;
  std::unique_ptr<ChildProcess> sim;
  std::string tty;
  MqttProbe probe;
  std::unique_ptr<ChildProcess> bridge;
};

TEST_F(BridgeTest, PublishesRetainedDiscoveryAndTheStatesTheMetersHold) {
  const json direct1 = readDirectly(1);
  const json direct2 = readDirectly(2);
  startBridge();
  ASSERT_TRUE(probe.waitForTopic(stateTopic(1), 10s)) << bridge->stderrText();
  ASSERT_TRUE(probe.waitForTopic(stateTopic(2), 10s)) << bridge->stderrText();

  // A client that comes later finds everything retained.
  MqttProbe later;
  ASSERT_TRUE(later.connect(broker.port()));
  ASSERT_TRUE(later.subscribe("homeassistant/#"));
  ASSERT_TRUE(later.subscribe("orven-m42/#"));
  const auto voltage = later.waitForTopic(configTopic(1, "voltage"));
  const auto energy = later.waitForTopic(configTopic(2, "energy"));
  ASSERT_TRUE(voltage && energy);
  EXPECT_TRUE(voltage->retained);
  const json v = json::parse(voltage->payload);
  EXPECT_EQ(v["unique_id"], "orven_m42_e2e_1_voltage");
  EXPECT_EQ(v["default_entity_id"], "sensor.e2e_1_voltage");
  EXPECT_FALSE(v.contains("object_id"));
  EXPECT_EQ(v["device_class"], "voltage");
  EXPECT_EQ(v["state_class"], "measurement");
  EXPECT_EQ(v["unit_of_measurement"], "V");
  EXPECT_EQ(v["value_template"], "{{ value_json.voltage }}");
  EXPECT_EQ(v["state_topic"], stateTopic(1));
  EXPECT_EQ(v["availability_mode"], "all");
  EXPECT_EQ(v["availability"][0]["topic"], "orven-m42/e2e/status");
  EXPECT_EQ(v["availability"][1]["topic"], availabilityTopic(1));
  EXPECT_EQ(v["expire_after"], 180);
  EXPECT_EQ(v["device"]["identifiers"][0], "orven_m42_e2e_1");
  EXPECT_EQ(v["device"]["manufacturer"], "ORVEN");
  const json e = json::parse(energy->payload);
  EXPECT_EQ(e["device_class"], "energy");
  EXPECT_EQ(e["state_class"], "total_increasing");
  EXPECT_EQ(e["unit_of_measurement"], "Wh");
  EXPECT_EQ(e["device"]["identifiers"][0], "orven_m42_e2e_2");

  // The states hold what each meter holds, register by register.
  for (const auto& [id, direct] : {std::pair{1, direct1}, std::pair{2, direct2}}) {
    const auto state = later.waitForTopic(stateTopic(id));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->retained);
    const json s = json::parse(state->payload);
    EXPECT_EQ(s["address"], id);
    for (const json& reg : direct["registers"]) {
      char key[8];
      std::snprintf(key, sizeof key, "0x%04X", reg["address"].get<int>());
      EXPECT_EQ(s["registers"][key], reg["text"]) << id << " " << key;
    }
    EXPECT_EQ(s["voltage"], direct["registers"][3]["value"]);
    EXPECT_EQ(s["temperature"], direct["registers"][5]["value"]);
    EXPECT_EQ(s["energy"], direct["registers"][8]["value"]);
    const auto available = later.waitForTopic(availabilityTopic(id));
    ASSERT_TRUE(available);
    EXPECT_EQ(available->payload, "online");
  }
  // The two meters' measurements differ, so neither state is the other's.
  EXPECT_NE(direct1["registers"][3]["value"], direct2["registers"][3]["value"]);
  EXPECT_EQ(bridge->stop(5s), 0) << bridge->stderrText();
  const auto status = probe.waitFor([](const MqttMessage& m) {
    return m.topic == "orven-m42/e2e/status" && m.payload == "offline";
  });
  EXPECT_TRUE(status);
}

TEST_F(BridgeTest, ASilentMeterGoesOfflineWhileTheOtherKeepsItsPaceAndComesBack) {
  startBridge({"--interval", "0.5", "--timeout", "200", "--retries", "0", "--heartbeat", "1"});
  // Meter 2 has to be online first, so that the "offline" awaited later is a change caused by the
  // silence.
  ASSERT_TRUE(probe.waitFor(
      [](const MqttMessage& m) { return m.topic == availabilityTopic(2) && m.payload == "online"; },
      10s))
      << bridge->stderrText();
  tellSim("silent 2", "control: addr 2 silent");
  // Taken after the simulator has acknowledged the command, so the limits below do not include the
  // time it took to notice the control file.
  const auto silencedAt = Clock::now();
  // The first lost reading starts up to 0.5 s after the silence, the third 1 s later, and that one
  // is given up after 0.2 s: about 1.7 s in all, well within the 4 s allowed below.
  const auto offline = probe.waitFor(
      [](const MqttMessage& m) {
        return m.topic == availabilityTopic(2) && m.payload == "offline";
      },
      10s);
  ASSERT_TRUE(offline) << bridge->stderrText();
  // Three readings 0.5 s apart, each lost after 0.2 s.
  EXPECT_LT(offline->arrived - silencedAt, 4s);
  // Meter 1 went on: its heartbeat states kept coming about a second apart meanwhile.
  Clock::time_point last = silencedAt;
  // Each round looks for the first state later than the previous one, beginning at the silence.
  // States collected during the wait for "offline" count, so a gap in meter 1's pace at that time
  // would show. 2.5 s leaves room for a slow machine around the 1 s heartbeat.
  for (int i = 0; i < 3; ++i) {
    const auto state = nextOn(probe, stateTopic(1), last);
    ASSERT_TRUE(state) << i;
    EXPECT_LT(state->arrived - last, 2500ms) << i;
    last = state->arrived;
  }
  for (const MqttMessage& m : probe.messages()) {
    EXPECT_FALSE(m.topic == stateTopic(2) && m.arrived > offline->arrived);
  }
  // Exactly one message, its first: the silence of meter 2 never touched the availability of meter
  // 1.
  EXPECT_EQ(on(availabilityTopic(1)).size(), 1u);

  tellSim("answer 2", "control: addr 2 answers");
  EXPECT_TRUE(probe.waitFor(
      [](const MqttMessage& m) { return m.topic == availabilityTopic(2) && m.payload == "online"; },
      5s))
      << bridge->stderrText();
  EXPECT_NE(bridge->stderrText().find("meter 2 on " + tty + " is offline"), std::string::npos);
}

TEST_F(BridgeTest, AnOfflineMeterCostsTheOtherAtMostOneTimeOutNowAndThen) {
  // Four retries: each reading of a silent meter costs 5 s until it is offline; then a single
  // request of 1 s, first 2 s later, then less often.
  startBridge({"--interval", "0.5", "--heartbeat", "1", "--retries", "4"});
  ASSERT_TRUE(probe.waitFor(
      [](const MqttMessage& m) { return m.topic == availabilityTopic(2) && m.payload == "online"; },
      10s))
      << bridge->stderrText();
  tellSim("silent 2", "control: addr 2 silent");
  const auto offline = probe.waitFor(
      [](const MqttMessage& m) {
        return m.topic == availabilityTopic(2) && m.payload == "offline";
      },
      25s);
  ASSERT_TRUE(offline) << bridge->stderrText();
  // Meter 1's heartbeat states: a reading every 0.5 s, at most one time-out of meter 2 between
  // two of them, not five.
  Clock::time_point last = offline->arrived;
  for (int i = 0; i < 6; ++i) {
    const auto state = nextOn(probe, stateTopic(1), last, 5s);
    ASSERT_TRUE(state) << i;
    if (i > 0) {
      EXPECT_LT(state->arrived - last, 4s) << i;
    }
    last = state->arrived;
  }
  tellSim("answer 2", "control: addr 2 answers");
  EXPECT_TRUE(probe.waitFor(
      [](const MqttMessage& m) { return m.topic == availabilityTopic(2) && m.payload == "online"; },
      20s))
      << bridge->stderrText();
}

TEST_F(BridgeTest, ANetworkLineThatGoesAndReturnsIsReopenedWithoutARestart) {
  if (!Ser2netProcess::available()) {
    GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
  }
  Ser2netProcess server(tty, Ser2netProcess::Accepter::Raw);
  ASSERT_TRUE(server.running());
  startBridge({"--interval", "0.3", "--heartbeat", "1"}, server.url());
  ASSERT_TRUE(nextOn(probe, stateTopic(1), Clock::now(), 10s)) << bridge->stderrText();
  server.stop();
  ASSERT_TRUE(bridge->waitForStderr(server.url() + ": the device is gone; reconnecting", 10s))
      << bridge->stderrText();
  ASSERT_TRUE(server.start());
  const auto restarted = Clock::now();
  ASSERT_TRUE(bridge->waitForStderr(server.url() + ": the device is back", 10s))
      << bridge->stderrText();
  // Both meters' states go on over the new connection.
  EXPECT_TRUE(nextOn(probe, stateTopic(1), restarted, 10s)) << bridge->stderrText();
  EXPECT_TRUE(nextOn(probe, stateTopic(2), restarted, 10s)) << bridge->stderrText();
  EXPECT_EQ(bridge->stop(5s), 0) << bridge->stderrText();
}

TEST_F(BridgeTest, AKilledBridgeLeavesItsLastWill) {
  startBridge();
  ASSERT_TRUE(probe.waitFor(
      [](const MqttMessage& m) {
        return m.topic == "orven-m42/e2e/status" && m.payload == "online";
      },
      10s))
      << bridge->stderrText();
  // Drops the "online" just received; otherwise the wait below would return it in place of the
  // will.
  probe.clear();
  // A killed process sends no MQTT DISCONNECT, and that is what makes the broker publish the will.
  ASSERT_TRUE(bridge->kill());
  const auto will = probe.waitForTopic("orven-m42/e2e/status", 10s);
  ASSERT_TRUE(will) << broker.log();
  EXPECT_EQ(will->payload, "offline");
  // Retained: a client that comes later sees the bridge offline too.
  MqttProbe later;
  ASSERT_TRUE(later.connect(broker.port()));
  ASSERT_TRUE(later.subscribe("orven-m42/e2e/status"));
  const auto kept = later.waitForTopic("orven-m42/e2e/status");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->payload, "offline");
}

TEST_F(BridgeTest, ARestartedBrokerGetsDiscoveryAgainAndNoBurstOfStaleStates) {
  // Readings every 0.2 s pile up quickly while the broker is away: some 15 per meter in 3 s. If
  // they were queued, the burst would be easy to tell from a heartbeat of 1 s.
  startBridge({"--interval", "0.2", "--heartbeat", "1"});
  ASSERT_TRUE(probe.waitForTopic(stateTopic(2), 10s)) << bridge->stderrText();
  ASSERT_TRUE(broker.stop()) << broker.log();
  // Polling goes on while the broker is away, through two failed attempts (1 s, then 2 s).
  ASSERT_TRUE(bridge->waitForStderr("trying again in 2 s", 10s)) << bridge->stderrText();
  ASSERT_TRUE(broker.start()) << broker.log();

  // A new probe starts with no messages, so whatever it holds was delivered after the restart.
  MqttProbe after;
  ASSERT_TRUE(after.connect(broker.port()));
  ASSERT_TRUE(after.subscribe("orven-m42/#"));
  ASSERT_TRUE(after.subscribe("homeassistant/#"));
  const auto status = after.waitFor(
      [](const MqttMessage& m) {
        return m.topic == "orven-m42/e2e/status" && m.payload == "online";
      },
      10s);
  ASSERT_TRUE(status) << bridge->stderrText();
  // The restarted broker has lost its retained messages, as MqttSupportTest checks, so configs
  // found now were published again by the bridge.
  ASSERT_TRUE(after.waitForTopic(configTopic(1, "voltage")));
  ASSERT_TRUE(after.waitForTopic(configTopic(2, "percentage")));
  ASSERT_TRUE(after.waitForTopic(availabilityTopic(2)));
  // One state each on reconnect, then the heartbeat's: none of the readings made meanwhile.
  const auto first = after.waitForTopic(stateTopic(1));
  ASSERT_TRUE(first);
  const auto second = nextOn(after, stateTopic(1), first->arrived);
  ASSERT_TRUE(second);
  // The heartbeat is 1 s, with 200 ms of tolerance; queued states would follow each other at once.
  EXPECT_GT(second->arrived - first->arrived, 800ms);
  std::size_t meter2 = 0;
  for (const MqttMessage& m : after.messages()) {
    // The comparison adds 1 or 0. Up to meter 1's second state, meter 2 may have sent its state on
    // reconnect and one heartbeat, hence the limit of 2.
    meter2 += m.topic == stateTopic(2) && m.arrived <= second->arrived;
  }
  EXPECT_LE(meter2, 2u);
  EXPECT_NE(bridge->stderrText().find("lost the broker"), std::string::npos);
}

// A broker frozen by SIGSTOP keeps the bridge's connection open and answers nothing. The
// states the bridge reads meanwhile must not pile up for the moment it goes on: at most the one
// handed over before the freeze showed and the latest reach it.
class FrozenBrokerTest : public BridgeTest {
 protected:
  // Meter `id`'s states that arrived within the burst right after `resumed`.
  std::size_t statesInBurst(int id, Clock::time_point resumed) const {
    std::size_t n = 0;
    for (const MqttMessage& m : probe.messages()) {
      n += m.topic == stateTopic(id) && m.arrived >= resumed && m.arrived < resumed + 900ms;
    }
    return n;
  }
};

TEST_F(FrozenBrokerTest, AShortFreezeGetsTheLatestStateNotABacklog) {
  startBridge({"--interval", "0.2", "--heartbeat", "1"});
  ASSERT_TRUE(probe.waitForTopic(stateTopic(2), 10s)) << bridge->stderrText();
  ASSERT_TRUE(broker.pause());
  // The freeze itself is the case: 8 heartbeats of each meter, short of the keepalive.
  std::this_thread::sleep_for(8s);
  const auto resumed = Clock::now();
  ASSERT_TRUE(broker.resume());
  ASSERT_TRUE(nextOn(probe, stateTopic(1), resumed + 900ms, 5s)) << bridge->stderrText();
  EXPECT_LE(statesInBurst(1, resumed), 2u);
  EXPECT_LE(statesInBurst(2, resumed), 2u);
  EXPECT_EQ(bridge->stderrText().find("lost the broker"), std::string::npos);
}

TEST_F(FrozenBrokerTest, AKeepaliveTimeOutIsSaidAndNoBacklogFollows) {
  startBridge({"--interval", "0.2", "--heartbeat", "1"});
  ASSERT_TRUE(probe.waitForTopic(stateTopic(2), 10s)) << bridge->stderrText();
  ASSERT_TRUE(broker.pause());
  // libmosquitto pings after one keepalive (30 s) without a word from the broker and gives up
  // after another.
  ASSERT_TRUE(bridge->waitForStderr("the broker stopped answering (keepalive); trying again", 75s))
      << bridge->stderrText();
  // The kernel takes the next connect into the listen backlog; nobody answers it.
  ASSERT_TRUE(bridge->waitForStderr("the broker did not answer within 10 s; trying again", 15s))
      << bridge->stderrText();
  EXPECT_EQ(bridge->stderrText().find("Unknown error"), std::string::npos);
  const auto resumed = Clock::now();
  ASSERT_TRUE(broker.resume());
  ASSERT_TRUE(probe.waitFor(
      [&](const MqttMessage& m) {
        return m.topic == "orven-m42/e2e/status" && m.payload == "online" && m.arrived > resumed;
      },
      15s))
      << bridge->stderrText();
  ASSERT_TRUE(nextOn(probe, stateTopic(1), Clock::now() + 900ms, 5s)) << bridge->stderrText();
  EXPECT_LE(statesInBurst(1, resumed), 3u);
  EXPECT_LE(statesInBurst(2, resumed), 3u);
}

TEST(BrokerLoginTest, RefusedCredentialsAreSaidAndTriedAgainOnlyAfterTheLongestWait) {
  MosquittoBroker broker({"meter", "right"});
  ASSERT_TRUE(broker.running()) << broker.log();
  ChildProcess sim({ORVEN_SIM_PATH, "--static", "--quiet"});
  ASSERT_TRUE(sim.waitForStdout("\n", 5s)) << sim.stderrText();
  const std::string tty = sim.stdoutText().substr(0, sim.stdoutText().find('\n'));
  const std::string passwordFile = (broker.folder() / "wrong.password").string();
  std::ofstream(passwordFile) << "wrong\n";
  ChildProcess bridge({ORVEN_CLI_PATH, "mqtt", "--port", tty, "--broker", broker.url(),
                       "--username", "meter", "--password-file", passwordFile});
  EXPECT_TRUE(bridge.waitForStderr(
      "the broker refused the credentials of user \"meter\"; trying again in 30 s\n", 10s))
      << bridge.stderrText();
}

TEST_F(BridgeTest, HomeAssistantComingOnlineGetsTheConfigsAgain) {
  startBridge();
  ASSERT_TRUE(probe.waitForTopic(configTopic(2, "energy"), 10s)) << bridge->stderrText();
  ASSERT_TRUE(probe.waitForTopic(stateTopic(2), 10s));
  // Without this the wait below would be met by the config from the bridge's start.
  probe.clear();
  // This is the message Home Assistant publishes by default when it starts. The probe receives it
  // too, through its own homeassistant/# subscription, but the wait below goes by topic.
  ASSERT_TRUE(probe.publish("homeassistant/status", "online"));
  const auto again = probe.waitForTopic(configTopic(2, "energy"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->retained);  // sent live, not from the broker's store
}

}  // namespace
}  // namespace orven::mqtt::test
