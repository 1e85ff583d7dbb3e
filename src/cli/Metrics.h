#pragma once
// The Prometheus text (format 0.0.4) that `serve --metrics` answers GET /metrics with: a gauge
// per sensor and meter in base units (the energy counter a counter), whether each meter
// answers, and the counters of the line and of the gateway. Pure: built from what the daemon
// holds in memory after each reading and each gateway request, never from a read on the line.

#include <optional>
#include <string>
#include <vector>

#include "cli/MqttPublishing.h"
#include "session/Gateway.h"
#include "session/MeterClient.h"

namespace orven::cli {

struct MeterMetrics {
  int address = 0;
  bool up = false;
  std::optional<SensorValues> values;  // of the last valid reading
  long requests = 0;                   // readings the poller asked for
  long replies = 0;                    // valid ones among them
};

struct MetricsSnapshot {
  std::string node;
  std::vector<MeterMetrics> meters;
  session::ExchangeCounts line;                     // every exchange on the line
  const session::GatewayCounts* gateway = nullptr;  // none without --modbus-tcp
  std::size_t connections = 0;
};

std::string prometheusText(const MetricsSnapshot& snapshot);

}  // namespace orven::cli
