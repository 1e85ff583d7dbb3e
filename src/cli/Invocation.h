#pragma once
// What a command line asks for, once it has been read.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orven::cli {

enum class Command {
  Read,
  Watch,
  Write,
  Scan,
  Ports,
  TtlMode,
  Mqtt,
  Serve,
  Monitor,
  SettingsSave,
  SettingsDiff,
  SettingsApply
};

enum class Format { Table, Csv, Json, Jsonl, Text, Influx };

// Where a server of `serve` listens.
struct Endpoint {
  std::string host = "127.0.0.1";
  int port = 0;
};

struct Invocation {
  Command command = Command::Read;
  // The common options; absent where the stored selection or the default applies.
  std::optional<std::string> port;  // as given
  int baud = 9600;
  std::optional<int> id;
  std::chrono::milliseconds timeout{1000};
  int retries = 2;
  bool trace = false;  // read, watch, write, scan: each frame on standard error

  std::optional<Format> format;  // absent: the subcommand's default
  std::vector<int> registers;    // read, watch: addresses 0..41 in the order given; all when empty

  // watch
  std::chrono::milliseconds interval{1000};  // watch, mqtt: --interval, rounded to 1 ms
  std::optional<long> count;
  std::string output;  // empty: standard output

  // write
  int writeRegister = 0;
  std::string writeValue;
  bool scaled = false;
  bool clamp = false;

  // settings save, diff, apply
  std::string settingsFile;
  bool force = false;               // save: replace an existing file
  bool includeCalibration = false;  // the calibration registers are settings too
  bool dryRun = false;              // apply: say what would be written, write nothing

  // scan
  bool allPorts = false;
  std::vector<int> bauds;  // in the order to try
  std::vector<int> ids;    // also mqtt: the meters to poll, in turn; settings apply: to write
  std::chrono::milliseconds wait{50};
  bool first = false;

  // mqtt
  std::string broker;  // mqtt://HOST[:PORT]
  std::string username;
  std::string passwordFile;
  std::optional<std::string> nodeId;  // absent: from the host name
  std::string topicPrefix = "orven-m42";
  std::string discoveryPrefix = "homeassistant";
  std::map<std::string, double> deadbands;      // by sensor object
  std::chrono::milliseconds heartbeat{60'000};  // rounded to 1 ms

  // serve (the broker above is --mqtt; none: no MQTT)
  std::optional<Endpoint> modbusTcp;
  std::optional<Endpoint> metrics;
  std::optional<std::chrono::milliseconds> maxAge;
};

}  // namespace orven::cli
