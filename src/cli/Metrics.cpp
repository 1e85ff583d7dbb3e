/*
 * Turns one MetricsSnapshot into a complete text by appending to a single string, family by
 * family. A table drives the sensor families, and the meter, line and gateway counters follow in
 * fixed order. For each family the header goes out first, then its samples, with label strings
 * built beforehand and passed in. No state is kept between calls, so counters grow only because
 * the caller's snapshot carries running totals.
 */
#include "cli/Metrics.h"

#include <charconv>

namespace orven::cli {

namespace {

// One row of the sensor table: which reading to take, how to announce it and how to scale it. The
// quantity also serves as the index into a meter's values, so a row works at any position in the
// table.
struct Family {
  meter::Quantity quantity;
  const char* name;
  const char* type;
  const char* help;
  double factor;   // from the register's unit to the base unit
  double divisor;  // the same for a ratio: a division keeps 83.77 % at 0.8377
};

// Base units: the meter's ampere-hours become coulombs, watt-hours joules, percent a ratio.
constexpr Family kFamilies[] = {
    {meter::Quantity::Voltage, "orven_m42_voltage_volts", "gauge", "Voltage.", 1, 1},
    {meter::Quantity::Current, "orven_m42_current_amperes", "gauge", "Current.", 1, 1},
    {meter::Quantity::Power, "orven_m42_power_watts", "gauge", "Power.", 1, 1},
    {meter::Quantity::Temperature, "orven_m42_temperature_celsius", "gauge", "Temperature.", 1, 1},
    {meter::Quantity::RemainingCapacity, "orven_m42_remaining_capacity_coulombs", "gauge",
     "Remaining capacity.", 3600, 1},
    {meter::Quantity::Energy, "orven_m42_energy_joules_total", "counter",
     "Energy counted by the meter.", 3600, 1},
    {meter::Quantity::Percentage, "orven_m42_remaining_ratio", "gauge",
     "Remaining capacity as a ratio of the full one.", 1, 100},
};

// Writes the shortest decimal that reads back as the same double, whatever the locale. That form
// takes at most 24 characters, so 32 suffice; to_chars adds no terminating null, hence the length
// taken from result.ptr.
std::string number(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Call this once per family, before its samples: the format allows a single TYPE line for a name,
// ahead of its first sample.
void header(std::string& out, const char* name, const char* type, const char* help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ");
  out.append(name).append(" ").append(type).append("\n");
}

// The labels come without braces, already quoted and joined by commas.
void sample(std::string& out, const char* name, const std::string& labels, double value) {
  out.append(name).append("{").append(labels).append("} ").append(number(value)).append("\n");
}

std::string meterLabels(const std::string& node, int address) {
  std::string labels = "node=\"";
  labels.append(node).append("\",address=\"").append(std::to_string(address)).append("\"");
  return labels;
}

}  // namespace

std::string prometheusText(const MetricsSnapshot& snapshot) {
  // The node id has letters, digits, _ and - only: nothing in it needs escaping.
  std::string out;
  const std::string node = "node=\"" + snapshot.node + "\"";
  // The meters are the inner loop because the format wants all samples of one family together.
  for (const Family& family : kFamilies) {
    header(out, family.name, family.type, family.help);
    for (const MeterMetrics& meter : snapshot.meters) {
      // Mixing an element with nullopt makes the conditional yield a temporary, which the const
      // reference keeps alive for the rest of the loop body.
      const std::optional<double>& value =
          meter.values ? (*meter.values)[static_cast<std::size_t>(family.quantity)] : std::nullopt;
      // A meter that is down may still hold its last values; leaving the sample out keeps them
      // from passing as current.
      if (meter.up && value) {
        // 2 Ah gives 2 * 3600 / 1 = 7200 coulombs; 83.77 % gives 83.77 * 1 / 100 = 0.8377.
        sample(out, family.name, meterLabels(snapshot.node, meter.address),
               *value * family.factor / family.divisor);
      }
    }
  }
  header(out, "orven_m42_up", "gauge", "Whether the meter answers (1) or not (0).");
  for (const MeterMetrics& meter : snapshot.meters) {
    // Written for down meters too, so a scrape can tell a silent meter from one that is not
    // polled.
    sample(out, "orven_m42_up", meterLabels(snapshot.node, meter.address), meter.up ? 1 : 0);
  }
  header(out, "orven_m42_requests_total", "counter", "Readings the poller asked for.");
  for (const MeterMetrics& meter : snapshot.meters) {
    sample(out, "orven_m42_requests_total", meterLabels(snapshot.node, meter.address),
           static_cast<double>(meter.requests));
  }
  header(out, "orven_m42_replies_total", "counter", "Valid replies to the poller's readings.");
  for (const MeterMetrics& meter : snapshot.meters) {
    sample(out, "orven_m42_replies_total", meterLabels(snapshot.node, meter.address),
           static_cast<double>(meter.replies));
  }
  header(out, "orven_m42_lost_total", "counter",
         "Requests on the line that brought no whole reply within the time-out.");
  // The line's counts are not split by meter, so this sample carries the node label alone.
  sample(out, "orven_m42_lost_total", node, snapshot.line.lost);
  header(out, "orven_m42_rejected_total", "counter",
         "Replies on the line rejected: exception replies and replies that failed their check.");
  sample(out, "orven_m42_rejected_total", node, snapshot.line.rejected);
  // Without a gateway its families are left out entirely, headers included, rather than shown as
  // zero.
  if (snapshot.gateway != nullptr) {
    header(out, "orven_m42_gateway_requests_total", "counter",
           "Modbus TCP requests answered, by function and exception code (none: a normal "
           "answer).");
    // One sample per pair of function and exception code: the key (3, 2) becomes
    // function="3",exception="2", and (3, 0) becomes function="3",exception="none".
    for (const auto& [key, count] : snapshot.gateway->requests) {
      std::string labels = node;
      labels.append(",function=\"").append(std::to_string(key.first)).append("\",exception=\"");
      labels.append(key.second == 0 ? "none" : std::to_string(key.second)).append("\"");
      sample(out, "orven_m42_gateway_requests_total", labels, static_cast<double>(count));
    }
    header(out, "orven_m42_gateway_connections", "gauge", "Modbus TCP connections open.");
    sample(out, "orven_m42_gateway_connections", node, static_cast<double>(snapshot.connections));
    header(out, "orven_m42_gateway_refused_connections_total", "counter",
           "Modbus TCP connections closed at once because the most were open.");
    sample(out, "orven_m42_gateway_refused_connections_total", node,
           static_cast<double>(snapshot.gateway->refusedConnections));
    header(out, "orven_m42_gateway_malformed_total", "counter",
           "Modbus TCP connections closed for a malformed header.");
    sample(out, "orven_m42_gateway_malformed_total", node,
           static_cast<double>(snapshot.gateway->malformed));
  }
  return out;
}

}  // namespace orven::cli
