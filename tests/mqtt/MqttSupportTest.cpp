// The test broker and probe themselves, against the real Mosquitto: what the bridge's tests
// rely on (retained messages, a restart on the same port, the last will of a killed client)
// must hold here first.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"

namespace orven::mqtt::test {
namespace {

// A broker of the test's own and a probe connected to it.
class MqttSupport : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker.running()) << broker.log();
    ASSERT_TRUE(probe.connect(broker.port())) << broker.log();
  }

  MosquittoBroker broker;
  MqttProbe probe;
};

TEST_F(MqttSupport, ARetainedMessageReachesALaterSubscriberMarkedRetained) {
  ASSERT_TRUE(probe.publish("orven/test/kept", "42", /*retain=*/true));
  ASSERT_TRUE(probe.publish("orven/test/gone", "lost", /*retain=*/false));

  MqttProbe later;
  ASSERT_TRUE(later.connect(broker.port()));
  ASSERT_TRUE(later.subscribe("orven/test/#"));
  const std::optional<MqttMessage> kept = later.waitForTopic("orven/test/kept");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->payload, "42");
  EXPECT_TRUE(kept->retained);

  // A message sent while subscribed comes live; the unretained one from before never comes.
  ASSERT_TRUE(probe.publish("orven/test/live", "now"));
  const std::optional<MqttMessage> live = later.waitForTopic("orven/test/live");
  ASSERT_TRUE(live);
  EXPECT_EQ(live->payload, "now");
  EXPECT_FALSE(live->retained);
  const std::vector<MqttMessage> all = later.messages();
  EXPECT_EQ(all.size(), 2u);
  for (const MqttMessage& m : all) {
    EXPECT_NE(m.topic, "orven/test/gone");
  }
}

TEST_F(MqttSupport, ARestartedBrokerTakesNewConnectionsOnTheSamePort) {
  const int port = broker.port();
  ASSERT_TRUE(probe.publish("orven/test/kept", "42", /*retain=*/true));
  ASSERT_TRUE(broker.stop()) << broker.log();
  EXPECT_TRUE(probe.waitForDisconnect());
  MqttProbe whileDown;
  EXPECT_FALSE(whileDown.connect(port, milliseconds{500}));

  ASSERT_TRUE(broker.start()) << broker.log();
  EXPECT_EQ(broker.port(), port);
  MqttProbe after;
  ASSERT_TRUE(after.connect(port)) << broker.log();
  // Nothing was kept: the retained message is gone with the broker that held it.
  ASSERT_TRUE(after.subscribe("orven/test/#"));
  ASSERT_TRUE(after.publish("orven/test/marker", "m"));
  ASSERT_TRUE(after.waitForTopic("orven/test/marker"));
  EXPECT_EQ(after.messages().size(), 1u);

  // A crash is survived the same way.
  broker.kill();
  ASSERT_TRUE(broker.start()) << broker.log();
  MqttProbe afterCrash;
  EXPECT_TRUE(afterCrash.connect(port)) << broker.log();
}

TEST_F(MqttSupport, AClientKilledWithSigkillLeavesItsLastWill) {
  ASSERT_TRUE(probe.subscribe("orven/test/will"));
  // mosquitto_sub prints this once it has subscribed, so it is surely connected then.
  ASSERT_TRUE(probe.publish("orven/test/ready", "subscribed", /*retain=*/true));
  ChildProcess client({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p",
                       std::to_string(broker.port()), "-i", "orven-victim", "-t",
                       "orven/test/ready", "--will-topic", "orven/test/will", "--will-payload",
                       "offline"});
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForStdout("subscribed", kProbeTimeout)) << client.stderrText();
  EXPECT_TRUE(probe.messages().empty());  // no will while it lives

  ASSERT_TRUE(client.kill());
  const std::optional<int> status = client.waitForExit(kProbeTimeout);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  const std::optional<MqttMessage> will = probe.waitForTopic("orven/test/will");
  ASSERT_TRUE(will) << broker.log();
  EXPECT_EQ(will->payload, "offline");
  EXPECT_FALSE(will->retained);
}

TEST_F(MqttSupport, AProbesOwnWillIsSentWhenTheBrokerLosesIt) {
  // The same for the probe as a stand-in for a publisher, here cut off by a second client
  // taking over its client id.
  MqttProbe publisher({.clientId = "orven-publisher",
                       .willTopic = "orven/test/status",
                       .willPayload = "offline",
                       .willRetain = true});
  ASSERT_TRUE(publisher.connect(broker.port()));
  ASSERT_TRUE(probe.subscribe("orven/test/status"));
  MqttProbe takeover({.clientId = "orven-publisher"});
  ASSERT_TRUE(takeover.connect(broker.port()));
  const std::optional<MqttMessage> will = probe.waitForTopic("orven/test/status");
  ASSERT_TRUE(will) << broker.log();
  EXPECT_EQ(will->payload, "offline");
  // Retained, as a bridge's status is: a client subscribing later still sees it.
  MqttProbe later;
  ASSERT_TRUE(later.connect(broker.port()));
  ASSERT_TRUE(later.subscribe("orven/test/status"));
  const std::optional<MqttMessage> kept = later.waitForTopic("orven/test/status");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->retained);
  EXPECT_EQ(kept->payload, "offline");
}

TEST(MqttBroker, WithAPasswordFileOnlyTheRightLoginIsAccepted) {
  MosquittoBroker broker({.username = "meter", .password = "s3cret"});
  ASSERT_TRUE(broker.running()) << broker.log();

  MqttProbe anonymous;
  EXPECT_FALSE(anonymous.connect(broker.port()));
  MqttProbe wrong({.username = "meter", .password = "guess"});
  EXPECT_FALSE(wrong.connect(broker.port()));
  EXPECT_EQ(wrong.connectResult(), 5);  // not authorised
  MqttProbe right({.username = "meter", .password = "s3cret"});
  EXPECT_TRUE(right.connect(broker.port())) << broker.log();
}

TEST(MqttBroker, BrokersOfParallelTestsGetPortsAndFoldersOfTheirOwn) {
  MosquittoBroker first;
  MosquittoBroker second;
  ASSERT_TRUE(first.running() && second.running()) << first.log() << second.log();
  EXPECT_NE(first.port(), second.port());
  EXPECT_NE(first.folder(), second.folder());
  std::filesystem::path folder;
  {
    MosquittoBroker third;
    folder = third.folder();
    EXPECT_TRUE(std::filesystem::exists(folder / "mosquitto.conf"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));  // removed with its broker
  EXPECT_EQ(first.url(), "mqtt://127.0.0.1:" + std::to_string(first.port()));
}

}  // namespace
}  // namespace orven::mqtt::test
