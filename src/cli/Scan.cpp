/*
 * Lists the serial ports and looks for meters on them. listedPorts() joins the ports the system
 * reports with those the user mapped; ports() prints that list, and scan() takes its targets from
 * it when it is to try them all. The probing itself is done by session::scanMeters(), which calls
 * back through hooks that print progress and finds and tell it whether to go on. Progress is one
 * line on standard error, rewritten in place, so the hooks clear it before they print anything
 * else.
 */
#include "cli/Subcommands.h"

#include <algorithm>

#include "session/MeterTexts.h"
#include "session/Scan.h"
#include "text/Conversions.h"

namespace orven::cli {

namespace {

// The COM numbers looked for when a listed device is named by its number.
constexpr int kHighestComNumber = 64;

}  // namespace

using std::chrono::milliseconds;
using text::integerToText;

// Asks for the path of each number from 1 up and returns the first that is the port's device path
// or its by-id name, or 0 when none is. An empty path is skipped, as it would match a port that
// has no by-id name.
int Subcommands::comNumberNaming(const platform::SerialPortInfo& info) const {
  for (int n = 1; n <= kHighestComNumber; ++n) {
    const std::string path = m_platform.ports.devicePath(n);
    if (!path.empty() && (path == info.path || path == info.byIdName)) {
      return n;
    }
  }
  return 0;
}

std::vector<ListedPort> Subcommands::listedPorts() const {
  // Entries are taken out as listed devices claim them; what remains after the loop is what the
  // system did not list or a further number for a device.
  std::vector<platform::MappedPort> mapped = m_platform.ports.mappedPorts();
  std::vector<ListedPort> listed;
  for (platform::SerialPortInfo& info : m_platform.portList.list()) {
    const auto mapping = std::find_if(mapped.begin(), mapped.end(), [&](const auto& port) {
      return port.path == info.path || (!info.byIdName.empty() && port.path == info.byIdName);
    });
    if (mapping != mapped.end()) {
      // The user's mapping comes before the naming rule: comNumberNaming() is asked only for a
      // device that no mapping names.
      listed.push_back({mapping->comNumber, std::move(info), true});
      mapped.erase(mapping);
    } else {
      const int number = comNumberNaming(info);
      listed.push_back({number, std::move(info), false});
    }
  }
  // A mapped device the system does not list as serial (a pseudo-terminal, a link of the
  // user's, one unplugged) is listed after them, since a COM number reaches it.
  for (platform::MappedPort& port : mapped) {
    // `listed` grows during this loop, so two leftover mappings of one path give one entry, under
    // the first number.
    if (std::any_of(listed.begin(), listed.end(),
                    [&](const ListedPort& each) { return each.info.path == port.path; })) {
      continue;  // a second number for the same path
    }
    platform::SerialPortInfo info;
    info.path = std::move(port.path);
    listed.push_back({port.comNumber, std::move(info), true});
  }
  return listed;
}

int Subcommands::ports() {
  const std::vector<ListedPort> listed = listedPorts();
  if (formatOr(Format::Table, Format::Json) == Format::Table) {
    out() << portTable(listed);
  } else {
    out() << portsJson(listed).dump(2) << '\n';
  }
  return outputWritten() ? kDone : kDeviceError;
}

int Subcommands::scan() {
  std::vector<session::ScanPort> ports;
  if (m_invocation.allPorts) {
    for (const ListedPort& port : listedPorts()) {
      session::PortTarget t;
      t.portNumber = port.comNumber;
      t.path = port.info.path;
      ports.push_back(
          {port.comNumber > 0 ? "COM" + integerToText(port.comNumber) : port.info.path, t});
    }
  } else {
    // run() dispatches here before it resolves a link, so a single port is resolved now. It is not
    // opened here: scanMeters() gets the channel and reports a failure through openFailed.
    if (const int failed = resolveLink(); failed != kDone) {
      return failed;
    }
    ports.push_back({m_link.port, m_target});
  }
  const bool progress = m_platform.errIsTerminal;
  // The found hook returns false both when output failed and when the first meter was enough; this
  // flag tells the two apart once the scan has stopped.
  bool reportFailed = false;
  // The hooks hold references to locals of this method and must not be called after it returns.
  session::ScanHooks hooks;
  hooks.probing = [&](const session::ScanPort& port, int baud, int id) {
    if (progress) {
      // The carriage return writes over the last probe, and the trailing blanks cover what a
      // longer address left: "address 1" after "address 247" is two characters shorter.
      m_platform.err << "\rscanning " << port.name << " at " << baud << " baud: address " << id
                     << "   " << std::flush;
    }
  };
  hooks.openFailed = [&](const session::ScanPort& port) {
    clearProgress(progress);
    openFailure(session::linkText(port.name, port.target.path));
  };
  hooks.addressesOnly = [&](const session::ScanPort& port) {
    clearProgress(progress);
    err() << port.name
          << ": a raw network port: its converter sets the baud rate, so only the addresses are "
             "tried\n";
  };
  hooks.found = [&](const session::ScanPort& port, int baud, int id) {
    clearProgress(progress);
    if (!reportFound(port, baud, id)) {
      reportFailed = true;
      return false;
    }
    return !m_invocation.first;
  };
  const session::ScanResult result = session::scanMeters(
      m_channel, m_client, m_platform.loop, std::move(ports),
      {m_invocation.bauds, m_invocation.ids, m_invocation.wait, !m_invocation.allPorts}, hooks);
  switch (result.end) {
    case session::ScanEnd::OpenFailed:
      return kDeviceError;
    case session::ScanEnd::Stopped:
      return reportFailed ? kDeviceError : kDone;
    case session::ScanEnd::Interrupted:
      clearProgress(progress);
      // Meters found before the interruption count, so the exit code is 0 with at least one and 3
      // with none.
      return result.found > 0 ? kDone : kNoAnswer;
    case session::ScanEnd::Done:
      break;
  }
  clearProgress(progress);
  if (result.found == 0) {
    err() << "no meter found\n";
  }
  return result.found > 0 ? kDone : kNoAnswer;
}

void Subcommands::clearProgress(bool progress) {
  if (progress) {
    // Goes back to the first column and erases to the end of the line. Without a terminal neither
    // progress nor this sequence is written, which keeps them out of a redirected file.
    m_platform.err << "\r\x1b[K" << std::flush;
  }
}

// A `baud` of 0 stands for a rate this side does not set. Returns false when standard output
// failed, which makes the found hook end the scan.
bool Subcommands::reportFound(const session::ScanPort& port, int baud, int id) {
  if (m_invocation.format.value_or(Format::Text) == Format::Jsonl) {
    nlohmann::ordered_json meter;
    meter["port"] = port.name;
    meter["device"] = port.target.path;
    if (baud > 0) {
      meter["baud"] = baud;
    } else {
      // The key stays, with null, so the objects have the same keys on serial and network ports.
      meter["baud"] = nullptr;  // set by the converter of a raw network port
    }
    meter["id"] = id;
    out() << meter.dump() << '\n';
  } else {
    out() << "found: port " << port.name << ", device " << port.target.path << ", baud ";
    if (baud > 0) {
      out() << baud;
    } else {
      out() << "set by the converter";
    }
    out() << ", id " << id << '\n';
  }
  return outputWritten();
}

}  // namespace orven::cli
