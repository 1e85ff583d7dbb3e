#pragma once
// orven-m42-cli: the command-line front end of the meter core. Each platform's main() gathers
// what the tool needs of its system and hands the command line to runCommandLine().

#include <ostream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/MetricsServer.h"
#include "platform/MqttClient.h"
#include "platform/SerialDevice.h"
#include "platform/SerialPortList.h"
#include "platform/SettingsStore.h"
#include "platform/TcpServer.h"
#include "platform/WallClock.h"

namespace orven::cli {

struct Platform {
  platform::SerialDevice& serial;
  const platform::PortNames& ports;
  const platform::SerialPortList& portList;
  platform::Clock& clock;  // the loop's clock
  platform::EventLoop& loop;
  const platform::WallClock& wallClock;
  platform::SettingsStore& settings;
  platform::Files& files;  // watch --output, the settings files
  std::ostream& out;       // standard output, UTF-8
  std::ostream& err;       // standard error, UTF-8
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  // The MQTT client of the mqtt subcommand; none where the platform has none.
  platform::MqttClient* mqtt = nullptr;
  std::string hostName;  // the default node id of the mqtt subcommand
  // The width of the terminal standard output goes to, in columns; 0 when it is none or its
  // width is unknown. The table of `read` is made to fit in it.
  std::size_t outColumns = 0;
  // The servers of `serve`; none where the platform has none.
  platform::TcpServer* tcp = nullptr;
  platform::MetricsServer* metrics = nullptr;
};

// Runs the command line `args` (UTF-8, without the program's name) and returns the exit code:
// 0 done, 1 a device error, 2 a usage error, 3 no valid answer from the meter, 4 a write that
// the read-back contradicts, 5 settings that differ from a file (settings diff).
// Standard output that did not take all that was written to it (a full disk) is an error
// (exit code 1), checked after each write and at the end.
int runCommandLine(const std::vector<std::string>& args, Platform& platform);

// What the tool says when standard output failed with the system's error `error` (an errno
// value); empty for a closed pipe (EPIPE), which ends the tool quietly as a pipe's reader
// expects.
std::string outputFailureText(int error);

}  // namespace orven::cli
