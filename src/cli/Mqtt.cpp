#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cli/Metrics.h"
#include "cli/MqttPublishing.h"
#include "cli/Subcommands.h"
#include "protocol/Requests.h"
#include "session/Gateway.h"
#include "session/MeterOperations.h"
#include "session/MeterTexts.h"
#include "session/PollSchedule.h"
#include "session/Reopen.h"
#include "text/Conversions.h"

namespace orven::cli {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The system's reason for the file call that just failed.
std::string systemError() {
  return errno != 0 ? std::strerror(errno) : "input/output error";
}

// The daemon that owns one line (`serve`; `mqtt` is `serve --mqtt`): it polls the meters of
// --ids, publishes them to a broker when asked, answers the Modbus TCP gateway's clients and
// keeps the metrics, every request on the line through the gateway's one queue (LineQueue):
// a poll due goes first, the gateway's connections take turns, one frame at a time with the
// line's frame silence between.
//
// The bridge between the meters on one line and one broker. Meters are read in turn, each on
// its own interval, one request at a time with the line's frame silence between frames; a
// meter gone offline is asked with a single request, less and less often (OfflineRetry), so it
// costs the others at most one time-out now and then. The broker is tried again with a
// growing wait while polling goes on, and on every connect it gets the discovery configs, the
// availability of every meter and the latest state of each, not a backlog: a meter's state is
// not handed to the client while its last one is unacknowledged, so a broker that stops
// answering collects no queue of stale states; the latest goes out with the acknowledgement.
class Bridge {
 public:
  Bridge(Platform& platform, const Invocation& inv, session::SerialChannel& channel,
         session::MeterClient& client, const session::PortTarget& target, std::string linkText)
      : m_platform(platform),
        m_invocation(inv),
        m_channel(channel),
        m_client(client),
        m_target(target),
        m_linkText(std::move(linkText)),
        m_mqtt(inv.broker.empty() ? nullptr : platform.mqtt),
        m_interval(inv.interval),
        m_heartbeat(inv.heartbeat),
        m_schedule(inv.ids, m_interval, platform.clock.now()) {
    m_topics = {inv.topicPrefix, inv.nodeId.value_or(nodeIdFrom(platform.hostName)),
                inv.discoveryPrefix};
    for (std::size_t i = 0; i < inv.ids.size(); ++i) {
      m_meters.push_back(
          std::make_unique<Meter>(i, inv.ids[i], PublishGate(inv.deadbands, m_heartbeat)));
    }
  }

  int run();

 private:
  struct Meter {
    Meter(std::size_t scheduled, int address, PublishGate publishGate)
        : index(scheduled), id(address), gate(std::move(publishGate)) {}
    std::size_t index;  // in m_schedule
    int id;
    PublishGate gate;
    std::optional<std::string> state;  // the latest state, published or not
    SensorValues values;
    std::optional<int> inFlight;  // the id of the last state handed over, until acknowledged
    bool held = false;            // a state was due while one was in flight
    MeterMetrics metrics;
  };

  std::ostream& log() { return m_platform.err << kProgramName << ": "; }
  milliseconds now() const { return m_platform.clock.now(); }
  bool interrupted() const { return m_platform.loop.interruptRequested(); }
  bool brokerConnected() const { return m_mqtt != nullptr && m_mqtt->isConnected(); }

  // Starts the gateway and the metrics the command line asks for; false, said, when one cannot
  // listen.
  bool startServers();
  // Runs the gateway's next request on the line (the client keeps the frame silence before
  // it; the broker's and the gateway's events are handled meanwhile).
  void serveGateway();
  // A new text for the metrics' scrapes.
  void publishMetrics();

  // The first line of the password file; none, with `reason` set, when it cannot be read.
  std::optional<std::string> readPassword(std::string& reason);
  void connect();
  void connected();
  void disconnected(const platform::MqttDisconnect& why);
  void delivered(int id);
  void received(const platform::MqttMessage& message);
  void publish(const platform::MqttMessage& message);
  void publishDiscovery(const Meter& meter);
  void publishAvailability(const Meter& meter);
  void publishState(Meter& meter);

  void poll(Meter& meter);
  void presenceChanged(const Meter& meter, session::Presence presence);
  // Opens the line again once a second until it opens or the user stops; false then.
  bool reopenLine();
  // Waits until `deadline`, handling the broker's events and trying it again when due, and the
  // gateway's connections; with `forJob` only until the gateway has a request queued.
  void waitUntil(milliseconds deadline, bool forJob = false);

  Platform& m_platform;
  const Invocation& m_invocation;
  session::SerialChannel& m_channel;
  session::MeterClient& m_client;
  const session::PortTarget& m_target;
  std::string m_linkText;
  platform::MqttClient* m_mqtt;  // none without a broker
  std::unique_ptr<session::Gateway> m_gateway;
  bool m_lineDown = false;
  BridgeTopics m_topics;
  platform::MqttConnection m_connection;
  milliseconds m_interval;
  milliseconds m_heartbeat;
  std::vector<std::unique_ptr<Meter>> m_meters;  // in the order of m_schedule
  session::PollSchedule m_schedule;
  ReconnectBackoff m_backoff;
  std::optional<milliseconds> m_reconnectAt;
  std::optional<milliseconds> m_answerDeadline;  // of the connect under way
  bool m_wasConnected = false;
  long m_published = 0;
};

std::optional<std::string> Bridge::readPassword(std::string& reason) {
  if (m_invocation.passwordFile.empty()) {
    return std::string();
  }
  // UTF-8, as every path the tool is given (a narrow path would be read in the ANSI code page
  // on Windows).
  const std::filesystem::path path(
      std::u8string(m_invocation.passwordFile.begin(), m_invocation.passwordFile.end()));
  std::error_code failure;
  if (std::filesystem::is_directory(path, failure)) {
    reason = "it is a directory";
    return std::nullopt;
  }
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    reason = errno == ENOENT ? "no such file" : systemError();
    return std::nullopt;
  }
  std::string password;
  errno = 0;
  if (!std::getline(file, password) && !file.eof()) {
    reason = systemError();
    return std::nullopt;
  }
  if (!password.empty() && password.back() == '\r') {
    password.pop_back();
  }
  return password;
}

void Bridge::connect() {
  m_reconnectAt.reset();
  m_answerDeadline = now() + kBrokerAnswerTimeout;
  m_mqtt->connect(m_connection);
}

void Bridge::connected() {
  m_answerDeadline.reset();
  m_backoff.reset();
  log() << "connected to the broker at " << m_connection.host << ":" << m_connection.port << '\n';
  m_wasConnected = true;
  publish({m_topics.status(), std::string(kOnline), true});
  for (const auto& meter : m_meters) {
    publishDiscovery(*meter);
    publishAvailability(*meter);
    if (meter->state) {
      publishState(*meter);
    }
  }
  m_mqtt->subscribe(m_topics.homeAssistantStatus());
  m_mqtt->subscribe(m_topics.availabilityFilter());
}

void Bridge::disconnected(const platform::MqttDisconnect& why) {
  m_answerDeadline.reset();
  for (const auto& meter : m_meters) {
    // Dropped with the connection; the next one gets the latest state.
    meter->inFlight.reset();
    meter->held = false;
  }
  const bool refused = why.cause == platform::MqttDisconnect::Cause::CredentialsRefused;
  const milliseconds wait = refused ? m_backoff.longest() : m_backoff.next();
  std::string reason = why.reason;
  if (refused) {
    reason = m_connection.username.empty()
                 ? "the broker refused a client without credentials (use --username and "
                   "--password-file)"
                 : "the broker refused the credentials of user \"" + m_connection.username + "\"";
  } else if (why.cause == platform::MqttDisconnect::Cause::KeepaliveTimeout) {
    reason = "the broker stopped answering (keepalive)";
  }
  log() << (m_wasConnected ? "lost the broker" : "cannot reach the broker") << " at "
        << m_connection.host << ":" << m_connection.port << ": " << reason << "; trying again in "
        << wait.count() / 1000 << " s\n";
  m_wasConnected = false;
  m_reconnectAt = now() + wait;
}

void Bridge::received(const platform::MqttMessage& message) {
  if (message.topic == m_topics.homeAssistantStatus()) {
    if (message.payload == kOnline) {
      for (const auto& meter : m_meters) {
        publishDiscovery(*meter);
      }
    }
    return;
  }
  // A meter this node published before and polls no more: its retained topics are cleared,
  // which takes its sensors out of Home Assistant.
  const std::optional<int> id = m_topics.meterOfAvailability(message.topic);
  if (!id || message.payload.empty() ||
      std::any_of(m_meters.begin(), m_meters.end(), [&](auto& m) { return m->id == *id; })) {
    return;
  }
  log() << "meter " << *id << " is no longer polled: removing it from the broker\n";
  for (const platform::MqttMessage& removal : removalMessages(m_topics, *id)) {
    publish(removal);
  }
}

void Bridge::publish(const platform::MqttMessage& message) {
  m_mqtt->publish(message);
}

void Bridge::publishDiscovery(const Meter& meter) {
  // Values live as long as the longest wait between two states of a steady meter.
  const milliseconds longest = 3 * std::max(m_heartbeat, m_interval);
  const seconds expireAfter((longest.count() + 999) / 1000);
  for (const platform::MqttMessage& config : discoveryMessages(m_topics, meter.id, expireAfter)) {
    publish(config);
  }
}

void Bridge::publishAvailability(const Meter& meter) {
  const session::Presence presence = m_schedule.presence(meter.index);
  if (presence == session::Presence::Unknown) {
    return;
  }
  publish({m_topics.availability(meter.id),
           std::string(presence == session::Presence::Online ? kOnline : kOffline), true});
}

void Bridge::publishState(Meter& meter) {
  if (!brokerConnected() || !meter.state) {
    return;
  }
  if (meter.inFlight) {
    meter.held = true;
    return;
  }
  if (const std::optional<int> id =
          m_mqtt->publish({m_topics.state(meter.id), *meter.state, true})) {
    meter.inFlight = id;
    meter.held = false;
    meter.gate.published(meter.values, now());
    ++m_published;
  }
}

void Bridge::delivered(int id) {
  for (const auto& meter : m_meters) {
    if (meter->inFlight == id) {
      meter->inFlight.reset();
      if (meter->held) {
        publishState(*meter);
      }
      return;
    }
  }
}

void Bridge::presenceChanged(const Meter& meter, session::Presence presence) {
  if (presence == session::Presence::Online) {
    log() << "meter " << meter.id << " on " << m_linkText << " is online\n";
  } else {
    log() << "meter " << meter.id << " on " << m_linkText << " is offline ("
          << session::kMissesToOffline << " readings in a row brought no valid reply)\n";
  }
  if (brokerConnected()) {
    publishAvailability(meter);
  }
}

void Bridge::poll(Meter& meter) {
  const auto address = static_cast<std::uint8_t>(meter.id);
  const session::Reading reading = m_schedule.asksOnce(meter.index)
                                       ? session::readMeter(m_client, address, 0)
                                       : session::readMeter(m_client, address);
  ++meter.metrics.requests;
  if (reading.answer == session::Answer::DeviceFailed) {
    log() << session::deviceReconnectingText(m_linkText) << '\n';
  }
  for (const session::PollSchedule::PresenceChange& change :
       m_schedule.taken(meter.index, reading.answer, now())) {
    presenceChanged(*m_meters[change.meter], change.presence);
  }
  meter.metrics.up = m_schedule.presence(meter.index) == session::Presence::Online;
  if (reading.answer == session::Answer::Replied) {
    ++meter.metrics.replies;
    if (m_gateway) {
      m_gateway->polled(meter.id, reading.reply, now());
    }
    const SensorValues values = sensorValues(reading.rows);
    meter.metrics.values = values;
    meter.state = stateJson(m_platform.wallClock.now(), meter.id, reading.rows).dump();
    meter.values = values;
    if (meter.gate.due(values, sensorSteps(reading.rows), now())) {
      publishState(meter);
    }
  }
  publishMetrics();
  if (reading.answer == session::Answer::DeviceFailed) {
    m_lineDown = true;
    if (reopenLine()) {
      log() << session::deviceBackText(m_linkText) << '\n';
      m_schedule.lineBack(now());
    }
    m_lineDown = false;
  }
}

bool Bridge::reopenLine() {
  const session::ReopenHooks hooks{[this] { return m_channel.open(m_target); },
                                   [this](milliseconds deadline) { waitUntil(deadline); },
                                   [this] { return interrupted(); }};
  return session::reopenLine(hooks, m_platform.clock, session::FirstTry::AfterPeriod);
}

void Bridge::waitUntil(milliseconds deadline, bool forJob) {
  const auto jobQueued = [&] { return forJob && m_gateway && !m_gateway->queue().empty(); };
  while (!interrupted()) {
    std::optional<milliseconds> idleAt;
    if (m_gateway) {
      if (m_lineDown) {
        // No request can reach a meter until the line is back.
        m_gateway->failQueued();
      }
      idleAt = m_gateway->closeIdle(now());
    }
    if (m_answerDeadline && now() >= *m_answerDeadline && !m_mqtt->isConnected()) {
      // A listener that takes the connection and never answers it.
      m_mqtt->disconnect();
      disconnected({platform::MqttDisconnect::Cause::Other,
                    "the broker did not answer within " +
                        text::integerToText(kBrokerAnswerTimeout.count() / 1000) + " s"});
    }
    if (m_reconnectAt && now() >= *m_reconnectAt) {
      connect();
    }
    if (now() >= deadline || jobQueued()) {
      return;
    }
    milliseconds end = m_reconnectAt ? std::min(deadline, *m_reconnectAt) : deadline;
    if (m_answerDeadline) {
      end = std::min(end, *m_answerDeadline);
    }
    if (idleAt) {
      end = std::min(end, *idleAt);
    }
    // A lost broker sets a retry time that may come before the end of this wait; a request for
    // a line that is down is answered at once.
    m_platform.loop.runUntil(
        [&] {
          return (m_reconnectAt && *m_reconnectAt < end) || jobQueued() ||
                 (m_lineDown && m_gateway && !m_gateway->queue().empty());
        },
        end);
  }
}

bool Bridge::startServers() {
  std::string error;
  if (const auto& at = m_invocation.modbusTcp) {
    session::Gateway::Options options;
    options.ids = m_invocation.ids;
    options.maxAge = m_invocation.maxAge;
    m_gateway = std::make_unique<session::Gateway>(*m_platform.tcp, m_platform.clock, options);
    m_gateway->onCounted([this] { publishMetrics(); });
    if (!m_platform.tcp->listen(at->host, at->port, error)) {
      log() << "cannot serve Modbus TCP at " << at->host << ":" << at->port << ": " << error
            << '\n';
      return false;
    }
    log() << "serving Modbus TCP at " << at->host << ":" << m_platform.tcp->port() << '\n';
  }
  if (const auto& at = m_invocation.metrics) {
    publishMetrics();
    if (!m_platform.metrics->listen(at->host, at->port, error)) {
      log() << "cannot serve metrics at " << at->host << ":" << at->port << ": " << error << '\n';
      return false;
    }
    log() << "serving metrics at http://" << at->host << ":" << m_platform.metrics->port()
          << "/metrics\n";
  }
  return true;
}

void Bridge::publishMetrics() {
  if (!m_invocation.metrics) {
    return;
  }
  MetricsSnapshot snapshot;
  snapshot.node = m_topics.node;
  for (const auto& meter : m_meters) {
    MeterMetrics metrics = meter->metrics;
    metrics.address = meter->id;
    snapshot.meters.push_back(metrics);
  }
  snapshot.line = m_client.counts();
  if (m_gateway) {
    snapshot.gateway = &m_gateway->counts();
    snapshot.connections = m_gateway->connections();
  }
  m_platform.metrics->publish(prometheusText(snapshot));
}

void Bridge::serveGateway() {
  const std::optional<session::Gateway::AddressMove> moved =
      m_gateway->runNext(m_client, m_platform.settings);
  if (moved) {
    for (const auto& meter : m_meters) {
      if (meter->id == moved->from) {
        log() << "meter " << moved->from << " on " << m_linkText << " moved to address "
              << moved->to << '\n';
        meter->id = moved->to;
        m_schedule.readdress(meter->index, moved->to);
        if (brokerConnected()) {
          publishDiscovery(*meter);
        }
      }
    }
  }
  publishMetrics();
}

int Bridge::run() {
  if (m_mqtt != nullptr) {
    std::string reason;
    const std::optional<std::string> password = readPassword(reason);
    if (!password) {
      if (!reason.empty()) {
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      }
      log() << "cannot read the password file " << m_invocation.passwordFile << ": " << reason
            << '\n';
      return kUsageError;
    }
    std::string error;
    const BrokerAddress broker = *parseBroker(m_invocation.broker, error);
    m_connection.host = broker.host;
    m_connection.port = broker.port;
    m_connection.clientId = "orven-m42-" + m_topics.node;
    m_connection.username = m_invocation.username;
    m_connection.password = *password;
    m_connection.will = {m_topics.status(), std::string(kOffline), true};

    m_mqtt->onConnected([this] { connected(); });
    m_mqtt->onDisconnected([this](const platform::MqttDisconnect& why) { disconnected(why); });
    m_mqtt->onDelivered([this](int id) { delivered(id); });
    m_mqtt->onMessage([this](const platform::MqttMessage& message) { received(message); });
  }
  if (!startServers()) {
    return kDeviceError;
  }
  m_schedule.lineBack(now());
  if (m_mqtt != nullptr) {
    connect();
  }
  while (!interrupted()) {
    Meter& meter = *m_meters[m_schedule.next()];
    const milliseconds due = m_schedule.due(meter.index);
    const bool pollDue = now() >= due;
    const session::Turn turn = m_gateway ? m_gateway->queue().turn(pollDue)
                                         : (pollDue ? session::Turn::Poll : session::Turn::Idle);
    if (turn == session::Turn::Poll) {
      poll(meter);
    } else if (turn == session::Turn::Job) {
      serveGateway();
    } else {
      waitUntil(due, true);
    }
  }
  if (brokerConnected()) {
    publish({m_topics.status(), std::string(kOffline), true});
    m_mqtt->disconnect();
  }
  if (m_invocation.metrics) {
    m_platform.metrics->stop();
  }
  if (m_mqtt != nullptr) {
    log() << m_published << (m_published == 1 ? " state" : " states") << " published, ";
  } else {
    log();
  }
  m_platform.err << m_client.counts().lost << " replies lost, " << m_client.counts().rejected
                 << " rejected\n";
  return kDone;
}

}  // namespace

int Subcommands::mqtt() {
  Bridge bridge(m_platform, m_invocation, m_channel, m_client, m_target, linkText());
  return bridge.run();
}

}  // namespace orven::cli
